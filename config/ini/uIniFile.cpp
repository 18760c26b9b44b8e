/*
 * Gives typed access to one INI file by passing its path to the ProfileFile functions, so a change
 * is in the file when its call returns. Numbers and booleans travel as text through ReadString and
 * WriteString and so share their locking and refusals. The operations that span several sections
 * work on the whole contents instead: reads take one view of the bytes, and changes give Rewrite a
 * function from old bytes to new ones, which runs under the exclusive lock.
 */
#include <utility>

#include "uIniFileAccessor.h"
#include "uNumberTextForms.h"
#include "uProfileFile.h"
#include "uProfileSections.h"

namespace Configurator {

using namespace Detail;

namespace {

// What AMap makes of a read's value; the failure of the read as it is.
template <typename TValue, typename TMap>
auto Mapped(TResultOf<TValue> ARead, TMap&& AMap) -> TResultOf<decltype(AMap(std::move(ARead.Value)))> {
  // A failed read carries an empty value, not the caller's default: ReadInteger with ADefault 5
  // then yields 0, so the result must be checked before the value is used.
  if (!ARead.Succeeded()) return {{}, std::move(ARead.Result)};
  return {AMap(std::move(ARead.Value)), {}};
}

}  // namespace

TIniFile::TIniFile(std::string AFileName) : FFileName(std::move(AFileName)) {}

TIniFile::~TIniFile() {
  // Flush has nothing left to write, since each change replaces the file before it returns.
  UpdateFile();
}

TResultOf<std::string> TIniFile::ReadString(const std::string& ASection, const std::string& AKey,
                                            const std::string& ADefault) {
  return ProfileFile::ReadString(ASection, AKey, ADefault, FFileName);
}

TResult TIniFile::WriteString(const std::string& ASection, const std::string& AKey, const std::string& AValue) {
  return ProfileFile::WriteString(ASection, AKey, AValue, FFileName);
}

TResultOf<int32_t> TIniFile::ReadInteger(const std::string& ASection, const std::string& AKey, int32_t ADefault) {
  // The empty default makes a missing key look like an empty value, so the conversion settles both
  // with ADefault.
  return Mapped(ReadString(ASection, AKey, std::string()),
                [&](const std::string& AText) { return TextToInteger(AText, ADefault); });
}

TResult TIniFile::WriteInteger(const std::string& ASection, const std::string& AKey, int32_t AValue) {
  return WriteString(ASection, AKey, IntegerToText(AValue));
}

TResultOf<bool> TIniFile::ReadBool(const std::string& ASection, const std::string& AKey, bool ADefault) {
  // A stored 2 reads as true and 0 as false; a missing key with ADefault true becomes 1 and so
  // true.
  return Mapped(ReadInteger(ASection, AKey, ADefault ? 1 : 0), [](int32_t ANumber) { return ANumber != 0; });
}

TResult TIniFile::WriteBool(const std::string& ASection, const std::string& AKey, bool AValue) {
  return WriteString(ASection, AKey, AValue ? "1" : "0");
}

TResultOf<double> TIniFile::ReadFloat(const std::string& ASection, const std::string& AKey, double ADefault) {
  return Mapped(ReadString(ASection, AKey, std::string()),
                [&](const std::string& AText) { return AText.empty() ? ADefault : TextToReal(AText, ADefault); });
}

TResult TIniFile::WriteFloat(const std::string& ASection, const std::string& AKey, double AValue) {
  return WriteString(ASection, AKey, RealToText(AValue));
}

TResultOf<std::vector<std::string>> TIniFile::ReadSection(const std::string& ASection) {
  return ProfileFile::ReadKeyNames(ASection, FFileName);
}

TResultOf<bool> TIniFile::SectionExists(const std::string& ASection) {
  return ProfileFile::SectionHoldsKeys(ASection, FFileName);
}

TResult TIniFile::EraseSection(const std::string& ASection) {
  return ProfileFile::EraseSection(ASection, FFileName);
}

void TIniFile::DeleteKey(const std::string& ASection, const std::string& AKey) noexcept {
  // An exception leaving a noexcept method would end the program, so even a failed allocation has
  // to stop here. Callers that need the outcome use DeleteValue.
  try {
    static_cast<void>(ProfileFile::DeleteKey(ASection, AKey, FFileName));
  } catch (...) {
    // Deleting is best effort, as the release is.
  }
}

TResult TIniFile::AddSection(const std::string& ASection) {
  return ProfileFile::AddSection(ASection, FFileName);
}

void TIniFile::UpdateFile() noexcept {
  static_cast<void>(ProfileFile::Flush(FFileName));
}

TResultOf<std::optional<std::string>> TIniFile::ReadValue(const std::string& ASection, const std::string& AKey) {
  // An empty optional means the key is missing, which ReadString cannot tell from a stored text
  // equal to its default.
  return ProfileFile::ReadValue(ASection, AKey, FFileName);
}

TResultOf<std::vector<std::string>> TIniFile::ReadSubsectionNames(const std::string& ASection) {
  // The result type is spelled out because it cannot be deduced from a lambda. ReadBytes is
  // instantiated in uProfileFile.cpp for this type alone; another one needs its own instantiation
  // there.
  return ProfileFile::ReadBytes<std::vector<std::string>>(
      FFileName, [&](std::string_view AContents) { return ProfileFile::Text::SubsectionNames(AContents, ASection); });
}

TResultOf<std::vector<std::string>> TIniFile::ReadList(const std::string& ASection) {
  return ProfileFile::ReadBytes<std::vector<std::string>>(
      FFileName, [&](std::string_view AContents) { return ProfileFile::Text::ReadList(AContents, ASection); });
}

TResult TIniFile::DeleteValue(const std::string& ASection, const std::string& AKey, bool APrune) {
  TResult LResult;
  LResult.Refusal = ProfileFile::SectionNameRefusal(ASection);
  // The first refusal stands, and the file is not touched after one.
  if (LResult.Refusal.empty()) LResult.Refusal = ProfileFile::KeyNameRefusal(AKey);
  // With false, a missing file is not created and the deletion counts as done.
  if (LResult.Refusal.empty())
    LResult = ProfileFile::Rewrite(FFileName, false, [&](std::string_view AContents) {
      return ProfileFile::Text::DeleteValue(AContents, ASection, AKey, APrune);
    });
  return LResult;
}

TResult TIniFile::EraseSectionTree(const std::string& ASection) {
  TResult LResult;
  LResult.Refusal = ProfileFile::SectionNameRefusal(ASection);
  if (LResult.Refusal.empty())
    LResult = ProfileFile::Rewrite(FFileName, false, [&](std::string_view AContents) {
      return ProfileFile::Text::EraseSectionTree(AContents, ASection);
    });
  return LResult;
}

TResult TIniFile::WriteList(const std::string& ASection, const std::vector<std::string>& AItems) {
  TResult LResult;
  LResult.Refusal = ProfileFile::SectionNameRefusal(ASection);
  // Every item is checked before the file is opened, so one refused item leaves the old list
  // whole. An empty list passes and is still written.
  for (size_t I = 0; I < AItems.size() && LResult.Refusal.empty(); ++I)
    LResult.Refusal = ProfileFile::ValueRefusal(AItems[I]);
  // Written even when the bytes stay as they are, so that a file that may not be written says so.
  if (LResult.Refusal.empty())
    LResult = ProfileFile::Rewrite(FFileName, true, [&](std::string_view AContents) -> std::optional<std::string> {
      // Rewrite compares these bytes with the old ones from both ends: going from abcd to abXd
      // keeps two bytes in front and one behind, and adds only X.
      return ProfileFile::Text::WriteList(AContents, ASection, AItems);
    });
  return LResult;
}

}  // namespace Configurator
