// The profile-file layer on arbitrary file bytes: reading never fails, and every change that the
// layer accepts does exactly what it says and nothing else to the keys it can see.
//
// Input: section, 0xFF, key, 0xFF, value, 0xFF, then the file's bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "uProfileFile.h"

using namespace Configurator::Detail;

namespace {

namespace T = ProfileFile::Text;

void Require(bool ACondition) {
  if (!ACondition) std::abort();
}

std::string_view Next(std::string_view& AInput) {
  const size_t LEnd = AInput.find('\xFF');
  const std::string_view LPart = AInput.substr(0, LEnd);
  AInput.remove_prefix(LEnd == std::string_view::npos ? AInput.size() : LEnd + 1);
  return LPart;
}

// Names match without their blanks and without regard to ASCII letter case.
bool SameName(std::string_view A, std::string_view B) {
  auto Trim = [](std::string_view AName) {
    const char* LBlanks = " \t\v\f";
    const size_t LFirst = AName.find_first_not_of(LBlanks);
    if (LFirst == std::string_view::npos) return std::string_view();
    return AName.substr(LFirst, AName.find_last_not_of(LBlanks) - LFirst + 1);
  };
  A = Trim(A);
  B = Trim(B);
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I) {
    auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; };
    if (Lower(A[I]) != Lower(B[I])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  std::string_view LInput(reinterpret_cast<const char*>(AData), ASize);
  const std::string_view LSection = Next(LInput);
  const std::string_view LKey = Next(LInput);
  const std::string_view LValue = Next(LInput);
  const std::string_view LContents = LInput;

  const std::vector<std::string> LKeys = T::KeyNames(LContents, LSection);
  for (const std::string& LName : LKeys) Require(T::ReadValue(LContents, LSection, LName).has_value());
  (void)T::ReadValue(LContents, LSection, LKey);

  if (!ProfileFile::SectionNameRefusal(LSection).empty()) return 0;
  if (const std::optional<std::string> LAdded = T::AddSection(LContents, LSection)) {
    Require(T::KeyNames(*LAdded, LSection) == LKeys);
  }
  if (const std::optional<std::string> LErased = T::EraseSection(LContents, LSection)) {
    Require(T::KeyNames(*LErased, LSection).empty());
  }

  if (!ProfileFile::KeyNameRefusal(LKey).empty() || !ProfileFile::ValueRefusal(LValue).empty()) return 0;
  const std::string LWritten = T::WriteValue(LContents, LSection, LKey, LValue);
  const std::optional<std::string> LReadBack = T::ReadValue(LWritten, LSection, LKey);
  Require(LReadBack.has_value() && *LReadBack == LValue);
  // The other keys of the section keep their values.
  for (const std::string& LName : LKeys) {
    if (SameName(LName, LKey)) continue;
    Require(T::ReadValue(LContents, LSection, LName) == T::ReadValue(LWritten, LSection, LName));
  }
  if (const std::optional<std::string> LDeleted = T::DeleteKey(LWritten, LSection, LKey)) {
    Require(!T::ReadValue(*LDeleted, LSection, LKey).has_value());
  }
  return 0;
}
