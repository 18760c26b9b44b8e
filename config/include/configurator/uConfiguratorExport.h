/// @file
/// What each library of the package makes visible to its users. The libraries are built with
/// hidden visibility, so only what these macros mark is exported from a shared library; a static
/// build defines CONFIGURATOR_STATIC (the package's targets and pkg-config files pass it on), and
/// the macros then add nothing.
#pragma once

/// @def CONFIGURATOR_EXPORTED
/// What a library's own build marks its exported declarations with.

/// @def CONFIGURATOR_IMPORTED
/// What a user of a shared library sees its exported declarations marked with.

/// @def CONFIGURATOR_EXCEPTION_API
/// Marks the error classes, whose type information must be one across libraries and programs.

/// @def CONFIGURATOR_CORE_API
/// Marks what the core library (configurator_core) exports.

/// @def CONFIGURATOR_INI_API
/// Marks what the INI back-end's library (configurator_ini) exports.

/// @def CONFIGURATOR_XML_API
/// Marks what the XML back-end's library (configurator_xml) exports.

// Every installed header comes through here: a program built for an older standard learns the
// minimum first, before the errors that std::string_view and the like would give it.
#if defined(_MSVC_LANG)
#if _MSVC_LANG < 201703L
#error "Configurator needs C++17 or later: compile with -std=c++17 (MSVC: /std:c++17) or newer"
#endif
#elif __cplusplus < 201703L
#error "Configurator needs C++17 or later: compile with -std=c++17 (MSVC: /std:c++17) or newer"
#endif

#if defined(_WIN32) || defined(__CYGWIN__)
#define CONFIGURATOR_EXPORTED __declspec(dllexport)
#define CONFIGURATOR_IMPORTED __declspec(dllimport)
// An exception type is matched by name across DLLs: nothing to mark.
#define CONFIGURATOR_EXCEPTION_API
#else
#define CONFIGURATOR_EXPORTED __attribute__((visibility("default")))
#define CONFIGURATOR_IMPORTED __attribute__((visibility("default")))
// A type that is thrown or caught across a library boundary keeps its type information visible
// in every library and program that emits it, static builds included, so that a catch matches.
#define CONFIGURATOR_EXCEPTION_API __attribute__((visibility("default")))
#endif

#if defined(CONFIGURATOR_STATIC)
#define CONFIGURATOR_CORE_API
#define CONFIGURATOR_INI_API
#define CONFIGURATOR_XML_API
#else
// CMake defines <target>_EXPORTS while it compiles the sources of a shared library.
#if defined(configurator_core_EXPORTS)
#define CONFIGURATOR_CORE_API CONFIGURATOR_EXPORTED
#else
#define CONFIGURATOR_CORE_API CONFIGURATOR_IMPORTED
#endif
#if defined(configurator_ini_EXPORTS)
#define CONFIGURATOR_INI_API CONFIGURATOR_EXPORTED
#else
#define CONFIGURATOR_INI_API CONFIGURATOR_IMPORTED
#endif
#if defined(configurator_xml_EXPORTS)
#define CONFIGURATOR_XML_API CONFIGURATOR_EXPORTED
#else
#define CONFIGURATOR_XML_API CONFIGURATOR_IMPORTED
#endif
#endif
