# Cross-builds for 64-bit Windows with Debian's mingw-w64. The -posix compilers use winpthreads,
# which std::thread and std::mutex need; the -win32 ones lack them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_configurator_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_configurator_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_configurator_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${_configurator_triplet}-windres)
set(CMAKE_AR ${_configurator_triplet}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_configurator_triplet}-ranlib CACHE FILEPATH "")

# The libraries cross-built from Debian's sources by scripts/build-windows-deps; that script
# points "current" at the build of the versions installed now. CONFIGURATOR_WINDOWS_DEPS in the
# environment names another prefix.
if(DEFINED ENV{CONFIGURATOR_WINDOWS_DEPS})
  set(_configurator_deps "$ENV{CONFIGURATOR_WINDOWS_DEPS}")
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_configurator_deps "$ENV{XDG_CACHE_HOME}/configurator/windows-deps/current")
else()
  set(_configurator_deps "$ENV{HOME}/.cache/configurator/windows-deps/current")
endif()

if(NOT EXISTS "${_configurator_deps}" AND NOT CMAKE_IN_TRY_COMPILE)
  message(WARNING "No Windows libraries in ${_configurator_deps}: scripts/install-deps windows builds them")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${_configurator_triplet} ${_configurator_deps})
list(APPEND CMAKE_PREFIX_PATH ${_configurator_deps})
# The packages' own CMake files, not CMake's find modules: only they tell that libxml2 is static
# (LIBXML_STATIC) and what it links (ws2_32, threads).
set(CMAKE_FIND_PACKAGE_PREFER_CONFIG ON)
# Programs come from the build machine; libraries, headers and packages only from the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The build machine's pkg-config files describe Linux libraries; only the prefix's count.
set(ENV{PKG_CONFIG_LIBDIR} "${_configurator_deps}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# The runtime of the compiler is linked in, so that the programs start under Wine (and on a
# Windows machine) without DLLs copied beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# Test programs run under Wine, in a prefix of the build folder's own (see scripts/wine-run).
get_filename_component(_configurator_source "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
# Cached at the first configure, so that it names the project's build folder and not that of a
# compiler check.
set(CMAKE_CROSSCOMPILING_EMULATOR "${_configurator_source}/scripts/wine-run;--prefix;${CMAKE_BINARY_DIR}/wine"
  CACHE STRING "Runs a Windows program of this build")
