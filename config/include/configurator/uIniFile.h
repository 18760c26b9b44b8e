/// @file
/// The errors of the INI back-end under the name of the header that first held them, kept for
/// programs that include it; uIniErrors.h declares them.
#pragma once

#include "uIniErrors.h"
