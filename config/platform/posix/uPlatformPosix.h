// What the platform layer offers beside its common interface on POSIX systems, to the POSIX
// sources of the layer and of the back-ends. Internal: not installed.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "uPlatform.h"

namespace Configurator::Detail {

namespace Platform {

// The folder of a path ("." when it names none) and the name in it: the file's folder is what a
// change watch or a folder flush works on.
std::string FolderOf(const std::string& APath);
std::string NameOf(const std::string& APath);

// The file that a replacement takes the place of, as a caller that holds it open under its lock
// knows it already, so that the replacement need not walk the path and open the file again.
struct TReplaceTarget {
  std::string Path;  // after every link (ResolvePath)
  bool Exists = false;
  // The file open for writing, or -1 with the reason why it could not be opened so: an existing
  // file that may not be written is not replaced.
  int WritableDescriptor = -1;
  int WriteError = 0;
  unsigned Owner = 0, Group = 0, Mode = 0;
  unsigned long Links = 1;
};
// ReplaceFile of a target known so; the caller's descriptor stays open.
TResult ReplaceFile(const TReplaceTarget& ATarget, std::span<const std::string_view> APieces,
                    std::string* ATemporaryName = nullptr);

}  // namespace Platform

}  // namespace Configurator::Detail
