// The system calls through which the platform layer and the file lock reach files. Every call of
// theirs that can fail on a sound system (a full disk, an I/O error, a quota, a refused name)
// goes through this table, so that tests can make any one of them fail and check that no file is
// lost. Programs never change it. Internal: not installed.
#pragma once

#include <sys/types.h>

#include <cstddef>

struct iovec;

namespace Configurator::Detail {

namespace Platform {

struct TSystemCalls {
  int (*Open)(const char* APath, int AFlags, mode_t AMode);
  ssize_t (*Read)(int AFd, void* ABuffer, size_t ACount);
  ssize_t (*PRead)(int AFd, void* ABuffer, size_t ACount, off_t AOffset);
  ssize_t (*Write)(int AFd, const void* ABuffer, size_t ACount);
  ssize_t (*WriteV)(int AFd, const struct iovec* AVectors, int ACount);
  int (*FDataSync)(int AFd);
  int (*FSync)(int AFd);
  // Swaps the two names (RENAME_EXCHANGE) when AExchange is set, else a plain rename.
  int (*Rename)(const char* AFrom, const char* ATo, bool AExchange);
  int (*Unlink)(const char* APath);
  int (*FTruncate)(int AFd, off_t ALength);
  int (*FAllocate)(int AFd, int AMode, off_t AOffset, off_t ALength);
  int (*FChmod)(int AFd, mode_t AMode);
  int (*FChown)(int AFd, uid_t AOwner, gid_t AGroup);
  ssize_t (*FListXattr)(int AFd, char* AList, size_t ASize);
  ssize_t (*FGetXattr)(int AFd, const char* AName, void* AValue, size_t ASize);
  int (*FSetXattr)(int AFd, const char* AName, const void* AValue, size_t ASize, int AFlags);
  int (*Flock)(int AFd, int AOperation);
};

// The table in use; tests replace entries and put them back.
TSystemCalls& SystemCalls() noexcept;

// The table of the real calls, for a replacement that passes most calls on.
const TSystemCalls& RealSystemCalls() noexcept;

}  // namespace Platform

}  // namespace Configurator::Detail
