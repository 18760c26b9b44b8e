// The store's paths taken from the executable's. Internal to the core: not installed.
#pragma once

#include <string>
#include <string_view>

namespace Configurator::Detail {

struct TModulePaths {
  std::string ModuleFileName;   // the executable's path, or the one the store was given
  std::string FilePath;         // its folder, ending with its separator; empty when there is none
  std::string ApplicationName;  // its file name without folder and extension
  std::string FileName;         // the store's file: the path with its extension replaced
};

// The paths of a store for AModuleFileName, or for the running executable when that is empty.
TModulePaths ModulePaths(const std::string& AModuleFileName, std::string_view AFileExtension);

}  // namespace Configurator::Detail
