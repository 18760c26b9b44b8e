# The INI storage back-end, its file accessor and the profile-file layer beneath it: the line
# scanner, the operations on a file's bytes, and the locked operations on the file.
configurator_add_library(configurator_ini ini uINIConfigurator.cpp uIniFile.cpp uProfileLines.cpp uProfileText.cpp
  uProfileFile.cpp)
target_link_libraries(configurator_ini PUBLIC configurator_core)
# The uProfile*.h headers are internal: no public header includes them.
list(APPEND CONFIGURATOR_PUBLIC_HEADERS uINIConfigurator.h uIniFile.h)
