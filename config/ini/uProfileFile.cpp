#include "uProfileFile.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "uFileLock.h"
#include "uFileWatch.h"
#include "uPlatform.h"

namespace Configurator::Detail {

namespace ProfileFile {

namespace {

// What this process last read or wrote of one file, while the file's watch says that the file
// still holds it.
struct TKeptFile {
  std::mutex Mutex;  // one operation at a time on the file, in this process
  bool Known = false;
  std::string Bytes;
  TFileWatch Watch;
  // Built at the second look-up in the same bytes: a single read needs no index, a start that
  // reads every value would scan the bytes once per value without one.
  std::unique_ptr<TIndex> Index;
  unsigned LookUps = 0;
  // Where the sections begin, for changes; made at the first change and carried through the
  // store's own edits.
  std::unique_ptr<TSectionStarts> Starts;

  void Forget() noexcept {
    Known = false;
    Index.reset();
    LookUps = 0;
    Starts.reset();
  }
  void Keep(std::string ABytes) {
    Forget();
    Bytes = std::move(ABytes);
    Known = true;
  }
  const TIndex* IndexForLookUp() {
    if (!Index && ++LookUps >= 2) Index = std::make_unique<TIndex>(Bytes);
    return Index.get();
  }
};

// The files kept, the most recently used first. A few are enough for any program, and each holds
// an inotify instance, of which a user may have only a limited number.
class TKeptFiles {
public:
  std::shared_ptr<TKeptFile> Get(const std::string& AFileName) {
    const std::lock_guard<std::mutex> LGuard(FMutex);
    for (auto LAt = FFiles.begin(); LAt != FFiles.end(); ++LAt) {
      if (LAt->first != AFileName) continue;
      FFiles.splice(FFiles.begin(), FFiles, LAt);
      return FFiles.front().second;
    }
    // The least recently used file makes room. Its watch serves the new file, where no operation
    // holds it: closing an inotify instance waits for the kernel to retire its watches, which
    // takes milliseconds, and a program that goes through more files than are kept would pay
    // that at each new one.
    if (FFiles.size() >= Limit && FFiles.back().second.use_count() == 1) {
      FFiles.splice(FFiles.begin(), FFiles, std::prev(FFiles.end()));
      FFiles.front().first = AFileName;
      const std::lock_guard<std::mutex> LFileGuard(FFiles.front().second->Mutex);
      FFiles.front().second->Forget();
      return FFiles.front().second;
    }
    FFiles.emplace_front(AFileName, std::make_shared<TKeptFile>());
    if (FFiles.size() > Limit) FFiles.pop_back();
    return FFiles.front().second;
  }
  // Forgets the bytes, but keeps the watch: closing an inotify instance waits for the kernel to
  // retire its watches, which takes milliseconds.
  void ForgetAll() {
    for (const std::shared_ptr<TKeptFile>& LFile : Snapshot()) {
      const std::lock_guard<std::mutex> LGuard(LFile->Mutex);
      LFile->Forget();
    }
  }
  void Forget(const std::string& AFileName) {
    const std::shared_ptr<TKeptFile> LFile = Get(AFileName);
    const std::lock_guard<std::mutex> LGuard(LFile->Mutex);
    LFile->Forget();
  }

private:
  std::vector<std::shared_ptr<TKeptFile>> Snapshot() {
    const std::lock_guard<std::mutex> LGuard(FMutex);
    std::vector<std::shared_ptr<TKeptFile>> LFiles;
    for (const auto& [LName, LFile] : FFiles) LFiles.push_back(LFile);
    return LFiles;
  }

  static constexpr size_t Limit = 8;
  std::mutex FMutex;
  std::list<std::pair<std::string, std::shared_ptr<TKeptFile>>> FFiles;
};

// Never destroyed: a store may still work during the program's exit.
TKeptFiles& KeptFiles() {
  static TKeptFiles* const LFiles = new TKeptFiles;
  return *LFiles;
}

// Brings AKept up to the file that ALock holds: the kept bytes stay when the watch tells that the
// file cannot have changed, else the file is read. The watch is armed before the read, so a
// change that the read misses shows at the next operation.
int Refresh(TKeptFile& AKept, const TFileLock& ALock, const std::string& AFileName) {
  if (AKept.Known && !AKept.Watch.MayHaveChanged(ALock)) return 0;
  AKept.Forget();
  AKept.Watch.Arm(AFileName, ALock.Descriptor());
  std::string LBytes;
  if (int LError = ALock.ReadAll(LBytes)) return LError;
  AKept.Keep(std::move(LBytes));
  return 0;
}

// Runs one change of the file under its exclusive lock: AEdit gets the current bytes and returns
// the edit that makes the new ones, or nothing when the file is to stay as it is.
TProfileResult Change(const std::string& AFileName, bool ACreate,
                      const std::function<std::optional<TEdit>(std::string_view, const TSectionStarts&)>& AEdit) {
  TProfileResult LResult;
  const std::shared_ptr<TKeptFile> LKept = KeptFiles().Get(AFileName);
  const std::lock_guard<std::mutex> LGuard(LKept->Mutex);
  TFileLock LLock;
  LResult.ErrorCode = LLock.Lock(AFileName, TFileLock::TMode::Exclusive, ACreate);
  if (LResult.ErrorCode != 0 || !LLock.Locked()) {
    LKept->Forget();
    // Nothing to delete from a file that is not there.
    if (LResult.ErrorCode == TFileLock::MissingFileError && !ACreate) LResult.ErrorCode = 0;
    return LResult;
  }
  // A file that cannot be read must not be overwritten: its content would be lost.
  LResult.ErrorCode = Refresh(*LKept, LLock, AFileName);
  if (LResult.ErrorCode != 0) return LResult;
  if (!LKept->Starts) LKept->Starts = std::make_unique<TSectionStarts>(LKept->Bytes);
  const std::optional<TEdit> LEdit = AEdit(LKept->Bytes, *LKept->Starts);
  if (!LEdit) return LResult;
  std::string LTemporary;
  LResult.ErrorCode = LLock.Replace(LEdit->Pieces(LKept->Bytes), &LTemporary);
  if (LResult.ErrorCode != 0) {
    LKept->Forget();
    return LResult;
  }
  std::unique_ptr<TSectionStarts> LStarts = std::move(LKept->Starts);
  std::string LBytes = std::move(LKept->Bytes);
  LEdit->ApplyTo(LBytes);
  LKept->Keep(std::move(LBytes));
  LStarts->Shift(*LEdit);
  LKept->Starts = std::move(LStarts);
  LKept->Watch.AcceptOwnReplace(AFileName, LTemporary);
  return LResult;
}

// Runs ARead on the file's current bytes under a shared lock, with their index once it pays; a
// missing file reads as empty bytes. Any other failure is the caller's to report: taken for an
// empty file, it would hand out defaults that a program might then store over what the file holds.
template <typename TValue, typename TRead>
TProfileRead<TValue> Read(const std::string& AFileName, TRead&& ARead) {
  const std::shared_ptr<TKeptFile> LKept = KeptFiles().Get(AFileName);
  const std::lock_guard<std::mutex> LGuard(LKept->Mutex);
  // The kept bytes are what the file holds as long as nothing happened to it or its name since
  // they were read under the lock: then the lock would only wait for a writer that has not yet
  // changed anything, so this read counts as made before its change.
  if (LKept->Known && !LKept->Watch.MayHaveChangedAt(AFileName))
    return {ARead(std::string_view(LKept->Bytes), LKept->IndexForLookUp()), 0};
  TFileLock LLock;
  int LError = LLock.Lock(AFileName, TFileLock::TMode::Shared, false);
  if (LError == 0) LError = Refresh(*LKept, LLock, AFileName);
  if (LError != 0) {
    LKept->Forget();
    if (LError == TFileLock::MissingFileError) return {ARead(std::string_view(), nullptr), 0};
    return {TValue{}, LError};
  }
  return {ARead(std::string_view(LKept->Bytes), LKept->IndexForLookUp()), 0};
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

TProfileRead<std::string> ReadString(std::string_view ASection, std::string_view AKey, std::string_view ADefault,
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

TProfileRead<std::vector<std::string>> ReadKeyNames(std::string_view ASection, const std::string& AFileName) {
  return Read<std::vector<std::string>>(
      AFileName, [&](std::string_view AContents, const TIndex*) { return Text::KeyNames(AContents, ASection); });
}

TProfileRead<bool> SectionHoldsKeys(std::string_view ASection, const std::string& AFileName) {
  return Read<bool>(AFileName, [&](std::string_view AContents, const TIndex* AIndex) {
    return AIndex ? AIndex->HoldsKeys(ASection) : Text::HoldsKeys(AContents, ASection);
  });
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
  return Change(AFileName, true,
                [&](std::string_view AContents, const TSectionStarts& AStarts) -> std::optional<TEdit> {
                  return Text::EditWriteValue(AContents, ASection, AKey, AValue, &AStarts);
                });
}

TProfileResult DeleteKey(std::string_view ASection, std::string_view AKey, const std::string& AFileName) {
  return Change(AFileName, false, [&](std::string_view AContents, const TSectionStarts&) {
    return Text::EditDeleteKey(AContents, ASection, AKey);
  });
}

TProfileResult EraseSection(std::string_view ASection, const std::string& AFileName) {
  return Change(AFileName, false, [&](std::string_view AContents, const TSectionStarts&) {
    return Text::EditEraseSection(AContents, ASection);
  });
}

TProfileResult AddSection(std::string_view ASection, const std::string& AFileName) {
  TProfileResult LResult;
  LResult.Refusal = SectionNameRefusal(ASection);
  if (!LResult.Refusal.empty()) return LResult;
  return Change(AFileName, true, [&](std::string_view AContents, const TSectionStarts&) {
    return Text::EditAddSection(AContents, ASection);
  });
}

TProfileRead<std::optional<std::string>> ReadValue(std::string_view ASection, std::string_view AKey,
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
TProfileRead<TValue> ReadBytes(const std::string& AFileName, const std::function<TValue(std::string_view)>& ARead) {
  return Read<TValue>(AFileName, [&](std::string_view AContents, const TIndex*) { return ARead(AContents); });
}

template TProfileRead<std::vector<std::string>> ReadBytes(
    const std::string&, const std::function<std::vector<std::string>(std::string_view)>&);

TProfileResult Rewrite(const std::string& AFileName, bool ACreate,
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

TProfileResult Flush(const std::string&) noexcept {
  return {};
}

void ForgetKeptFiles() {
  KeptFiles().ForgetAll();
}

void ForgetKeptFile(const std::string& AFileName) {
  KeptFiles().Forget(AFileName);
}

}  // namespace ProfileFile

}  // namespace Configurator::Detail
