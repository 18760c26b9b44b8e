#include "uProfileLines.h"

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Configurator::Detail {

namespace ProfileFile {

namespace {

// The first CR or LF at or behind AFrom, or the end of AText. Lines of INI files are short, so
// a call costs less than even one memchr; SSE2 looks at 16 bytes at a time.
size_t LineEndFrom(std::string_view AText, size_t AFrom) noexcept {
  const char* const LData = AText.data();
#if defined(__SSE2__)
  const __m128i LLf = _mm_set1_epi8('\n');
  const __m128i LCr = _mm_set1_epi8('\r');
  for (; AFrom + 16 <= AText.size(); AFrom += 16) {
    const __m128i LBlock = _mm_loadu_si128(reinterpret_cast<const __m128i*>(LData + AFrom));
    const unsigned LMask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(LBlock, LLf), _mm_cmpeq_epi8(LBlock, LCr))));
    if (LMask != 0) return AFrom + static_cast<size_t>(std::countr_zero(LMask));
  }
#endif
  while (AFrom < AText.size() && LData[AFrom] != '\n' && LData[AFrom] != '\r') ++AFrom;
  return AFrom;
}

}  // namespace

std::string LowerCase(std::string_view AText) {
  std::string LResult(AText);
  for (char& LChar : LResult) LChar = Configurator::Detail::LowerAscii(LChar);
  return LResult;
}

std::string_view Unquote(std::string_view AText) noexcept {
  // The profile functions drop the blanks at a line's ends and then take the value for a C
  // string: a NUL byte of a hand-edited file ends it, and blanks before the NUL stay.
  const size_t LNul = AText.find('\0');
  if (LNul == std::string_view::npos) {
    AText = Trim(AText);
  } else {
    AText = AText.substr(0, LNul);
    while (!AText.empty() && IsBlank(AText.front())) AText.remove_prefix(1);
  }
  if (AText.size() >= 2 && IsQuote(AText.front()) && AText.back() == AText.front())
    AText = AText.substr(1, AText.size() - 2);
  return AText;
}

bool CanNameKey(std::string_view AKey) noexcept {
  return AKey.empty() ||
         (AKey.front() != '[' && AKey.front() != ';' && AKey.find_first_of("=\r\n") == std::string_view::npos);
}

TLineReader::TLineReader(std::string_view AContents) noexcept : FContents(AContents) {
  FStart = AContents.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  FPosition = FStart;
  // The first line end decides the line end of new lines.
  const size_t LEnd = LineEndFrom(AContents, FStart);
  FLineEnd = LEnd == AContents.size() ? std::string_view("\n") : AContents.substr(LEnd, LineEndSize(LEnd));
}

bool TLineReader::Next(TLine& ALine) noexcept {
  FPassedStart = true;
  if (FPosition >= FContents.size()) return false;
  ALine.Begin = FPosition;
  EndLine(ALine, LineEndFrom(FContents, FPosition));
  Classify(ALine);
  return true;
}

bool TLineReader::FindSection(std::string_view AName, TLine& ALine) noexcept {
  // The lines before the first header are the section without name, which begins with an empty
  // header line at the start; a "[]" header further on is a later duplicate of it.
  if (AName.empty() && !FPassedStart) {
    FPassedStart = true;
    ALine = TLine{FStart, FStart, FStart, TLineKind::Header, std::string_view(), 0};
    FPosition = FStart;
    return true;
  }
  FPassedStart = true;
  size_t LAt = FPosition;
  while ((LAt = FContents.find('[', LAt)) != std::string_view::npos) {
    const size_t LBegin = LineBeginBefore(LAt);
    if (LBegin == std::string_view::npos) {
      ++LAt;
      continue;
    }
    ALine.Begin = LBegin;
    EndLine(ALine, LineEndFrom(FContents, LAt));
    Classify(ALine);
    if (ALine.Kind == TLineKind::Header && SameTextIgnoringCase(ALine.Name, AName)) return true;
    LAt = FPosition;
  }
  FPosition = FContents.size();
  return false;
}

bool TLineReader::FindKey(std::string_view AKey, TLine& ALine) noexcept {
  // A line "=value" is the key without name: no character of a name to look for, so every line
  // is classified.
  if (AKey.empty()) {
    while (Next(ALine)) {
      if (ALine.Kind == TLineKind::Header) {
        FPosition = ALine.Begin;
        return false;
      }
      if (ALine.Kind == TLineKind::Key && ALine.Name.empty()) return true;
    }
    return false;
  }
  FPassedStart = true;
  const char* const LData = FContents.data();
  const size_t LSize = FContents.size();
  const size_t LLength = AKey.size();
  const size_t LMiddle = LLength / 2;
  // Or-ing 0x20 maps both cases of a letter to one byte; what else it lets through is checked.
  const char LFirst = static_cast<char>(AKey.front() | 0x20);
  const char LMiddleChar = static_cast<char>(AKey[LMiddle] | 0x20);
  const char LLast = static_cast<char>(AKey.back() | 0x20);
#if defined(__SSE2__)
  const __m128i LCase = _mm_set1_epi8(0x20);
  const __m128i LFirsts = _mm_set1_epi8(LFirst);
  const __m128i LMiddles = _mm_set1_epi8(LMiddleChar);
  const __m128i LLasts = _mm_set1_epi8(LLast);
  const __m128i LBracket = _mm_set1_epi8('[');
  // The candidates among the 16 positions from AAt on.
  auto LBlock = [&](size_t AAt) {
    const __m128i LHeads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(LData + AAt));
    const __m128i LCentres = _mm_loadu_si128(reinterpret_cast<const __m128i*>(LData + AAt + LMiddle));
    const __m128i LTails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(LData + AAt + LLength - 1));
    const __m128i LNames = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(LHeads, LCase), LFirsts),
                                                       _mm_cmpeq_epi8(_mm_or_si128(LCentres, LCase), LMiddles)),
                                         _mm_cmpeq_epi8(_mm_or_si128(LTails, LCase), LLasts));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(LNames, _mm_cmpeq_epi8(LHeads, LBracket))));
  };
#endif
  for (size_t LAt = FPosition; LAt < LSize;) {
    uint32_t LCandidates = 0;
    size_t LWidth = 0;
#if defined(__SSE2__)
    if (LAt + LLength - 1 + 32 <= LSize) {
      LCandidates = LBlock(LAt) | LBlock(LAt + 16) << 16;
      LWidth = 32;
    } else
#endif
    {
      LCandidates = LData[LAt] == '[' ||
                    ((LData[LAt] | 0x20) == LFirst && LAt + LLength <= LSize &&
                     (LData[LAt + LMiddle] | 0x20) == LMiddleChar && (LData[LAt + LLength - 1] | 0x20) == LLast);
      LWidth = 1;
    }
    for (; LCandidates != 0; LCandidates &= LCandidates - 1) {
      const size_t LCandidate = LAt + static_cast<size_t>(std::countr_zero(LCandidates));
      const size_t LBegin = LineBeginBefore(LCandidate);
      if (LBegin == std::string_view::npos) continue;
      if (LData[LCandidate] == '[') {
        TLine LHeader;
        LHeader.Begin = LBegin;
        LHeader.End = LineEndFrom(FContents, LCandidate);
        Classify(LHeader);
        if (LHeader.Kind != TLineKind::Header) continue;
        FPosition = LBegin;
        return false;
      }
      if (LCandidate + LLength > LSize || !SameTextIgnoringCase(FContents.substr(LCandidate, LLength), AKey)) continue;
      const size_t LEquals = FirstNonBlank(LCandidate + LLength);
      if (LEquals == LSize || LData[LEquals] != '=') continue;
      ALine.Begin = LBegin;
      EndLine(ALine, LineEndFrom(FContents, LEquals));
      Classify(ALine);
      return true;
    }
    LAt += LWidth;
  }
  FPosition = LSize;
  return false;
}

void TLineReader::Classify(TLine& ALine) const noexcept {
  ALine.Kind = TLineKind::Other;
  const std::string_view LText = Trim(FContents.substr(ALine.Begin, ALine.End - ALine.Begin));
  if (LText.empty() || LText.front() == ';') return;
  if (LText.front() == '[') {
    // As for the profile functions, the name runs to the line's last "]".
    const size_t LClose = LText.rfind(']');
    if (LClose == std::string_view::npos) return;
    ALine.Kind = TLineKind::Header;
    ALine.Name = Trim(LText.substr(1, LClose - 1));
    return;
  }
  const size_t LEquals = LText.find('=');
  if (LEquals == std::string_view::npos) return;
  // An empty name ("=value") is the key without name.
  const std::string_view LName = Trim(LText.substr(0, LEquals));
  ALine.Kind = TLineKind::Key;
  ALine.Name = LName;
  size_t LValue = static_cast<size_t>(LText.data() - FContents.data()) + LEquals + 1;
  while (LValue < ALine.End && IsBlank(FContents[LValue])) ++LValue;
  ALine.ValueBegin = LValue;
}

}  // namespace ProfileFile

}  // namespace Configurator::Detail
