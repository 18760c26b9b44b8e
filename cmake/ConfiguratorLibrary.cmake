# How each library target of the package is built and what it offers its users.

# The folder of the forwarding headers that give the tree the installed include style,
# <configurator/uXMLConfigurator.h>, beside the plain one.
set(CONFIGURATOR_BUILD_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)

# Only what the public headers mark with the export macros leaves a shared library; its file
# name carries the project's version and its SONAME the major version. A static library tells
# its users (and the export macros) through CONFIGURATOR_STATIC.
function(configurator_library_properties ATarget AExportName)
  set_target_properties(${ATarget} PROPERTIES
    EXPORT_NAME ${AExportName}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
  get_target_property(_type ${ATarget} TYPE)
  if(_type STREQUAL "STATIC_LIBRARY")
    target_compile_definitions(${ATarget} PUBLIC CONFIGURATOR_STATIC)
  elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # Whatever a shared library uses must be defined in it or in the libraries it links.
    target_link_options(${ATarget} PRIVATE LINKER:--no-undefined)
  endif()
  target_include_directories(${ATarget} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>
    $<BUILD_INTERFACE:${CONFIGURATOR_BUILD_INCLUDE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/configurator>)
endfunction()

# Writes configurator/<header> into the build tree for each public header, each one including
# the header itself, so that both spellings reach one file and its #pragma once.
function(configurator_forwarding_headers)
  foreach(_header ${ARGN})
    get_filename_component(_source ${_header} ABSOLUTE)
    file(CONFIGURE OUTPUT ${CONFIGURATOR_BUILD_INCLUDE_DIR}/configurator/${_header}
      CONTENT "// Generated: the tree's header under its installed name.\n#include \"${_source}\"\n")
  endforeach()
endfunction()

# The sources of ATarget that implement no installed header (the platform layer, the profile-file
# layer, the XML document, ...) keep default visibility: the back-ends reach the core's platform
# layer across the library boundary, and the white-box tests reach all of them, for as long as
# they link the installed library targets rather than internal ones. A source counts as public
# when its header, uX.h for uX.cpp, is in the list of installed headers.
function(configurator_export_internal_sources ATarget)
  get_target_property(_sources ${ATarget} SOURCES)
  # A source may sit in a generator expression that chooses it per operating system.
  string(REGEX MATCHALL "[A-Za-z0-9_]+\\.cpp" _sources "${_sources}")
  if(WIN32)
    # No ELF visibility there: a DLL exports only what is marked __declspec(dllexport), so a
    # shared Windows build would need the platform layer marked too; only static ones are made.
    return()
  endif()
  foreach(_source IN LISTS _sources)
    string(REGEX REPLACE "\\.cpp$" ".h" _header ${_source})
    if(NOT _header IN_LIST ARGN)
      set_property(SOURCE ${_source} APPEND PROPERTY COMPILE_OPTIONS -fvisibility=default)
    endif()
  endforeach()
endfunction()
