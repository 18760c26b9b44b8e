// The content hash of the file identity, the same on every system; what a file's identity is made
// of comes from the system's own source (uFileIdentityPosix.cpp, uFileIdentityWindows.cpp).
#include "uFileIdentity.h"

#include <cstring>

namespace Configurator::Detail {

namespace FileIdentity {

namespace {

// All five multipliers are odd, so multiplying by one modulo 2^64 loses no bits.
constexpr uint64_t Prime1 = 0x9E3779B185EBCA87ULL;
constexpr uint64_t Prime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr uint64_t Prime3 = 0x165667B19E3779F9ULL;
constexpr uint64_t Prime4 = 0x85EBCA77C2B2AE63ULL;
constexpr uint64_t Prime5 = 0x27D4EB2F165667C5ULL;

// ABits must stay within 1 to 63, since 0 would shift by the full 64 bits, which is undefined.
constexpr uint64_t RotateLeft(uint64_t AValue, int ABits) noexcept {
  return (AValue << ABits) | (AValue >> (64 - ABits));
}

uint64_t Word(const unsigned char* AData) noexcept {
  uint64_t LWord = 0;
  // The copy allows any alignment and takes the bytes in the machine's own order, so hashes
  // compare only between machines of equal byte order.
  std::memcpy(&LWord, AData, sizeof LWord);
  return LWord;
}

uint64_t Round(uint64_t AAccumulator, uint64_t AInput) noexcept {
  return RotateLeft(AAccumulator + AInput * Prime2, 31) * Prime1;
}

uint64_t Merge(uint64_t AHash, uint64_t AAccumulator) noexcept {
  return (AHash ^ Round(0, AAccumulator)) * Prime1 + Prime4;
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
    // For 45 bytes, one stripe covers 0 to 31, the word loop 32 to 39 and the byte loop 40 to 44.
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
  // Empty input arrives here with Prime5 and skips both tail loops, so its data pointer is never
  // read.
  LHash += LSize;
  for (; LPos + 8 <= LSize; LPos += 8) LHash = RotateLeft(LHash ^ Round(0, Word(LData + LPos)), 27) * Prime1 + Prime4;
  for (; LPos < LSize; ++LPos) LHash = RotateLeft(LHash ^ (LData[LPos] * Prime5), 11) * Prime1;
  // Products carry only towards higher bits; these shifts bring the high bits back down.
  LHash ^= LHash >> 33;
  LHash *= Prime2;
  LHash ^= LHash >> 29;
  LHash *= Prime3;
  LHash ^= LHash >> 32;
  return LHash;
}

bool SameFile(const TFileIdentity& A, const TFileIdentity& B) noexcept {
  // Valid and ContentHash are not compared, so two default identities match; StillHolds tests both
  // itself.
  return A.Device == B.Device && A.Inode == B.Inode && A.Size == B.Size && A.ModifiedSeconds == B.ModifiedSeconds &&
         A.ModifiedNanoseconds == B.ModifiedNanoseconds && A.ChangedSeconds == B.ChangedSeconds &&
         A.ChangedNanoseconds == B.ChangedNanoseconds;
}

}  // namespace FileIdentity

}  // namespace Configurator::Detail
