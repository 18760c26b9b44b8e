#include "uProfileFile.h"

#include <cerrno>
#include <functional>
#include <optional>
#include <utility>

#include "uFileLock.h"
#include "uPlatform.h"

namespace ProfileFile {

namespace {

// Runs one change of the file under its exclusive lock: AEdit gets the current bytes and returns
// the new ones, or nothing when the file is to stay as it is.
TProfileResult Change(const std::string& AFileName, bool ACreate,
                      const std::function<std::optional<std::string>(std::string_view)>& AEdit) {
  TProfileResult LResult;
  TFileLock LLock;
  LResult.ErrorCode = LLock.Lock(AFileName, TFileLock::TMode::Exclusive, ACreate);
  // Nothing to delete from a file that is not there.
  if (LResult.ErrorCode == ENOENT && !ACreate) LResult.ErrorCode = 0;
  if (LResult.ErrorCode != 0 || !LLock.Locked()) return LResult;
  std::string LContents;
  // A file that cannot be read must not be overwritten: its content would be lost.
  LResult.ErrorCode = LLock.ReadAll(LContents);
  if (LResult.ErrorCode != 0) return LResult;
  const std::optional<std::string> LNew = AEdit(LContents);
  if (LNew) LResult.ErrorCode = Platform::ReplaceFile(AFileName, *LNew);
  return LResult;
}

// The file's current bytes under a shared lock; empty when there is no file. Any other failure
// is the caller's to report: taken for an empty file, it would hand out defaults that a program
// might then store over what the file holds.
TProfileRead<std::string> ReadContents(const std::string& AFileName) {
  TProfileRead<std::string> LResult;
  TFileLock LLock;
  LResult.ErrorCode = LLock.Lock(AFileName, TFileLock::TMode::Shared, false);
  if (LResult.ErrorCode == 0) LResult.ErrorCode = LLock.ReadAll(LResult.Value);
  if (LResult.ErrorCode == ENOENT) LResult.ErrorCode = 0;
  if (LResult.ErrorCode != 0) LResult.Value.clear();
  return LResult;
}

// The reason part of the failure texts.
std::string FailureReason(int AErrorCode, bool ASentence) {
  // The lock waits are bounded and end in ETIMEDOUT; the system's text for it speaks of networks.
  if (AErrorCode == ETIMEDOUT)
    return ASentence ? "The file is locked by another process" : "the file is locked by another process";
  return Platform::ErrorDescription(AErrorCode);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Failure texts

std::string ChangeFailureText(const std::string& AFileName, int AErrorCode) {
  return "Unable to write to " + AFileName + ": " + FailureReason(AErrorCode, false);
}

std::string ReadFailureText(const std::string& AFileName, int AErrorCode) {
  return "Cannot open file \"" + AFileName + "\". " + FailureReason(AErrorCode, true);
}

// ---------------------------------------------------------------------------------------------
// Operations on files

TProfileRead<std::string> ReadString(std::string_view ASection, std::string_view AKey, std::string_view ADefault,
                                     const std::string& AFileName) {
  const TProfileRead<std::string> LContents = ReadContents(AFileName);
  if (!LContents.Succeeded()) return {{}, LContents.ErrorCode};
  std::optional<std::string> LValue = Text::ReadValue(LContents.Value, ASection, AKey);
  return {LValue ? std::move(*LValue) : std::string(ADefault), 0};
}

TProfileRead<std::vector<std::string>> ReadKeyNames(std::string_view ASection, const std::string& AFileName) {
  const TProfileRead<std::string> LContents = ReadContents(AFileName);
  if (!LContents.Succeeded()) return {{}, LContents.ErrorCode};
  return {Text::KeyNames(LContents.Value, ASection), 0};
}

TProfileRead<bool> SectionHoldsKeys(std::string_view ASection, const std::string& AFileName) {
  const TProfileRead<std::string> LContents = ReadContents(AFileName);
  if (!LContents.Succeeded()) return {false, LContents.ErrorCode};
  return {Text::HoldsKeys(LContents.Value, ASection), 0};
}

TProfileResult WriteString(std::string_view ASection, std::string_view AKey, std::string_view AValue,
                           const std::string& AFileName) {
  TProfileResult LResult;
  LResult.Refusal = SectionNameRefusal(ASection);
  if (LResult.Refusal.empty()) LResult.Refusal = KeyNameRefusal(AKey);
  if (LResult.Refusal.empty()) LResult.Refusal = ValueRefusal(AValue);
  if (!LResult.Refusal.empty()) return LResult;
  // Even a write that leaves the bytes as they are replaces the file, so that a file that may
  // not be written reports it on every write.
  return Change(AFileName, true, [&](std::string_view AContents) -> std::optional<std::string> {
    return Text::WriteValue(AContents, ASection, AKey, AValue);
  });
}

TProfileResult DeleteKey(std::string_view ASection, std::string_view AKey, const std::string& AFileName) {
  return Change(AFileName, false,
                [&](std::string_view AContents) { return Text::DeleteKey(AContents, ASection, AKey); });
}

TProfileResult EraseSection(std::string_view ASection, const std::string& AFileName) {
  return Change(AFileName, false, [&](std::string_view AContents) { return Text::EraseSection(AContents, ASection); });
}

TProfileResult AddSection(std::string_view ASection, const std::string& AFileName) {
  TProfileResult LResult;
  LResult.Refusal = SectionNameRefusal(ASection);
  if (!LResult.Refusal.empty()) return LResult;
  return Change(AFileName, true, [&](std::string_view AContents) { return Text::AddSection(AContents, ASection); });
}

TProfileResult Flush(const std::string&) noexcept {
  return {};
}

}  // namespace ProfileFile
