// What a file looked like right after this process wrote it, so that a later save of the very
// same bytes can tell whether the file still holds them and need not be written again. Internal
// to the XML back-end: not installed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Configurator::Detail {

struct TFileIdentity {
  bool Valid = false;
  uint64_t Device = 0;
  uint64_t Inode = 0;
  uint64_t Size = 0;
  int64_t ModifiedSeconds = 0;
  int64_t ModifiedNanoseconds = 0;
  int64_t ChangedSeconds = 0;
  int64_t ChangedNanoseconds = 0;
  uint64_t ContentHash = 0;
};

namespace FileIdentity {

// A 64-bit hash of ABytes (not cryptographic: it tells bytes apart, it does not resist forgery).
uint64_t ContentHash(std::string_view ABytes) noexcept;

// True when A and B name the same file with the same size and times (the bytes aside).
bool SameFile(const TFileIdentity& A, const TFileIdentity& B) noexcept;

// The identity of the file at APath (links followed) that has just been written with ABytes. Not
// valid when the file cannot be looked at.
TFileIdentity OfWrittenFile(const std::string& APath, std::string_view ABytes);

// True when the file at APath is still the one that AIdentity describes: the same device, inode,
// size, modification and status change times, and bytes. Timestamps alone could miss a change
// made within their granularity, so the bytes are read and compared too.
bool StillHolds(const std::string& APath, const TFileIdentity& AIdentity);

}  // namespace FileIdentity

}  // namespace Configurator::Detail
