// The executable's path split into the store's folder, the application's name and the store's
// file name.
#include "uExecutablePath.h"

#include <system_error>
#include <utility>

#include "uBaseConfigurator.h"
#include "uPlatform.h"

using namespace Configurator::Detail;

TModulePaths Configurator::Detail::ModulePaths(const std::string& AModuleFileName, std::string_view AFileExtension) {
  TModulePaths LPaths;
  LPaths.ModuleFileName = AModuleFileName;
  if (LPaths.ModuleFileName.empty()) {
    TResultOf<std::string> LExecutable = Platform::ExecutableFileName();
    if (!LExecutable)
      throw std::system_error(LExecutable.Result.Code, Platform::NativeErrorCategory(), LExecutable.Result.Reason);
    LPaths.ModuleFileName = std::move(LExecutable.Value);
  }
  // The folder ends where the platform says, which reads the path's characters rather than its
  // bytes; the name is split from its extension as SplitModuleFileName does.
  const size_t LNameStart = Platform::FileNameStart(LPaths.ModuleFileName);
  TModuleFileNameParts LParts = SplitModuleFileName(std::string_view(LPaths.ModuleFileName).substr(LNameStart),
                                                    AFileExtension, std::string_view());
  LPaths.FilePath = LPaths.ModuleFileName.substr(0, LNameStart);
  LPaths.ApplicationName = std::move(LParts.ApplicationName);
  LPaths.FileName = LPaths.FilePath + LParts.FileName;
  return LPaths;
}

TModuleFileNameParts Configurator::SplitModuleFileName(std::string_view AModuleFileName,
                                                       std::string_view AFileExtension, std::string_view ASeparators) {
  const size_t LSeparator = AModuleFileName.find_last_of(ASeparators);
  const size_t LNameStart = LSeparator == std::string_view::npos ? 0 : LSeparator + 1;
  const size_t LDot = AModuleFileName.rfind('.');
  // A dot counts as the start of the extension only within the file-name part.
  const size_t LStem = LDot != std::string_view::npos && LDot >= LNameStart ? LDot : AModuleFileName.size();

  TModuleFileNameParts LParts;
  LParts.FilePath.assign(AModuleFileName.substr(0, LNameStart));
  LParts.ApplicationName.assign(AModuleFileName.substr(LNameStart, LStem - LNameStart));
  LParts.FileName.assign(AModuleFileName.substr(0, LStem));
  LParts.FileName += '.';
  LParts.FileName.append(AFileExtension);
  return LParts;
}
