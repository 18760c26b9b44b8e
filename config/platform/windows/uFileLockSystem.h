// What the file lock keeps and answers on Windows (see uFileLock.h).
#pragma once

namespace Configurator::Detail {

namespace FileLockCodes {
constexpr int TimedOut = 258;   // WAIT_TIMEOUT
constexpr int MissingFile = 2;  // ERROR_FILE_NOT_FOUND
}  // namespace FileLockCodes

// Nothing beyond the handle: the replacement opens what it needs itself.
struct TFileLockState {};

}  // namespace Configurator::Detail
