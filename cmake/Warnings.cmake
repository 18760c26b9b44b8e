# Warning flags shared by every target of the project; linked privately so that consumers of the
# installed package do not inherit them.
add_library(configurator_warnings INTERFACE)
target_compile_options(configurator_warnings INTERFACE -Wall -Wextra -Wpedantic
  $<$<BOOL:${CONFIGURATOR_WERROR}>:-Werror>
  # GCC 12 reports std::string appends as overlapping copies at -O2 and above (its bug 105329).
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)

# Stricter warnings for the library's own sources only (config/ adds them to every target it
# makes): implicit conversions that may change a value or its sign, names that hide others, and
# C casts. The tests and the demonstration keep the common set; the errors follow
# CONFIGURATOR_WERROR like the rest (CONFIGURATOR_STRICT_WARNINGS turns them on).
set(CONFIGURATOR_STRICT_WARNING_FLAGS -Wconversion -Wsign-conversion -Wshadow -Wold-style-cast)
