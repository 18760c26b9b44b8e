// The path texts: a comma-separated text of section names, quoted where a name needs it, and the
// list it stands for.
#include "uBaseConfigurator.h"
#include "uTextRules.h"

namespace {

constexpr char Quote = '"';

// Blanks separate path elements; blank names are empty or hold nothing but codes 0 to 32.
using Configurator::Detail::IsBlankText;
using Configurator::Detail::IsPathBlank;

}  // namespace

// Blanks end an unquoted name just as the delimiter does, and blanks around a delimiter are
// dropped. With ',' the text a, "b c",,d gives a, then b c, then an empty name, then d. An empty
// or blank text gives an empty list.
TSectionList Configurator::SectionPathToList(std::string_view APath, char ADelimiter) {
  TSectionList LList;
  size_t LPos = 0;
  const size_t LEnd = APath.size();
  auto SkipBlanks = [&] {
    while (LPos < LEnd && IsPathBlank(APath[LPos])) ++LPos;
  };
  SkipBlanks();
  while (LPos < LEnd) {
    std::string LElement;
    if (APath[LPos] == Quote) {
      ++LPos;
      while (LPos < LEnd) {
        if (APath[LPos] == Quote) {
          // Two quotes inside a quoted name stand for one. A name whose closing quote is absent
          // runs to the end of the text.
          if (LPos + 1 < LEnd && APath[LPos + 1] == Quote) {
            LElement += Quote;
            LPos += 2;
            continue;
          }
          ++LPos;  // the closing quote
          break;
        }
        LElement += APath[LPos++];
      }
    } else {
      const size_t LStart = LPos;
      while (LPos < LEnd && !IsPathBlank(APath[LPos]) && APath[LPos] != ADelimiter) ++LPos;
      LElement.assign(APath.substr(LStart, LPos - LStart));
    }
    LList.push_back(std::move(LElement));
    SkipBlanks();
    if (LPos < LEnd && APath[LPos] == ADelimiter) {
      // The loop ends after a closing delimiter, so the empty name behind it is added here: "a,"
      // gives a and an empty name.
      if (LPos + 1 == LEnd) LList.emplace_back();
      ++LPos;
      SkipBlanks();
    }
  }
  return LList;
}

std::string Configurator::ListToSectionPath(const TSectionList& AList) {
  // Joined plainly, one empty name would give an empty text, which parses back as no names at all.
  if (AList.size() == 1 && AList.front().empty()) return "\"\"";
  std::string LText;
  for (size_t LIndex = 0; LIndex < AList.size(); ++LIndex) {
    if (LIndex > 0) LText += ',';
    const std::string& LElement = AList[LIndex];
    bool LNeedsQuotes = false;
    for (char LChar : LElement)
      if (IsPathBlank(LChar) || LChar == Quote || LChar == ',') {
        LNeedsQuotes = true;
        break;
      }
    if (!LNeedsQuotes) {
      LText += LElement;
      continue;
    }
    LText += Quote;
    for (char LChar : LElement) {
      if (LChar == Quote) LText += Quote;
      LText += LChar;
    }
    LText += Quote;
  }
  return LText;
}
