# Installs the library targets with an exported package, so that a consumer project can say
# find_package(Configurator COMPONENTS xml) and link Configurator::xml, or use the pkg-config
# file of a library (configurator-core, configurator-ini, configurator-xml).
include(CMakePackageConfigHelpers)

# The components this build holds, core first: each back-end needs it.
set(CONFIGURATOR_COMPONENTS core)
foreach(_component ini xml)
  if(TARGET configurator_${_component})
    list(APPEND CONFIGURATOR_COMPONENTS ${_component})
  endif()
endforeach()

list(TRANSFORM CONFIGURATOR_PUBLIC_HEADERS PREPEND ${CONFIGURATOR_INCLUDE_DIR}/configurator/)
install(FILES ${CONFIGURATOR_PUBLIC_HEADERS}
  ${CONFIGURATOR_GENERATED_INCLUDE_DIR}/configurator/uConfiguratorVersion.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/configurator)

# The licence, where the package's other documents go; the CMake and pkg-config packages name it.
set(CONFIGURATOR_LICENSE MIT)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/configurator)

# A static back-end over libxml2 needs libxml2 in its consumer's link; a shared one brings it.
get_target_property(_configurator_type configurator_core TYPE)
if(TARGET configurator_xml AND _configurator_type STREQUAL "STATIC_LIBRARY")
  set(CONFIGURATOR_NEEDS_LIBXML2 ON)
else()
  set(CONFIGURATOR_NEEDS_LIBXML2 OFF)
endif()

# One targets file per component, so that a consumer loads only the components it asks for.
set(_configurator_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Configurator)
foreach(_component IN LISTS CONFIGURATOR_COMPONENTS)
  string(SUBSTRING ${_component} 0 1 _first)
  string(SUBSTRING ${_component} 1 -1 _rest)
  string(TOUPPER ${_first} _first)
  set(_set Configurator${_first}${_rest}Targets)
  install(TARGETS configurator_${_component} EXPORT ${_set}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(EXPORT ${_set} NAMESPACE Configurator:: DESTINATION ${_configurator_cmake_dir})
endforeach()

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ConfiguratorConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/ConfiguratorConfig.cmake INSTALL_DESTINATION ${_configurator_cmake_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ConfiguratorConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ConfiguratorConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/ConfiguratorConfigVersion.cmake DESTINATION ${_configurator_cmake_dir})

# The pkg-config files find the prefix from their own place, so that the installed tree may be
# moved (or installed with --prefix) and still be found.
set(_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE ${_pc_dir})
  set(CONFIGURATOR_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH _up /root/${_pc_dir} /root)
  string(REGEX REPLACE "/$" "" _up "${_up}")
  set(CONFIGURATOR_PC_PREFIX "\${pcfiledir}/${_up}")
endif()
foreach(_dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE ${CMAKE_INSTALL_${_dir}})
    set(CONFIGURATOR_PC_${_dir} ${CMAKE_INSTALL_${_dir}})
  else()
    set(CONFIGURATOR_PC_${_dir} "\${prefix}/${CMAKE_INSTALL_${_dir}}")
  endif()
endforeach()
if(_configurator_type STREQUAL "STATIC_LIBRARY")
  set(CONFIGURATOR_PC_CFLAGS " -DCONFIGURATOR_STATIC")
else()
  set(CONFIGURATOR_PC_CFLAGS "")
endif()
set(_pc_core_description "Configuration store: the core and its number text forms")
set(_pc_ini_description "Configuration store: the INI file back-end")
set(_pc_xml_description "Configuration store: the XML file back-end")
foreach(_component IN LISTS CONFIGURATOR_COMPONENTS)
  set(CONFIGURATOR_PC_NAME configurator-${_component})
  set(CONFIGURATOR_PC_DESCRIPTION ${_pc_${_component}_description})
  set(CONFIGURATOR_PC_LIBRARY configurator_${_component})
  if(_component STREQUAL "core")
    set(CONFIGURATOR_PC_REQUIRES "")
  else()
    set(CONFIGURATOR_PC_REQUIRES "configurator-core = ${PROJECT_VERSION}")
  endif()
  # libxml2 is private to the back-end: a static consumer links it (pkg-config --static).
  if(_component STREQUAL "xml")
    set(CONFIGURATOR_PC_REQUIRES_PRIVATE "libxml-2.0")
  else()
    set(CONFIGURATOR_PC_REQUIRES_PRIVATE "")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/configurator.pc.in
    ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/configurator-${_component}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/configurator-${_component}.pc DESTINATION ${_pc_dir})
endforeach()
