# Warning flags shared by every target of the project; linked privately so that consumers of the
# installed package do not inherit them.
add_library(configurator_warnings INTERFACE)
target_compile_options(configurator_warnings INTERFACE -Wall -Wextra -Wpedantic
  $<$<BOOL:${CONFIGURATOR_WERROR}>:-Werror>)
