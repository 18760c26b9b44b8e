# How each part of the library is built, what it offers its users and what it may see.
#
# config/include/configurator holds the installed headers and nothing else; each part (core,
# platform, ini, xml) keeps its private headers beside its sources. A part sees its own folder
# and the installed headers; the library parts also see the platform layer's interface through
# configurator_platform_headers, which never leaves the build tree. No part sees another part's
# folder, so an include across parts fails to compile.

# The installed headers, found as <uXMLConfigurator.h> and as <configurator/uXMLConfigurator.h>:
# both spellings reach one file and its #pragma once.
set(CONFIGURATOR_INCLUDE_DIR ${PROJECT_SOURCE_DIR}/config/include)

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
  target_include_directories(${ATarget}
    PUBLIC
      $<BUILD_INTERFACE:${CONFIGURATOR_INCLUDE_DIR}>
      $<BUILD_INTERFACE:${CONFIGURATOR_INCLUDE_DIR}/configurator>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/configurator>
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${ATarget} PRIVATE $<BUILD_INTERFACE:configurator_platform_headers>
    $<BUILD_INTERFACE:configurator_warnings>)
endfunction()

# A library target of the package, Configurator::AExportName, from the sources of the calling
# part's folder: static, or shared when BUILD_SHARED_LIBS is set.
function(configurator_add_library ATarget AExportName)
  add_library(${ATarget} ${ARGN})
  add_library(Configurator::${AExportName} ALIAS ${ATarget})
  configurator_library_properties(${ATarget} ${AExportName})
  configurator_export_internal_sources(${ATarget})
endfunction()

# The sources of ATarget that implement no installed header (the profile-file layer, the XML
# document, ...) keep default visibility: the white-box tests reach them across the library
# boundary, for as long as they link the installed library targets rather than internal ones.
# A source counts as public when its header, uX.h for uX.cpp, is an installed header.
function(configurator_export_internal_sources ATarget)
  if(WIN32)
    # No ELF visibility there: a DLL exports only what is marked __declspec(dllexport), so a
    # shared Windows build would need the internal sources marked too; only static ones are made.
    return()
  endif()
  get_target_property(_sources ${ATarget} SOURCES)
  # A source may sit in a generator expression that chooses it per operating system.
  string(REGEX MATCHALL "[A-Za-z0-9_]+\\.cpp" _sources "${_sources}")
  foreach(_source IN LISTS _sources)
    string(REGEX REPLACE "\\.cpp$" ".h" _header ${_source})
    if(NOT EXISTS ${CONFIGURATOR_INCLUDE_DIR}/configurator/${_header})
      set_property(SOURCE ${_source} APPEND PROPERTY COMPILE_OPTIONS -fvisibility=default)
    endif()
  endforeach()
endfunction()

# The white-box tests of a part reach its private headers through configurator_APart_internal
# only, so that reaching into a part is a visible choice in their CMakeLists.txt.
function(configurator_add_internal_target APart ALibrary)
  add_library(configurator_${APart}_internal INTERFACE)
  target_include_directories(configurator_${APart}_internal INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(configurator_${APart}_internal INTERFACE ${ALibrary})
endfunction()
