// What the profile-file layer keeps of the files that it works on, so that an operation need not
// read a file that cannot have changed since this process last read or wrote it: the bytes of the
// last few files, an index of each one's sections and keys for reads, where its sections begin
// for changes, and the file's watch (uFileWatch.h) that tells whether the file may have changed.
//
// The file operations (uProfileFile.h) take a file's place here for each operation and ask it for
// the bytes; everything else about keeping them (which files, for how long, when the index pays,
// how the starts follow an edit) stays in this room.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "uProfileText.h"
#include "uResult.h"

namespace Configurator::Detail {

class TFileLock;

namespace ProfileFile {

// The sections and keys of a file's bytes, for reads that would otherwise each scan the bytes
// from the start: the first header of each section and the first line of each key in it, as the
// scans of Text find them. Built in one pass; it refers to the bytes, which must outlive it and
// stay unchanged.
class TIndex {
public:
  explicit TIndex(std::string_view AContents);
  ~TIndex();
  TIndex(const TIndex&) = delete;
  TIndex& operator=(const TIndex&) = delete;

  // What Text::ReadValue and Text::HoldsKeys give for the same bytes.
  std::optional<std::string_view> ReadValue(std::string_view ASection, std::string_view AKey) const;
  bool HoldsKeys(std::string_view ASection) const;

private:
  struct TTables;
  std::unique_ptr<TTables> FTables;
};

// Where the first header of each named section begins, for changes that would otherwise scan
// the bytes from the start for it. It owns its names, so that it can follow the bytes through
// their edits: Shift takes every header to where an edit moves it. A section that it does not
// know (an edit dropped its header, or added the section) is found by a scan, as without it.
class TSectionStarts {
public:
  explicit TSectionStarts(std::string_view AContents);
  ~TSectionStarts();
  TSectionStarts(const TSectionStarts&) = delete;
  TSectionStarts& operator=(const TSectionStarts&) = delete;

  std::optional<size_t> Find(std::string_view ASection) const;
  void Shift(const TEdit& AEdit);

private:
  struct TTable;
  std::unique_ptr<TTable> FTable;
};

struct TKeptFile;

// One file's place in the cache, held for one operation: while the object lives, no other
// operation of this process works on the file. The bytes are the file's once Unchanged or
// Refresh said so; a failed access forgets them.
class TCachedFile {
public:
  explicit TCachedFile(const std::string& AFileName);
  ~TCachedFile();
  TCachedFile(const TCachedFile&) = delete;
  TCachedFile& operator=(const TCachedFile&) = delete;

  // True when the kept bytes are what the file holds because nothing happened to it or its name
  // since they were read under its lock; asked without the lock.
  bool Unchanged();
  // Brings the bytes up to the file that ALock holds: the kept ones stay when the watch tells that
  // the file cannot have changed, else the file is read through ALock. The watch is armed before
  // the read, so a change that the read misses shows at the next operation. Fails with the native
  // error code of the read.
  TResult Refresh(const TFileLock& ALock);
  void Forget() noexcept;

  std::string_view Bytes() const noexcept;
  // The index of the bytes, once it pays: a single read needs none, a start that reads every value
  // would scan the bytes once per value without one. Nothing before.
  const TIndex* IndexForLookUp();
  // Where the sections of the bytes begin, made at the first change and carried through the
  // store's own edits.
  const TSectionStarts& SectionStarts();
  // After the operation replaced the file with AEdit applied to the bytes, writing the temporary
  // file ATemporary: the bytes, the starts and the watch follow it.
  void Replaced(const TEdit& AEdit, const std::string& ATemporary);

private:
  const std::string& FFileName;
  std::shared_ptr<TKeptFile> FKept;
  std::unique_lock<std::mutex> FGuard;
};

// Drops what the layer keeps of every file, so that the next operation on each reads it, as at a
// program's start; for tests and measurements.
void ForgetKeptFiles();
// The same for one file: a new store's first operation reads its file.
void ForgetKeptFile(const std::string& AFileName);

}  // namespace ProfileFile

}  // namespace Configurator::Detail
