/// @file
/// The errors of the XML back-end: a text or file that is not well-formed XML, and every other
/// failure of its document. Included by uXMLConfigurator.h.
#pragma once

#include "uBaseConfigurator.h"

/// A text or file that is not well-formed XML (or nested more than 256 levels deep). The message
/// is the parser's reason, CR LF, "Line: " and the line number, CR LF, and the first 40
/// characters of the failing line. Raised unwrapped by the store's creation, where CR LF and the
/// file's full path follow (FileName() gives the path), and by IndentXMLText.
CONFIGURATOR_DECLARE_ERROR(EDOMParseError, EBaseError);

namespace Configurator {

/// Every other failure of the XML document: an invalid element name, an element whose text is
/// asked for while it holds other nodes, a file that cannot be read or written
/// (`Could not read the file "<path>": <reason>`, and likewise for writing), whose path
/// FileName() gives.
CONFIGURATOR_DECLARE_ERROR(EDOMException, EBaseError);

}  // namespace Configurator

/// The document's error, also by its name without the namespace.
using Configurator::EDOMException;
