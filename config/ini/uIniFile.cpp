#include <utility>

#include "uIniFileAccessor.h"
#include "uNumberTextForms.h"
#include "uProfileFile.h"
#include "uProfileSections.h"

namespace Configurator {

using namespace Detail;

namespace {

void Check(const ProfileFile::TProfileResult& AResult, const std::string& AFileName) {
  if (!AResult.Refusal.empty())
    throw EIniFileException("Unable to write to " + AFileName + ": " + AResult.Refusal, AFileName);
  if (AResult.ErrorCode != 0)
    throw EIniFileException(ProfileFile::ChangeFailureText(AFileName, AResult.ErrorCode), AFileName);
}

// What a read found; a file that is there but cannot be read is an error, not a missing value.
template <typename TValue>
TValue Checked(ProfileFile::TProfileRead<TValue> AResult, const std::string& AFileName) {
  if (!AResult.Succeeded()) throw EFOpenError(ProfileFile::ReadFailureText(AFileName, AResult.ErrorCode), AFileName);
  return std::move(AResult.Value);
}

}  // namespace

TIniFile::TIniFile(std::string AFileName) : FFileName(std::move(AFileName)) {}

TIniFile::~TIniFile() {
  UpdateFile();
}

std::string TIniFile::ReadString(const std::string& ASection, const std::string& AKey, const std::string& ADefault) {
  return Checked(ProfileFile::ReadString(ASection, AKey, ADefault, FFileName), FFileName);
}

void TIniFile::WriteString(const std::string& ASection, const std::string& AKey, const std::string& AValue) {
  Check(ProfileFile::WriteString(ASection, AKey, AValue, FFileName), FFileName);
}

int32_t TIniFile::ReadInteger(const std::string& ASection, const std::string& AKey, int32_t ADefault) {
  return TextToInteger(ReadString(ASection, AKey, std::string()), ADefault);
}

void TIniFile::WriteInteger(const std::string& ASection, const std::string& AKey, int32_t AValue) {
  WriteString(ASection, AKey, IntegerToText(AValue));
}

bool TIniFile::ReadBool(const std::string& ASection, const std::string& AKey, bool ADefault) {
  return ReadInteger(ASection, AKey, ADefault ? 1 : 0) != 0;
}

void TIniFile::WriteBool(const std::string& ASection, const std::string& AKey, bool AValue) {
  WriteString(ASection, AKey, AValue ? "1" : "0");
}

double TIniFile::ReadFloat(const std::string& ASection, const std::string& AKey, double ADefault) {
  const std::string LText = ReadString(ASection, AKey, std::string());
  return LText.empty() ? ADefault : TextToReal(LText, ADefault);
}

void TIniFile::WriteFloat(const std::string& ASection, const std::string& AKey, double AValue) {
  WriteString(ASection, AKey, RealToText(AValue));
}

std::vector<std::string> TIniFile::ReadSection(const std::string& ASection) {
  return Checked(ProfileFile::ReadKeyNames(ASection, FFileName), FFileName);
}

bool TIniFile::SectionExists(const std::string& ASection) {
  return Checked(ProfileFile::SectionHoldsKeys(ASection, FFileName), FFileName);
}

void TIniFile::EraseSection(const std::string& ASection) {
  Check(ProfileFile::EraseSection(ASection, FFileName), FFileName);
}

void TIniFile::DeleteKey(const std::string& ASection, const std::string& AKey) noexcept {
  try {
    ProfileFile::DeleteKey(ASection, AKey, FFileName);
  } catch (...) {
    // Deleting is best effort, as the release is.
  }
}

void TIniFile::AddSection(const std::string& ASection) {
  Check(ProfileFile::AddSection(ASection, FFileName), FFileName);
}

void TIniFile::UpdateFile() noexcept {
  ProfileFile::Flush(FFileName);
}

std::optional<std::string> TIniFile::ReadValue(const std::string& ASection, const std::string& AKey) {
  return Checked(ProfileFile::ReadValue(ASection, AKey, FFileName), FFileName);
}

std::vector<std::string> TIniFile::ReadSubsectionNames(const std::string& ASection) {
  return Checked(
      ProfileFile::ReadBytes<std::vector<std::string>>(
          FFileName,
          [&](std::string_view AContents) { return ProfileFile::Text::SubsectionNames(AContents, ASection); }),
      FFileName);
}

std::vector<std::string> TIniFile::ReadList(const std::string& ASection) {
  return Checked(
      ProfileFile::ReadBytes<std::vector<std::string>>(
          FFileName, [&](std::string_view AContents) { return ProfileFile::Text::ReadList(AContents, ASection); }),
      FFileName);
}

void TIniFile::DeleteValue(const std::string& ASection, const std::string& AKey, bool APrune) {
  ProfileFile::TProfileResult LResult;
  LResult.Refusal = ProfileFile::SectionNameRefusal(ASection);
  if (LResult.Refusal.empty()) LResult.Refusal = ProfileFile::KeyNameRefusal(AKey);
  if (LResult.Refusal.empty())
    LResult = ProfileFile::Rewrite(FFileName, false, [&](std::string_view AContents) {
      return ProfileFile::Text::DeleteValue(AContents, ASection, AKey, APrune);
    });
  Check(LResult, FFileName);
}

void TIniFile::EraseSectionTree(const std::string& ASection) {
  ProfileFile::TProfileResult LResult;
  LResult.Refusal = ProfileFile::SectionNameRefusal(ASection);
  if (LResult.Refusal.empty())
    LResult = ProfileFile::Rewrite(FFileName, false, [&](std::string_view AContents) {
      return ProfileFile::Text::EraseSectionTree(AContents, ASection);
    });
  Check(LResult, FFileName);
}

void TIniFile::WriteList(const std::string& ASection, const std::vector<std::string>& AItems) {
  ProfileFile::TProfileResult LResult;
  LResult.Refusal = ProfileFile::SectionNameRefusal(ASection);
  for (size_t I = 0; I < AItems.size() && LResult.Refusal.empty(); ++I)
    LResult.Refusal = ProfileFile::ValueRefusal(AItems[I]);
  // Written even when the bytes stay as they are, so that a file that may not be written says so.
  if (LResult.Refusal.empty())
    LResult = ProfileFile::Rewrite(FFileName, true, [&](std::string_view AContents) -> std::optional<std::string> {
      return ProfileFile::Text::WriteList(AContents, ASection, AItems);
    });
  Check(LResult, FFileName);
}

}  // namespace Configurator
