#include "uProfileFile.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "uFileLock.h"
#include "uPlatform.h"
#include "uProfileCache.h"

namespace Configurator::Detail {

namespace ProfileFile {

namespace {

// Runs one change of the file under its exclusive lock: AEdit gets the current bytes and returns
// the edit that makes the new ones, or nothing when the file is to stay as it is.
TResult Change(const std::string& AFileName, bool ACreate,
               const std::function<std::optional<TEdit>(std::string_view, const TSectionStarts&)>& AEdit) {
  TCachedFile LCached(AFileName);
  TFileLock LLock;
  TResult LResult = LLock.Lock(AFileName, TFileLock::TMode::Exclusive, ACreate);
  if (LResult.Failed() || !LLock.Locked()) {
    LCached.Forget();
    // Nothing to delete from a file that is not there.
    if (LResult.Code == TFileLock::MissingFileError && !ACreate) return TResult::Success();
    return LResult;
  }
  // A file that cannot be read must not be overwritten: its content would be lost.
  LResult = LCached.Refresh(LLock);
  if (LResult.Failed()) return LResult;
  const std::optional<TEdit> LEdit = AEdit(LCached.Bytes(), LCached.SectionStarts());
  if (!LEdit) return LResult;
  std::string LTemporary;
  LResult = LLock.Replace(LEdit->Pieces(LCached.Bytes()), &LTemporary);
  if (LResult.Failed()) {
    LCached.Forget();
    return LResult;
  }
  LCached.Replaced(*LEdit, LTemporary);
  return LResult;
}

// Runs ARead on the file's current bytes under a shared lock, with their index once it pays; a
// missing file reads as empty bytes. Any other failure is the caller's to report: taken for an
// empty file, it would hand out defaults that a program might then store over what the file holds.
template <typename TValue, typename TRead>
TResultOf<TValue> Read(const std::string& AFileName, TRead&& ARead) {
  TCachedFile LCached(AFileName);
  // The kept bytes are what the file holds as long as nothing happened to it or its name since
  // they were read under the lock: then the lock would only wait for a writer that has not yet
  // changed anything, so this read counts as made before its change.
  if (LCached.Unchanged()) return {ARead(LCached.Bytes(), LCached.IndexForLookUp()), {}};
  TFileLock LLock;
  TResult LResult = LLock.Lock(AFileName, TFileLock::TMode::Shared, false);
  if (LResult.Succeeded()) LResult = LCached.Refresh(LLock);
  if (LResult.Failed()) {
    LCached.Forget();
    if (LResult.Code == TFileLock::MissingFileError) return {ARead(std::string_view(), nullptr), {}};
    return {TValue{}, std::move(LResult)};
  }
  return {ARead(LCached.Bytes(), LCached.IndexForLookUp()), {}};
}

// The reason part of the failure texts.
std::string FailureReason(int AErrorCode, bool ASentence) {
  // The lock waits are bounded and end in TimedOutError; the system's text for it speaks of
  // networks (or of a wait).
  if (AErrorCode == TFileLock::TimedOutError)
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

TResultOf<std::string> ReadString(std::string_view ASection, std::string_view AKey, std::string_view ADefault,
                                  const std::string& AFileName) {
  return Read<std::string>(AFileName, [&](std::string_view AContents, const TIndex* AIndex) {
    if (AIndex) {
      const std::optional<std::string_view> LValue = AIndex->ReadValue(ASection, AKey);
      return std::string(LValue ? *LValue : ADefault);
    }
    std::optional<std::string> LValue = Text::ReadValue(AContents, ASection, AKey);
    return LValue ? std::move(*LValue) : std::string(ADefault);
  });
}

TResultOf<std::vector<std::string>> ReadKeyNames(std::string_view ASection, const std::string& AFileName) {
  return Read<std::vector<std::string>>(
      AFileName, [&](std::string_view AContents, const TIndex*) { return Text::KeyNames(AContents, ASection); });
}

TResultOf<bool> SectionHoldsKeys(std::string_view ASection, const std::string& AFileName) {
  return Read<bool>(AFileName, [&](std::string_view AContents, const TIndex* AIndex) {
    return AIndex ? AIndex->HoldsKeys(ASection) : Text::HoldsKeys(AContents, ASection);
  });
}

TResult WriteString(std::string_view ASection, std::string_view AKey, std::string_view AValue,
                    const std::string& AFileName) {
  TResult LResult;
  LResult.Refusal = SectionNameRefusal(ASection);
  if (LResult.Refusal.empty()) LResult.Refusal = KeyNameRefusal(AKey);
  if (LResult.Refusal.empty()) LResult.Refusal = ValueRefusal(AValue);
  if (!LResult.Refusal.empty()) return LResult;
  // Even a write that leaves the bytes as they are replaces the file, so that a file that may
  // not be written reports it on every write.
  return Change(AFileName, true,
                [&](std::string_view AContents, const TSectionStarts& AStarts) -> std::optional<TEdit> {
                  return Text::EditWriteValue(AContents, ASection, AKey, AValue, AStarts.Find(ASection));
                });
}

TResult DeleteKey(std::string_view ASection, std::string_view AKey, const std::string& AFileName) {
  return Change(AFileName, false, [&](std::string_view AContents, const TSectionStarts&) {
    return Text::EditDeleteKey(AContents, ASection, AKey);
  });
}

TResult EraseSection(std::string_view ASection, const std::string& AFileName) {
  return Change(AFileName, false, [&](std::string_view AContents, const TSectionStarts&) {
    return Text::EditEraseSection(AContents, ASection);
  });
}

TResult AddSection(std::string_view ASection, const std::string& AFileName) {
  TResult LResult;
  LResult.Refusal = SectionNameRefusal(ASection);
  if (!LResult.Refusal.empty()) return LResult;
  return Change(AFileName, true, [&](std::string_view AContents, const TSectionStarts&) {
    return Text::EditAddSection(AContents, ASection);
  });
}

TResultOf<std::optional<std::string>> ReadValue(std::string_view ASection, std::string_view AKey,
                                                const std::string& AFileName) {
  return Read<std::optional<std::string>>(
      AFileName, [&](std::string_view AContents, const TIndex* AIndex) -> std::optional<std::string> {
        if (AIndex) {
          const std::optional<std::string_view> LValue = AIndex->ReadValue(ASection, AKey);
          if (!LValue) return std::nullopt;
          return std::string(*LValue);
        }
        return Text::ReadValue(AContents, ASection, AKey);
      });
}

template <typename TValue>
TResultOf<TValue> ReadBytes(const std::string& AFileName, const std::function<TValue(std::string_view)>& ARead) {
  return Read<TValue>(AFileName, [&](std::string_view AContents, const TIndex*) { return ARead(AContents); });
}

template TResultOf<std::vector<std::string>> ReadBytes(
    const std::string&, const std::function<std::vector<std::string>(std::string_view)>&);

TResult Rewrite(const std::string& AFileName, bool ACreate,
                const std::function<std::optional<std::string>(std::string_view)>& AChange) {
  return Change(AFileName, ACreate, [&](std::string_view AContents, const TSectionStarts&) -> std::optional<TEdit> {
    std::optional<std::string> LBytes = AChange(AContents);
    if (!LBytes) return std::nullopt;
    // The bytes that stay the same at both ends are kept as they are; the rest is new.
    const size_t LLimit = std::min(AContents.size(), LBytes->size());
    size_t LHead = 0;
    while (LHead < LLimit && AContents[LHead] == (*LBytes)[LHead]) ++LHead;
    size_t LTail = 0;
    while (LTail < LLimit - LHead && AContents[AContents.size() - 1 - LTail] == (*LBytes)[LBytes->size() - 1 - LTail])
      ++LTail;
    TEdit LEdit;
    LEdit.Keep(0, LHead);
    LEdit.Add(std::string_view(*LBytes).substr(LHead, LBytes->size() - LHead - LTail));
    LEdit.Keep(AContents.size() - LTail, AContents.size());
    return LEdit;
  });
}

TResult Flush(const std::string&) noexcept {
  return {};
}

}  // namespace ProfileFile

}  // namespace Configurator::Detail
