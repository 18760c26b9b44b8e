# Warning flags shared by every target of the project; linked privately so that consumers of the
# installed package do not inherit them.
add_library(configurator_warnings INTERFACE)
target_compile_options(configurator_warnings INTERFACE -Wall -Wextra -Wpedantic
  $<$<BOOL:${CONFIGURATOR_WERROR}>:-Werror>
  # GCC 12 reports std::string appends as overlapping copies at -O2 and above (its bug 105329).
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)
