# The INI storage back-end, its file accessor and the profile-file layer beneath it.
configurator_add_library(configurator_ini ini uINIConfigurator.cpp uIniFile.cpp uProfileFile.cpp uFileLock.cpp)
target_link_libraries(configurator_ini PUBLIC configurator_core)
# uProfileFile.h and uFileLock.h are internal: no public header includes them.
list(APPEND CONFIGURATOR_PUBLIC_HEADERS uINIConfigurator.h uIniFile.h)
