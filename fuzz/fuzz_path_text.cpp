// Path texts: parsing arbitrary text never fails, and writing any list and parsing it again gives
// the list back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "uBaseConfigurator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::string LText(reinterpret_cast<const char*>(AData), ASize);
  for (char LDelimiter : {',', ';', ' ', '"'}) (void)SectionPathToList(LText, LDelimiter);

  // The same bytes as a list: elements separated by the byte 0xFE.
  TSectionList LList(1);
  for (char LChar : LText) {
    if (static_cast<unsigned char>(LChar) == 0xFE)
      LList.emplace_back();
    else
      LList.back() += LChar;
  }
  if (ASize == 0) LList.clear();
  if (SectionPathToList(ListToSectionPath(LList), ',') != LList) std::abort();
  return 0;
}
