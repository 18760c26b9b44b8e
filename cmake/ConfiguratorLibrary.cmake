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
# The installed headers that the build writes (the version header, from the project's version)
# lie in a tree of the same shape in the build folder, which every part sees beside the other.
set(CONFIGURATOR_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/config/include)
configure_file(${PROJECT_SOURCE_DIR}/cmake/uConfiguratorVersion.h.in
  ${CONFIGURATOR_GENERATED_INCLUDE_DIR}/configurator/uConfiguratorVersion.h @ONLY)
set(CONFIGURATOR_INCLUDE_DIRS ${CONFIGURATOR_INCLUDE_DIR} ${CONFIGURATOR_INCLUDE_DIR}/configurator
  ${CONFIGURATOR_GENERATED_INCLUDE_DIR} ${CONFIGURATOR_GENERATED_INCLUDE_DIR}/configurator)

# Only what the public headers mark with the export macros leaves a shared library: every source
# is compiled with hidden visibility, internal or not. Its file name carries the project's version
# and its SONAME the major version. A static library tells its users (and the export macros)
# through CONFIGURATOR_STATIC.
function(configurator_library_properties ATarget AExportName)
  # The library is C++20 inside; its installed headers ask no more of a user than C++17.
  target_compile_features(${ATarget} PUBLIC cxx_std_17)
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
      "$<BUILD_INTERFACE:${CONFIGURATOR_INCLUDE_DIRS}>"
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/configurator>
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${ATarget} PRIVATE $<BUILD_INTERFACE:configurator_platform_headers>
    $<BUILD_INTERFACE:configurator_warnings>)
endfunction()

# A library target of the package, Configurator::AExportName, from the sources of the calling
# part's folder: static, or shared when BUILD_SHARED_LIBS is set. The sources are compiled once,
# into the object library ATarget_objects, of which the library is made, and in a shared build
# also the static library of the part's white-box tests (configurator_add_internal_target), so
# that the shared library keeps every internal name hidden. An argument $<TARGET_OBJECTS:...>
# adds another object library's objects (the platform layer's) to both.
function(configurator_add_library ATarget AExportName)
  set(_sources "")
  set(_objects "")
  foreach(_argument IN LISTS ARGN)
    if(_argument MATCHES "^\\$<TARGET_OBJECTS:")
      list(APPEND _objects "${_argument}")
    else()
      list(APPEND _sources "${_argument}")
    endif()
  endforeach()
  add_library(${ATarget}_objects OBJECT ${_sources})
  set_target_properties(${ATarget}_objects PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(BUILD_SHARED_LIBS)
    # What CMake defines for the sources of a shared library itself; the export macros read it.
    set_target_properties(${ATarget}_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_compile_definitions(${ATarget}_objects PRIVATE ${ATarget}_EXPORTS)
  else()
    target_compile_definitions(${ATarget}_objects PRIVATE CONFIGURATOR_STATIC)
  endif()
  target_include_directories(${ATarget}_objects PRIVATE ${CONFIGURATOR_INCLUDE_DIRS} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${ATarget}_objects PRIVATE configurator_platform_headers configurator_warnings)
  set_property(TARGET ${ATarget}_objects PROPERTY CONFIGURATOR_EXTRA_OBJECTS "${_objects}")

  add_library(${ATarget} $<TARGET_OBJECTS:${ATarget}_objects> ${_objects})
  add_library(Configurator::${AExportName} ALIAS ${ATarget})
  set_target_properties(${ATarget} PROPERTIES LINKER_LANGUAGE CXX)
  configurator_library_properties(${ATarget} ${AExportName})
endfunction()

# The white-box tests of a part reach its private headers through configurator_APart_internal
# only, so that reaching into a part is a visible choice in their CMakeLists.txt. In a static
# build that is the part's library itself. In a shared build, whose libraries export nothing but
# the public interface, it is a static library of the same objects, over what follows ALibrary
# (the internal targets of the parts it builds on, and its private dependencies); a test that
# reaches into a part therefore links internal targets only, and so one copy of each part. The
# private headers of every part may name the rules and the result type of config/detail.
function(configurator_add_internal_target APart ALibrary)
  if(NOT BUILD_SHARED_LIBS)
    add_library(configurator_${APart}_internal INTERFACE)
    target_include_directories(configurator_${APart}_internal INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(configurator_${APart}_internal INTERFACE ${ALibrary} configurator_detail_headers)
    return()
  endif()
  get_target_property(_objects ${ALibrary}_objects CONFIGURATOR_EXTRA_OBJECTS)
  if(NOT _objects)
    set(_objects "")
  endif()
  add_library(configurator_${APart}_internal STATIC $<TARGET_OBJECTS:${ALibrary}_objects> ${_objects})
  set_target_properties(configurator_${APart}_internal PROPERTIES LINKER_LANGUAGE CXX)
  target_include_directories(configurator_${APart}_internal PUBLIC ${CONFIGURATOR_INCLUDE_DIRS}
    ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(configurator_${APart}_internal PUBLIC ${ARGN} configurator_detail_headers)
endfunction()
