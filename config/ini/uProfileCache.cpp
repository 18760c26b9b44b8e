#include "uProfileCache.h"

#include <cstdint>
#include <iterator>
#include <list>
#include <unordered_map>
#include <utility>
#include <vector>

#include "uFileLock.h"
#include "uFileWatch.h"
#include "uProfileLines.h"

namespace Configurator::Detail {

namespace ProfileFile {

// ---------------------------------------------------------------------------------------------
// Index and section starts

namespace {

// Hash and equality of names without regard to ASCII letter case, as SameTextIgnoringCase compares them.
struct TNameHash {
  size_t operator()(std::string_view AName) const noexcept {
    uint64_t LHash = 0xCBF29CE484222325ULL;
    for (char LChar : AName) {
      const char LLower = LChar >= 'A' && LChar <= 'Z' ? static_cast<char>(LChar + 32) : LChar;
      LHash = (LHash ^ static_cast<unsigned char>(LLower)) * 0x100000001B3ULL;
    }
    return static_cast<size_t>(LHash);
  }
};

struct TNameEqual {
  bool operator()(std::string_view A, std::string_view B) const noexcept { return SameTextIgnoringCase(A, B); }
};

}  // namespace

struct TIndex::TTables {
  struct TSection {
    uint32_t Number;
    bool HoldsKeys;
  };
  struct TKey {
    uint32_t Section;
    std::string_view Name;
  };
  struct TKeyHash {
    size_t operator()(const TKey& AKey) const noexcept {
      return TNameHash()(AKey.Name) ^ (static_cast<size_t>(AKey.Section) * 0x9E3779B97F4A7C15ULL);
    }
  };
  struct TKeyEqual {
    bool operator()(const TKey& A, const TKey& B) const noexcept {
      return A.Section == B.Section && SameTextIgnoringCase(A.Name, B.Name);
    }
  };
  std::string_view Contents;
  std::unordered_map<std::string_view, TSection, TNameHash, TNameEqual> Sections;
  // The value of each key: its text as Text::ReadValue takes it, before unquoting.
  std::unordered_map<TKey, std::string_view, TKeyHash, TKeyEqual> Keys;
};

TIndex::TIndex(std::string_view AContents) : FTables(std::make_unique<TTables>()) {
  FTables->Contents = AContents;
  TLineReader LReader(AContents);
  TLine LLine;
  // Keys count only in the first header of a section: the reads never look at a duplicate. The
  // lines before the first header are the section without name.
  TTables::TSection* LCurrent =
      &FTables->Sections.try_emplace(std::string_view(), TTables::TSection{0, false}).first->second;
  while (LReader.Next(LLine)) {
    if (LLine.Kind == TLineKind::Header) {
      LCurrent = nullptr;
      // A "[]" header names no section, but still ends the one before it.
      if (LLine.Name.empty()) continue;
      const auto [LAt, LNew] = FTables->Sections.try_emplace(
          LLine.Name, TTables::TSection{static_cast<uint32_t>(FTables->Sections.size()), false});
      if (LNew) LCurrent = &LAt->second;
    } else if (LLine.Kind == TLineKind::Key && LCurrent != nullptr) {
      LCurrent->HoldsKeys = true;
      FTables->Keys.try_emplace(TTables::TKey{LCurrent->Number, LLine.Name},
                                AContents.substr(LLine.ValueBegin, LLine.End - LLine.ValueBegin));
    }
  }
}

TIndex::~TIndex() = default;

// The starts lie in one array, in the order of the file, so that following an edit is one pass
// over it; the names lead to their place in it.
struct TSectionStarts::TTable {
  static constexpr size_t Dropped = static_cast<size_t>(-1);
  std::unordered_map<std::string, size_t, TNameHash, TNameEqual> Slots;
  std::vector<size_t> Starts;
};

TSectionStarts::TSectionStarts(std::string_view AContents) : FTable(std::make_unique<TTable>()) {
  TLineReader LReader(AContents);
  TLine LLine;
  while (LReader.Next(LLine))
    if (LLine.Kind == TLineKind::Header && !LLine.Name.empty() &&
        FTable->Slots.try_emplace(std::string(LLine.Name), FTable->Starts.size()).second)
      FTable->Starts.push_back(LLine.Begin);
}

TSectionStarts::~TSectionStarts() = default;

std::optional<size_t> TSectionStarts::Find(std::string_view ASection) const {
  const auto LAt = FTable->Slots.find(std::string(Trim(ASection)));
  if (LAt == FTable->Slots.end() || FTable->Starts[LAt->second] == TTable::Dropped) return std::nullopt;
  return FTable->Starts[LAt->second];
}

void TSectionStarts::Shift(const TEdit& AEdit) {
  if (const std::optional<TEdit::TRun> LRun = AEdit.OneRun()) {
    // The change of a line: what lies before it stays, what follows moves by one distance.
    const size_t LMove = LRun->HeadEnd + LRun->Added;
    for (size_t& LStart : FTable->Starts) {
      if (LStart < LRun->HeadEnd || LStart == TTable::Dropped) continue;
      LStart = LStart >= LRun->TailBegin && LStart < LRun->TailEnd ? LStart - LRun->TailBegin + LMove : TTable::Dropped;
    }
    return;
  }
  for (size_t& LStart : FTable->Starts) {
    if (LStart == TTable::Dropped) continue;
    const std::optional<size_t> LNew = AEdit.NewOffset(LStart);
    LStart = LNew ? *LNew : TTable::Dropped;
  }
}

std::optional<std::string_view> TIndex::ReadValue(std::string_view ASection, std::string_view AKey) const {
  const std::string_view LKey = Trim(AKey);
  if (!CanNameKey(LKey)) return std::nullopt;
  const auto LSection = FTables->Sections.find(Trim(ASection));
  if (LSection == FTables->Sections.end()) return std::nullopt;
  const auto LValue = FTables->Keys.find(TTables::TKey{LSection->second.Number, LKey});
  if (LValue == FTables->Keys.end()) return std::nullopt;
  return Unquote(LValue->second);
}

bool TIndex::HoldsKeys(std::string_view ASection) const {
  const auto LSection = FTables->Sections.find(Trim(ASection));
  return LSection != FTables->Sections.end() && LSection->second.HoldsKeys;
}

// ---------------------------------------------------------------------------------------------
// The kept files

// What this process last read or wrote of one file, while the file's watch says that the file
// still holds it.
struct TKeptFile {
  std::mutex Mutex;  // one operation at a time on the file, in this process
  bool Known = false;
  std::string Bytes;
  TFileWatch Watch;
  std::unique_ptr<TIndex> Index;
  unsigned LookUps = 0;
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
};

namespace {

using TKept = std::shared_ptr<TKeptFile>;

// The files kept, the most recently used first. A few are enough for any program, and each holds
// an inotify instance, of which a user may have only a limited number.
class TKeptFiles {
public:
  TKept Get(const std::string& AFileName) {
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
    for (const TKept& LFile : Snapshot()) {
      const std::lock_guard<std::mutex> LGuard(LFile->Mutex);
      LFile->Forget();
    }
  }
  void Forget(const std::string& AFileName) {
    const TKept LFile = Get(AFileName);
    const std::lock_guard<std::mutex> LGuard(LFile->Mutex);
    LFile->Forget();
  }

private:
  std::vector<TKept> Snapshot() {
    const std::lock_guard<std::mutex> LGuard(FMutex);
    std::vector<TKept> LFiles;
    for (const auto& [LName, LFile] : FFiles) LFiles.push_back(LFile);
    return LFiles;
  }

  static constexpr size_t Limit = 8;
  std::mutex FMutex;
  std::list<std::pair<std::string, TKept>> FFiles;
};

// Never destroyed: a store may still work during the program's exit.
TKeptFiles& KeptFiles() {
  static TKeptFiles* const LFiles = new TKeptFiles;
  return *LFiles;
}

}  // namespace

TCachedFile::TCachedFile(const std::string& AFileName)
    : FFileName(AFileName), FKept(KeptFiles().Get(AFileName)), FGuard(FKept->Mutex) {}

TCachedFile::~TCachedFile() = default;

bool TCachedFile::Unchanged() {
  return FKept->Known && !FKept->Watch.MayHaveChangedAt(FFileName);
}

TResult TCachedFile::Refresh(const TFileLock& ALock) {
  if (FKept->Known && !FKept->Watch.MayHaveChanged(ALock)) return TResult::Success();
  FKept->Forget();
  FKept->Watch.Arm(FFileName, ALock.Descriptor());
  std::string LBytes;
  if (TResult LRead = ALock.ReadAll(LBytes); LRead.Failed()) return LRead;
  FKept->Keep(std::move(LBytes));
  return TResult::Success();
}

void TCachedFile::Forget() noexcept {
  FKept->Forget();
}

std::string_view TCachedFile::Bytes() const noexcept {
  return FKept->Bytes;
}

const TIndex* TCachedFile::IndexForLookUp() {
  if (!FKept->Index && ++FKept->LookUps >= 2) FKept->Index = std::make_unique<TIndex>(FKept->Bytes);
  return FKept->Index.get();
}

const TSectionStarts& TCachedFile::SectionStarts() {
  if (!FKept->Starts) FKept->Starts = std::make_unique<TSectionStarts>(FKept->Bytes);
  return *FKept->Starts;
}

void TCachedFile::Replaced(const TEdit& AEdit, const std::string& ATemporary) {
  std::unique_ptr<TSectionStarts> LStarts = std::move(FKept->Starts);
  std::string LBytes = std::move(FKept->Bytes);
  AEdit.ApplyTo(LBytes);
  FKept->Keep(std::move(LBytes));
  if (LStarts) {
    LStarts->Shift(AEdit);
    FKept->Starts = std::move(LStarts);
  }
  FKept->Watch.AcceptOwnReplace(FFileName, ATemporary);
}

void ForgetKeptFiles() {
  KeptFiles().ForgetAll();
}

void ForgetKeptFile(const std::string& AFileName) {
  KeptFiles().Forget(AFileName);
}

}  // namespace ProfileFile

}  // namespace Configurator::Detail
