#include "uFileIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "uPlatformSystemCalls.h"

namespace Configurator::Detail {

namespace FileIdentity {

namespace {

constexpr uint64_t Prime1 = 0x9E3779B185EBCA87ULL;
constexpr uint64_t Prime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr uint64_t Prime3 = 0x165667B19E3779F9ULL;
constexpr uint64_t Prime4 = 0x85EBCA77C2B2AE63ULL;
constexpr uint64_t Prime5 = 0x27D4EB2F165667C5ULL;

constexpr uint64_t RotateLeft(uint64_t AValue, int ABits) noexcept {
  return (AValue << ABits) | (AValue >> (64 - ABits));
}

uint64_t Word(const unsigned char* AData) noexcept {
  uint64_t LWord = 0;
  std::memcpy(&LWord, AData, sizeof LWord);
  return LWord;
}

uint64_t Round(uint64_t AAccumulator, uint64_t AInput) noexcept {
  return RotateLeft(AAccumulator + AInput * Prime2, 31) * Prime1;
}

uint64_t Merge(uint64_t AHash, uint64_t AAccumulator) noexcept {
  return (AHash ^ Round(0, AAccumulator)) * Prime1 + Prime4;
}

void Identify(const struct stat& AStat, TFileIdentity& AIdentity) noexcept {
  AIdentity.Device = static_cast<uint64_t>(AStat.st_dev);
  AIdentity.Inode = static_cast<uint64_t>(AStat.st_ino);
  AIdentity.Size = static_cast<uint64_t>(AStat.st_size);
  AIdentity.ModifiedSeconds = AStat.st_mtim.tv_sec;
  AIdentity.ModifiedNanoseconds = AStat.st_mtim.tv_nsec;
  AIdentity.ChangedSeconds = AStat.st_ctim.tv_sec;
  AIdentity.ChangedNanoseconds = AStat.st_ctim.tv_nsec;
}

bool SameFile(const TFileIdentity& A, const TFileIdentity& B) noexcept {
  return A.Device == B.Device && A.Inode == B.Inode && A.Size == B.Size && A.ModifiedSeconds == B.ModifiedSeconds &&
         A.ModifiedNanoseconds == B.ModifiedNanoseconds && A.ChangedSeconds == B.ChangedSeconds &&
         A.ChangedNanoseconds == B.ChangedNanoseconds;
}

}  // namespace

// Four lanes of multiply-rotate rounds over 32-byte stripes, then the tail and a final mix.
uint64_t ContentHash(std::string_view ABytes) noexcept {
  const auto* LData = reinterpret_cast<const unsigned char*>(ABytes.data());
  const size_t LSize = ABytes.size();
  size_t LPos = 0;
  uint64_t LHash = 0;
  if (LSize >= 32) {
    uint64_t LLane1 = Prime1 + Prime2, LLane2 = Prime2, LLane3 = 0, LLane4 = 0 - Prime1;
    for (; LPos + 32 <= LSize; LPos += 32) {
      LLane1 = Round(LLane1, Word(LData + LPos));
      LLane2 = Round(LLane2, Word(LData + LPos + 8));
      LLane3 = Round(LLane3, Word(LData + LPos + 16));
      LLane4 = Round(LLane4, Word(LData + LPos + 24));
    }
    LHash = RotateLeft(LLane1, 1) + RotateLeft(LLane2, 7) + RotateLeft(LLane3, 12) + RotateLeft(LLane4, 18);
    LHash = Merge(Merge(Merge(Merge(LHash, LLane1), LLane2), LLane3), LLane4);
  } else {
    LHash = Prime5;
  }
  LHash += LSize;
  for (; LPos + 8 <= LSize; LPos += 8) LHash = RotateLeft(LHash ^ Round(0, Word(LData + LPos)), 27) * Prime1 + Prime4;
  for (; LPos < LSize; ++LPos) LHash = RotateLeft(LHash ^ (LData[LPos] * Prime5), 11) * Prime1;
  LHash ^= LHash >> 33;
  LHash *= Prime2;
  LHash ^= LHash >> 29;
  LHash *= Prime3;
  LHash ^= LHash >> 32;
  return LHash;
}

TFileIdentity OfWrittenFile(const std::string& APath, std::string_view ABytes) {
  TFileIdentity LIdentity;
  struct stat LStat = {};
  if (::stat(APath.c_str(), &LStat) != 0 || !S_ISREG(LStat.st_mode) ||
      static_cast<uint64_t>(LStat.st_size) != ABytes.size())
    return LIdentity;
  Identify(LStat, LIdentity);
  LIdentity.ContentHash = ContentHash(ABytes);
  LIdentity.Valid = true;
  return LIdentity;
}

bool StillHolds(const std::string& APath, const TFileIdentity& AIdentity) {
  if (!AIdentity.Valid) return false;
  int LFd = -1;
  do {
    LFd = Platform::SystemCalls().Open(APath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
  } while (LFd < 0 && errno == EINTR);
  if (LFd < 0) return false;
  // The bytes are read through the descriptor whose identity was checked.
  bool LSame = false;
  struct stat LStat = {};
  if (::fstat(LFd, &LStat) == 0 && S_ISREG(LStat.st_mode)) {
    TFileIdentity LNow;
    Identify(LStat, LNow);
    if (SameFile(LNow, AIdentity)) {
      // One byte more than expected is asked for, so that a file that grew meanwhile is seen.
      const size_t LWanted = static_cast<size_t>(AIdentity.Size) + 1;
      const std::unique_ptr<char[]> LBytes(new char[LWanted]);
      size_t LDone = 0;
      for (;;) {
        const ssize_t LCount = Platform::SystemCalls().Read(LFd, LBytes.get() + LDone, LWanted - LDone);
        if (LCount < 0 && errno == EINTR) continue;
        if (LCount <= 0) break;
        LDone += static_cast<size_t>(LCount);
        if (LDone == LWanted) break;
      }
      LSame = LDone == AIdentity.Size && ContentHash(std::string_view(LBytes.get(), LDone)) == AIdentity.ContentHash;
    }
  }
  ::close(LFd);
  return LSame;
}

}  // namespace FileIdentity

}  // namespace Configurator::Detail
