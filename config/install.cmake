# Installs the library targets with an exported package, so that a consumer project can say
# find_package(Configurator) and link Configurator::xml or Configurator::ini.
include(CMakePackageConfigHelpers)

set(_configurator_targets configurator_core)
foreach(_target configurator_ini configurator_xml)
  if(TARGET ${_target})
    list(APPEND _configurator_targets ${_target})
  endif()
endforeach()

install(TARGETS ${_configurator_targets} EXPORT ConfiguratorTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/configurator)
install(FILES ${CONFIGURATOR_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/configurator)

if(TARGET configurator_xml)
  set(CONFIGURATOR_NEEDS_LIBXML2 ON)
else()
  set(CONFIGURATOR_NEEDS_LIBXML2 OFF)
endif()
set(_configurator_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Configurator)
install(EXPORT ConfiguratorTargets NAMESPACE Configurator:: DESTINATION ${_configurator_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ConfiguratorConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/ConfiguratorConfig.cmake INSTALL_DESTINATION ${_configurator_cmake_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ConfiguratorConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ConfiguratorConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/ConfiguratorConfigVersion.cmake DESTINATION ${_configurator_cmake_dir})
