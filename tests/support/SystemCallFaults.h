// Fault injection through the platform layer's system-call table: while a TSystemCallFaults
// lives, every call is recorded (with the file it reached), and the calls chosen fail with the
// error chosen, as a full disk, a failing disk or a quota would make them fail. Header-only, for
// test programs that link the library's core.
#pragma once

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <string>
#include <vector>

#include "uPlatformSystemCalls.h"

namespace TestSupport {

using namespace Configurator::Detail;

enum class TCall { Open, Read, PRead, Write, FDataSync, FSync, Rename, FTruncate, FAllocate, FSetXattr };

inline const char* CallName(TCall ACall) {
  static const char* const Names[] = {"open",  "read",   "pread",     "write",     "fdatasync",
                                      "fsync", "rename", "ftruncate", "fallocate", "fsetxattr"};
  return Names[static_cast<int>(ACall)];
}

struct TRecordedCall {
  TCall Call;
  std::string File;  // the path that was opened or renamed to, or the file behind the descriptor
  std::string From;  // the path renamed from
  int Flags = 0;     // of an open
  unsigned Mode = 0;
};

class TSystemCallFaults {
public:
  TSystemCallFaults() {
    Current() = this;
    Platform::TSystemCalls& LCalls = Platform::SystemCalls();
    LCalls.Open = [](const char* APath, int AFlags, mode_t AMode) {
      if (int LError = Current()->Take(TCall::Open, APath)) return errno = LError, -1;
      Current()->FCalls.back().Flags = AFlags;
      Current()->FCalls.back().Mode = AMode;
      return Platform::RealSystemCalls().Open(APath, AFlags, AMode);
    };
    LCalls.Read = [](int AFd, void* ABuffer, size_t ACount) -> ssize_t {
      if (int LError = Current()->Take(TCall::Read, FileOf(AFd))) return errno = LError, -1;
      return Platform::RealSystemCalls().Read(AFd, ABuffer, ACount);
    };
    LCalls.PRead = [](int AFd, void* ABuffer, size_t ACount, off_t AOffset) -> ssize_t {
      if (int LError = Current()->Take(TCall::PRead, FileOf(AFd))) return errno = LError, -1;
      return Platform::RealSystemCalls().PRead(AFd, ABuffer, ACount, AOffset);
    };
    LCalls.Write = [](int AFd, const void* ABuffer, size_t ACount) -> ssize_t {
      if (int LError = Current()->Take(TCall::Write, FileOf(AFd))) return errno = LError, -1;
      const size_t LLimit = Current()->FWriteLimit;
      return Platform::RealSystemCalls().Write(AFd, ABuffer, LLimit && ACount > LLimit ? LLimit : ACount);
    };
    // A gathering write counts as a write, and is cut to the same limit.
    LCalls.WriteV = [](int AFd, const struct iovec* AVectors, int ACount) -> ssize_t {
      if (int LError = Current()->Take(TCall::Write, FileOf(AFd))) return errno = LError, -1;
      size_t LLeft = Current()->FWriteLimit;
      if (LLeft == 0) return Platform::RealSystemCalls().WriteV(AFd, AVectors, ACount);
      std::vector<struct iovec> LCut;
      for (int LIndex = 0; LIndex < ACount && LLeft > 0; ++LIndex) {
        LCut.push_back(AVectors[LIndex]);
        if (LCut.back().iov_len > LLeft) LCut.back().iov_len = LLeft;
        LLeft -= LCut.back().iov_len;
      }
      return Platform::RealSystemCalls().WriteV(AFd, LCut.data(), static_cast<int>(LCut.size()));
    };
    LCalls.FDataSync = [](int AFd) {
      if (int LError = Current()->Take(TCall::FDataSync, FileOf(AFd))) return errno = LError, -1;
      return Platform::RealSystemCalls().FDataSync(AFd);
    };
    LCalls.FSync = [](int AFd) {
      if (int LError = Current()->Take(TCall::FSync, FileOf(AFd))) return errno = LError, -1;
      return Platform::RealSystemCalls().FSync(AFd);
    };
    LCalls.Rename = [](const char* AFrom, const char* ATo, bool AExchange) {
      if (int LError = Current()->Take(TCall::Rename, ATo, AFrom)) return errno = LError, -1;
      return Platform::RealSystemCalls().Rename(AFrom, ATo, AExchange);
    };
    LCalls.FTruncate = [](int AFd, off_t ALength) {
      if (int LError = Current()->Take(TCall::FTruncate, FileOf(AFd))) return errno = LError, -1;
      return Platform::RealSystemCalls().FTruncate(AFd, ALength);
    };
    LCalls.FAllocate = [](int AFd, int AMode, off_t AOffset, off_t ALength) {
      if (int LError = Current()->Take(TCall::FAllocate, FileOf(AFd))) return errno = LError, -1;
      return Platform::RealSystemCalls().FAllocate(AFd, AMode, AOffset, ALength);
    };
    LCalls.FSetXattr = [](int AFd, const char* AName, const void* AValue, size_t ASize, int AFlags) {
      if (int LError = Current()->Take(TCall::FSetXattr, FileOf(AFd))) return errno = LError, -1;
      return Platform::RealSystemCalls().FSetXattr(AFd, AName, AValue, ASize, AFlags);
    };
  }
  ~TSystemCallFaults() {
    Platform::SystemCalls() = Platform::RealSystemCalls();
    Current() = nullptr;
  }
  TSystemCallFaults(const TSystemCallFaults&) = delete;
  TSystemCallFaults& operator=(const TSystemCallFaults&) = delete;

  // Makes calls of ACall fail with AError: every one when AOccurrence is 0, else only the
  // AOccurrence-th from now (counting from 1). With AFilePart given, only calls on a file whose
  // path holds it count.
  void Fail(TCall ACall, int AError, int AOccurrence = 0, std::string AFilePart = {}) {
    FFaults.push_back({ACall, AError, AOccurrence, std::move(AFilePart), 0});
  }
  void Heal() { FFaults.clear(); }
  // Each write writes at most ABytes (0: no limit), so that a save needs several writes.
  void LimitWrites(size_t ABytes) { FWriteLimit = ABytes; }
  const std::vector<TRecordedCall>& Calls() const { return FCalls; }
  void ForgetCalls() { FCalls.clear(); }

private:
  struct TFault {
    TCall Call;
    int Error;
    int Occurrence;
    std::string FilePart;
    int Seen;
  };

  static TSystemCallFaults*& Current() {
    static TSystemCallFaults* LCurrent = nullptr;
    return LCurrent;
  }

  static std::string FileOf(int AFd) {
    char LPath[PATH_MAX];
    const std::string LLink = "/proc/self/fd/" + std::to_string(AFd);
    const ssize_t LLength = ::readlink(LLink.c_str(), LPath, sizeof LPath);
    return LLength > 0 ? std::string(LPath, static_cast<size_t>(LLength)) : std::string();
  }

  int Take(TCall ACall, const std::string& AFile, const char* AFrom = nullptr) {
    const int LSaved = errno;
    FCalls.push_back({ACall, AFile, AFrom ? AFrom : ""});
    int LError = 0;
    for (TFault& LFault : FFaults) {
      if (LFault.Call != ACall) continue;
      if (!LFault.FilePart.empty() && AFile.find(LFault.FilePart) == std::string::npos &&
          (AFrom == nullptr || std::string(AFrom).find(LFault.FilePart) == std::string::npos))
        continue;
      ++LFault.Seen;
      if (LFault.Occurrence == 0 || LFault.Seen == LFault.Occurrence) LError = LFault.Error;
    }
    errno = LSaved;
    return LError;
  }

  std::vector<TFault> FFaults;
  std::vector<TRecordedCall> FCalls;
  size_t FWriteLimit = 0;
};

}  // namespace TestSupport
