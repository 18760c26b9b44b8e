// Writing the configuration file. Internal to the XML back-end.
#pragma once

#include <string>
#include <string_view>

#include "uResult.h"

namespace Configurator::Detail {

struct TFileIdentity;

// Replaces the file AFileName atomically and durably by AXMLText (UTF-8): in UTF-16
// (little-endian, with a byte order mark) when the text's declaration names a Unicode encoding,
// otherwise as it stands. A failure leaves the file as it was and gives the system's code, with
// `Could not write the file "<path>": ` and the system's description as its reason.
// AWritten, when given, receives the identity of the file just written (not valid when the write
// failed or the file cannot be looked at); ATemporaryName the temporary file that was renamed over
// it (empty when the file was rewritten in place).
TResult WriteXMLFile(const std::string& AFileName, std::string_view AXMLText, TFileIdentity* AWritten = nullptr,
                     std::string* ATemporaryName = nullptr);

}  // namespace Configurator::Detail
