// The XML layer's own error codes, beside the system's and the platform layer's (from 0x10100):
// what the document and its parser report through TResult where no system call failed. The
// result's Reason holds the whole message; the back-end raises EDOMParseError for a document
// that is not well-formed and EDOMException for everything else. Internal to the XML back-end.
#pragma once

#include "uResult.h"

namespace Configurator::Detail::XMLResults {

// The text is not well-formed XML, or has a shape that the parser is not let read.
constexpr int Malformed = 0x10200;
// A name that is no XML element name.
constexpr int InvalidName = 0x10201;
// The text of an element is asked for or set while it holds other nodes than texts.
constexpr int NotSingleText = 0x10202;
// A name or text longer, or an element nested deeper, than the file can read back.
constexpr int BeyondLimit = 0x10203;
// A document that would hold more distinct names than its reader reads.
constexpr int TooManyNames = 0x10204;

// True for the codes above, which no system gives.
constexpr bool IsOwnCode(int ACode) noexcept {
  return ACode >= Malformed && ACode <= TooManyNames;
}

}  // namespace Configurator::Detail::XMLResults
