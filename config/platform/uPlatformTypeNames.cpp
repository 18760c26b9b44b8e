// Readable type names for messages. GCC and clang (libstdc++ and libc++, mingw-w64 included)
// mangle std::type_info::name() after the Itanium ABI and demangle it through <cxxabi.h>;
// MSVC's names are readable already, less their "class " or "struct ".
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "uPlatform.h"

#ifdef _MSC_VER

namespace Configurator::Detail {

namespace Platform {

std::string ReadableTypeName(const char* AMangled) {
  std::string_view LName(AMangled);
  for (std::string_view LKind : {"class ", "struct "})
    if (LName.substr(0, LKind.size()) == LKind) LName.remove_prefix(LKind.size());
  return std::string(LName);
}

}  // namespace Platform

}  // namespace Configurator::Detail

#else

#include <cxxabi.h>

namespace Configurator::Detail {

namespace Platform {

std::string ReadableTypeName(const char* AMangled) {
  int LStatus = 0;
  std::unique_ptr<char, decltype(&std::free)> LDemangled(abi::__cxa_demangle(AMangled, nullptr, nullptr, &LStatus),
                                                         &std::free);
  return LStatus == 0 && LDemangled ? std::string(LDemangled.get()) : std::string(AMangled);
}

}  // namespace Platform

}  // namespace Configurator::Detail

#endif
