/// @file
/// The errors of the INI back-end, each about the store's file, whose full path FileName() gives.
#pragma once

#include <string>

#include "uBaseConfigurator.h"

/// A write to the INI file failed, or a name or value was refused because the INI format cannot
/// hold it; the message is "Unable to write to ", the file's path, ": " and what happened.
CONFIGURATOR_DECLARE_ERROR(EIniFileException, EBaseError);
/// The configuration file could not be created; the message is the classic text of the I/O error,
/// then ": ", the file's path, ": " and the system's description of the error.
CONFIGURATOR_DECLARE_ERROR(EInOutError, EBaseError);
/// The configuration file could not be opened or read. The message is
/// `Cannot open file "<path>". <reason>`, with the file's path and the system's description of
/// the error.
CONFIGURATOR_DECLARE_ERROR(EFOpenError, EBaseError);

namespace Configurator {

/// The classic message of a run-time I/O error number: "File not found" for 2, ..., and
/// `I/O error <number>` for a number without a message of its own.
CONFIGURATOR_INI_API std::string InOutErrorText(int AErrorNumber);

}  // namespace Configurator

using Configurator::InOutErrorText;
