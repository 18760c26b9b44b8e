/*
 * Picks the bytes to save by the encoding that the text's own declaration names, replaces the file
 * with them, and only after success records the identity from those same bytes.
 */
#include "uXMLFile.h"

#include "uFileIdentity.h"
#include "uPlatform.h"
#include "uXMLCodec.h"
#include "uXMLNames.h"

namespace Configurator::Detail {

TResult WriteXMLFile(const std::string& AFileName, std::string_view AXMLText, TFileIdentity* AWritten,
                     std::string* ATemporaryName) {
  if (AWritten) *AWritten = TFileIdentity();
  std::string LUtf16;
  if (IsUnicodeEncodingName(FindDeclarationEncoding(AXMLText).Value)) LUtf16 = XMLCodec::Utf8ToUtf16LE(AXMLText);
  // LUtf16 stays empty when nothing was converted, and the UTF-8 text is then written untouched.
  const std::string_view LBytes = LUtf16.empty() ? AXMLText : std::string_view(LUtf16);
  if (const int LError = Platform::ReplaceFile(AFileName, LBytes, ATemporaryName).Code; LError != 0)
    return TResult::Failure(LError,
                            "Could not write the file \"" + AFileName + "\": " + Platform::ErrorDescription(LError));
  if (AWritten) *AWritten = FileIdentity::OfWrittenFile(AFileName, LBytes);
  return TResult::Success();
}

}  // namespace Configurator::Detail
