#include "uProfileFile.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <unordered_set>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "uFileLock.h"
#include "uPlatform.h"

namespace ProfileFile {

namespace {

bool IsBlank(char AChar) noexcept {
  return AChar == ' ' || AChar == '\t' || AChar == '\v' || AChar == '\f';
}

std::string_view Trim(std::string_view AText) noexcept {
  while (!AText.empty() && IsBlank(AText.front())) AText.remove_prefix(1);
  while (!AText.empty() && IsBlank(AText.back())) AText.remove_suffix(1);
  return AText;
}

char LowerAscii(char AChar) noexcept {
  return AChar >= 'A' && AChar <= 'Z' ? static_cast<char>(AChar + 32) : AChar;
}

bool SameName(std::string_view ALeft, std::string_view ARight) noexcept {
  if (ALeft.size() != ARight.size()) return false;
  for (size_t LIndex = 0; LIndex < ALeft.size(); ++LIndex)
    if (LowerAscii(ALeft[LIndex]) != LowerAscii(ARight[LIndex])) return false;
  return true;
}

std::string LowerCase(std::string_view AText) {
  std::string LResult(AText);
  for (char& LChar : LResult) LChar = LowerAscii(LChar);
  return LResult;
}

bool IsQuote(char AChar) noexcept {
  return AChar == '"' || AChar == '\'';
}

// A stored value as it reads: without blanks at its ends and without one pair of enclosing quotes.
std::string_view Unquote(std::string_view AText) noexcept {
  AText = Trim(AText);
  if (AText.size() >= 2 && IsQuote(AText.front()) && AText.back() == AText.front())
    AText = AText.substr(1, AText.size() - 2);
  return AText;
}

// True for what the Windows profile functions drop from the ends of an unquoted value: blanks,
// and the Ctrl-Z that once marked the end of a text file.
bool IsLostAtAnEnd(char AChar) noexcept {
  return IsBlank(AChar) || AChar == '\x1A';
}

// A value as it is written, so that it reads back unchanged, here and on Windows.
std::string StoredForm(std::string_view AValue) {
  const bool LNeedsQuotes =
      !AValue.empty() && (IsLostAtAnEnd(AValue.front()) || IsLostAtAnEnd(AValue.back()) ||
                          (AValue.size() >= 2 && IsQuote(AValue.front()) && AValue.back() == AValue.front()));
  if (!LNeedsQuotes) return std::string(AValue);
  std::string LForm;
  LForm.reserve(AValue.size() + 2);
  LForm += '"';
  LForm += AValue;
  LForm += '"';
  return LForm;
}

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

// False for a (trimmed) key name that no key line can have: one that is empty, holds "=" or a
// line break, or begins like a header or a comment.
bool CanNameKey(std::string_view AKey) noexcept {
  return !AKey.empty() && AKey.front() != '[' && AKey.front() != ';' &&
         AKey.find_first_of("=\r\n") == std::string_view::npos;
}

enum class TLineKind { Other, Header, Key };

struct TLine {
  size_t Begin = 0;  // first byte of the line
  size_t End = 0;    // first byte of its line end (or of the next line when it has none)
  size_t Next = 0;   // first byte of the next line
  TLineKind Kind = TLineKind::Other;
  std::string_view Name;  // section of a header, key of a key line; trimmed
  size_t ValueBegin = 0;  // key lines: first byte after "=" and the blanks behind it
};

// Walks a file's bytes line by line. Nothing is kept, so a search stops where it finds what it
// looks for and costs no memory, and the searches classify only the lines that can matter. A
// line ends at CR LF, at a lone CR or at a lone LF; a UTF-8 byte order mark at the start belongs
// to no line and so always stays.
class TLineReader {
public:
  explicit TLineReader(std::string_view AContents) noexcept : FContents(AContents) {
    FStart = AContents.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    FPosition = FStart;
    // The first line end decides the line end of new lines.
    const size_t LEnd = LineEndFrom(AContents, FStart);
    FLineEnd = LEnd == AContents.size() ? std::string_view("\n") : AContents.substr(LEnd, LineEndSize(LEnd));
  }

  // The next line, or false behind the last one.
  bool Next(TLine& ALine) noexcept {
    if (FPosition >= FContents.size()) return false;
    ALine.Begin = FPosition;
    EndLine(ALine, LineEndFrom(FContents, FPosition));
    Classify(ALine);
    return true;
  }

  // Reads on to the first header of the section AName (trimmed); false when there is none. Only
  // a "[" that begins a line (after blanks) can begin a header, so only such lines are classified.
  // A "[]" header names no section: the Windows functions never read what follows it.
  bool FindSection(std::string_view AName, TLine& ALine) noexcept {
    size_t LAt = AName.empty() ? FContents.size() : FPosition;
    while ((LAt = FContents.find('[', LAt)) != std::string_view::npos) {
      const size_t LBegin = LineBeginBefore(LAt);
      if (LBegin == std::string_view::npos) {
        ++LAt;
        continue;
      }
      ALine.Begin = LBegin;
      EndLine(ALine, LineEndFrom(FContents, LAt));
      Classify(ALine);
      if (ALine.Kind == TLineKind::Header && SameName(ALine.Name, AName)) return true;
      LAt = FPosition;
    }
    FPosition = FContents.size();
    return false;
  }

  // Reads on through the current section to the next line of the key AKey (trimmed, and such
  // that CanNameKey allows it), and gives it classified; false when the section ends first, with
  // the reader at the header that ends it. Such a line begins with the key's name, and a header
  // with "[": only a "[" and the positions that hold the name's first, middle and last character
  // at the right distances are looked at more closely, which passes most lines untouched.
  bool FindKey(std::string_view AKey, TLine& ALine) noexcept {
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
      const __m128i LNames = _mm_and_si128(
          _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(LHeads, LCase), LFirsts),
                        _mm_cmpeq_epi8(_mm_or_si128(LCentres, LCase), LMiddles)),
          _mm_cmpeq_epi8(_mm_or_si128(LTails, LCase), LLasts));
      return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(LNames, _mm_cmpeq_epi8(LHeads, LBracket))));
    };
#endif
    for (size_t LAt = FPosition; LAt < LSize;) {
      uint32_t LCandidates;
      size_t LWidth;
#if defined(__SSE2__)
      if (LAt + LLength - 1 + 32 <= LSize) {
        LCandidates = LBlock(LAt) | LBlock(LAt + 16) << 16;
        LWidth = 32;
      } else
#endif
      {
        LCandidates = LData[LAt] == '[' || ((LData[LAt] | 0x20) == LFirst && LAt + LLength <= LSize &&
                                            (LData[LAt + LMiddle] | 0x20) == LMiddleChar &&
                                            (LData[LAt + LLength - 1] | 0x20) == LLast);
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
        if (LCandidate + LLength > LSize || !SameName(FContents.substr(LCandidate, LLength), AKey)) continue;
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

  std::string_view Value(const TLine& ALine) const noexcept {
    return Unquote(FContents.substr(ALine.ValueBegin, ALine.End - ALine.ValueBegin));
  }

  std::string_view Contents() const noexcept { return FContents; }
  // First byte of the first line.
  size_t Start() const noexcept { return FStart; }
  std::string_view LineEnd() const noexcept { return FLineEnd; }
  // True when the file's last line has no line end.
  bool EndsOpen() const noexcept {
    return FContents.size() > FStart && FContents.back() != '\n' && FContents.back() != '\r';
  }

private:
  size_t LineEndSize(size_t AEnd) const noexcept {
    return FContents[AEnd] == '\r' && AEnd + 1 < FContents.size() && FContents[AEnd + 1] == '\n' ? 2 : 1;
  }

  // The beginning of the line in which only blanks stand before AAt, or npos when something else
  // does. Looks no further back than FPosition, which begins a line.
  size_t LineBeginBefore(size_t AAt) const noexcept {
    while (AAt > FPosition && IsBlank(FContents[AAt - 1])) --AAt;
    return AAt == FPosition || FContents[AAt - 1] == '\n' || FContents[AAt - 1] == '\r' ? AAt : std::string_view::npos;
  }

  size_t FirstNonBlank(size_t AFrom) const noexcept {
    while (AFrom < FContents.size() && IsBlank(FContents[AFrom])) ++AFrom;
    return AFrom;
  }

  // Ends ALine, whose beginning is set, at AEnd (its line end or the end of the bytes), and moves
  // the reader on to the line behind it.
  void EndLine(TLine& ALine, size_t AEnd) noexcept {
    ALine.End = AEnd;
    FPosition = AEnd + (AEnd < FContents.size() ? LineEndSize(AEnd) : 0);
    ALine.Next = FPosition;
  }

  void Classify(TLine& ALine) const noexcept {
    ALine.Kind = TLineKind::Other;
    const std::string_view LText = Trim(FContents.substr(ALine.Begin, ALine.End - ALine.Begin));
    if (LText.empty() || LText.front() == ';') return;
    if (LText.front() == '[') {
      const size_t LClose = LText.find(']');
      if (LClose == std::string_view::npos) return;
      ALine.Kind = TLineKind::Header;
      ALine.Name = Trim(LText.substr(1, LClose - 1));
      return;
    }
    const size_t LEquals = LText.find('=');
    if (LEquals == std::string_view::npos) return;
    const std::string_view LName = Trim(LText.substr(0, LEquals));
    if (LName.empty()) return;
    ALine.Kind = TLineKind::Key;
    ALine.Name = LName;
    size_t LValue = static_cast<size_t>(LText.data() - FContents.data()) + LEquals + 1;
    while (LValue < ALine.End && IsBlank(FContents[LValue])) ++LValue;
    ALine.ValueBegin = LValue;
  }

  std::string_view FContents;
  size_t FStart = 0;
  size_t FPosition = 0;
  std::string_view FLineEnd;
};

// Reads through the section whose header AReader has just given; true at its first key line.
bool SectionHoldsKey(TLineReader& AReader) noexcept {
  TLine LLine;
  while (AReader.Next(LLine) && LLine.Kind != TLineKind::Header)
    if (LLine.Kind == TLineKind::Key) return true;
  return false;
}

// The bytes with ANewLines inserted at APosition, which begins a line or is the end. AOpenEnd
// tells that the line before APosition is the last one and has no line end: the new lines then
// go without one at their end too, so the file keeps its shape.
std::string Inserted(const TLineReader& AReader, size_t APosition, bool AOpenEnd,
                     std::initializer_list<std::string_view> ANewLines) {
  const std::string_view LContents = AReader.Contents();
  const std::string_view LLineEnd = AReader.LineEnd();
  size_t LSize = LContents.size();
  for (std::string_view LLine : ANewLines) LSize += LLine.size() + LLineEnd.size();
  std::string LResult;
  LResult.reserve(LSize);
  LResult.append(LContents.substr(0, APosition));
  for (std::string_view LLine : ANewLines) {
    if (AOpenEnd) LResult.append(LLineEnd);
    LResult.append(LLine);
    if (!AOpenEnd) LResult.append(LLineEnd);
  }
  LResult.append(LContents.substr(APosition));
  return LResult;
}

// Whole lines to take out of a file's bytes, collected in file order.
class TRemoval {
public:
  explicit TRemoval(const TLineReader& AReader) noexcept : FReader(AReader) {}

  // The lines from the one that begins at ABegin to the one that ends (line end included) at AEnd.
  void Add(size_t ABegin, size_t AEnd) {
    if (!FRanges.empty() && FRanges.back().second == ABegin)
      FRanges.back().second = AEnd;
    else
      FRanges.emplace_back(ABegin, AEnd);
  }

  // The bytes without the lines, or nothing when there are none. When the last line, which has
  // no line end, goes, the line that becomes last loses its line end, so the file keeps its shape.
  std::optional<std::string> Apply() const {
    if (FRanges.empty()) return std::nullopt;
    const std::string_view LContents = FReader.Contents();
    size_t LRemoved = 0;
    for (const auto& [LBegin, LEnd] : FRanges) LRemoved += LEnd - LBegin;
    std::string LResult;
    LResult.reserve(LContents.size() - LRemoved);
    size_t LKept = 0;
    for (const auto& [LBegin, LEnd] : FRanges) {
      LResult.append(LContents.substr(LKept, LBegin - LKept));
      LKept = LEnd;
    }
    LResult.append(LContents.substr(LKept));
    // Adjacent ranges are joined, so a last range that does not begin with the first line has
    // the last line kept just before it; as it was followed by a line, it has a line end, and a
    // CR directly before an LF is always a part of it.
    const size_t LLastBegin = FRanges.back().first;
    if (FRanges.back().second == LContents.size() && FReader.EndsOpen() && LLastBegin > FReader.Start()) {
      const bool LCrLf = LContents[LLastBegin - 1] == '\n' && LLastBegin >= 2 && LContents[LLastBegin - 2] == '\r';
      LResult.resize(LResult.size() - (LCrLf ? 2 : 1));
    }
    return LResult;
  }

private:
  const TLineReader& FReader;
  std::vector<std::pair<size_t, size_t>> FRanges;
};

// A name or value as a message shows it: control characters escaped, a long text shortened.
std::string Shown(std::string_view AText) {
  constexpr size_t MaxShown = 60;
  std::string LShown = "\"";
  for (size_t LIndex = 0; LIndex < AText.size() && LIndex < MaxShown; ++LIndex) {
    const unsigned char LChar = static_cast<unsigned char>(AText[LIndex]);
    switch (LChar) {
      case '\r':
        LShown += "\\r";
        break;
      case '\n':
        LShown += "\\n";
        break;
      case '\t':
        LShown += "\\t";
        break;
      case '\0':
        LShown += "\\0";
        break;
      default:
        if (LChar < 32 || LChar == 127) {
          char LCode[8];
          std::snprintf(LCode, sizeof LCode, "\\x%02X", LChar);
          LShown += LCode;
        } else {
          LShown += static_cast<char>(LChar);
        }
    }
  }
  LShown += AText.size() > MaxShown ? "\"..." : "\"";
  return LShown;
}

// The refusals that every line of the file shares: a line break would split the line, and a NUL
// byte ends the text for the platform's own profile functions.
std::string LineRefusal(std::string_view AWhat, std::string_view AText) {
  if (AText.find_first_of("\r\n") != std::string_view::npos)
    return std::string(AWhat) + " " + Shown(AText) + " contains a line break";
  if (AText.find('\0') != std::string_view::npos)
    return std::string(AWhat) + " " + Shown(AText) + " contains a NUL character";
  return {};
}

// Runs one change of the file under its exclusive lock: AEdit gets the current bytes and returns
// the new ones, or nothing when the file is to stay as it is.
TProfileResult Change(const std::string& AFileName, bool ACreate,
                      const std::function<std::optional<std::string>(std::string_view)>& AEdit) {
  TProfileResult LResult;
  TFileLock LLock;
  LResult.ErrorCode = LLock.Lock(AFileName, TFileLock::TMode::Exclusive, ACreate);
  // Nothing to delete from a file that is not there.
  if (LResult.ErrorCode == ENOENT && !ACreate) LResult.ErrorCode = 0;
  if (LResult.ErrorCode != 0 || !LLock.Locked()) return LResult;
  std::string LContents;
  // A file that cannot be read must not be overwritten: its content would be lost.
  LResult.ErrorCode = LLock.ReadAll(LContents);
  if (LResult.ErrorCode != 0) return LResult;
  const std::optional<std::string> LNew = AEdit(LContents);
  if (LNew) LResult.ErrorCode = Platform::ReplaceFile(AFileName, *LNew);
  return LResult;
}

// The file's current bytes under a shared lock; empty when there is no file. Any other failure
// is the caller's to report: taken for an empty file, it would hand out defaults that a program
// might then store over what the file holds.
TProfileRead<std::string> ReadContents(const std::string& AFileName) {
  TProfileRead<std::string> LResult;
  TFileLock LLock;
  LResult.ErrorCode = LLock.Lock(AFileName, TFileLock::TMode::Shared, false);
  if (LResult.ErrorCode == 0) LResult.ErrorCode = LLock.ReadAll(LResult.Value);
  if (LResult.ErrorCode == ENOENT) LResult.ErrorCode = 0;
  if (LResult.ErrorCode != 0) LResult.Value.clear();
  return LResult;
}

// The reason part of the failure texts.
std::string FailureReason(int AErrorCode, bool ASentence) {
  // The lock waits are bounded and end in ETIMEDOUT; the system's text for it speaks of networks.
  if (AErrorCode == ETIMEDOUT)
    return ASentence ? "The file is locked by another process" : "the file is locked by another process";
  return Platform::ErrorDescription(AErrorCode);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Failure texts and refusals

std::string ChangeFailureText(const std::string& AFileName, int AErrorCode) {
  return "Unable to write to " + AFileName + ": " + FailureReason(AErrorCode, false);
}

std::string ReadFailureText(const std::string& AFileName, int AErrorCode) {
  return "Cannot open file \"" + AFileName + "\". " + FailureReason(AErrorCode, true);
}

std::string SectionNameRefusal(std::string_view ASection) {
  std::string LRefusal = LineRefusal("the section name", ASection);
  if (!LRefusal.empty()) return LRefusal;
  if (ASection.find(']') != std::string_view::npos) return "the section name " + Shown(ASection) + " contains \"]\"";
  // "[]" would be written, and read by nobody.
  if (Trim(ASection).empty()) return "the section name " + Shown(ASection) + " is blank";
  return {};
}

std::string KeyNameRefusal(std::string_view AKey) {
  std::string LRefusal = LineRefusal("the key name", AKey);
  if (!LRefusal.empty()) return LRefusal;
  const std::string_view LName = Trim(AKey);
  if (AKey.find('=') != std::string_view::npos) return "the key name " + Shown(AKey) + " contains \"=\"";
  if (LName.empty()) return "the key name " + Shown(AKey) + " is blank";
  // Such a line would read as a section header or as a comment.
  if (LName.front() == '[') return "the key name " + Shown(AKey) + " begins with \"[\"";
  if (LName.front() == ';') return "the key name " + Shown(AKey) + " begins with \";\"";
  return {};
}

std::string ValueRefusal(std::string_view AValue) {
  return LineRefusal("the value", AValue);
}

// ---------------------------------------------------------------------------------------------
// Operations on bytes

namespace Text {

std::optional<std::string> ReadValue(std::string_view AContents, std::string_view ASection, std::string_view AKey) {
  const std::string_view LKey = Trim(AKey);
  if (!CanNameKey(LKey)) return std::nullopt;
  TLineReader LReader(AContents);
  TLine LLine;
  if (!LReader.FindSection(Trim(ASection), LLine) || !LReader.FindKey(LKey, LLine)) return std::nullopt;
  return std::string(LReader.Value(LLine));
}

std::vector<std::string> KeyNames(std::string_view AContents, std::string_view ASection) {
  TLineReader LReader(AContents);
  TLine LLine;
  std::vector<std::string> LNames;
  if (!LReader.FindSection(Trim(ASection), LLine)) return LNames;
  std::unordered_set<std::string> LSeen;
  while (LReader.Next(LLine) && LLine.Kind != TLineKind::Header)
    if (LLine.Kind == TLineKind::Key && LSeen.insert(LowerCase(LLine.Name)).second) LNames.emplace_back(LLine.Name);
  return LNames;
}

bool HoldsKeys(std::string_view AContents, std::string_view ASection) {
  TLineReader LReader(AContents);
  TLine LLine;
  return LReader.FindSection(Trim(ASection), LLine) && SectionHoldsKey(LReader);
}

std::string WriteValue(std::string_view AContents, std::string_view ASection, std::string_view AKey,
                       std::string_view AValue) {
  TLineReader LReader(AContents);
  TLine LLine;
  const std::string LValue = StoredForm(AValue);
  const std::string_view LKey = Trim(AKey);
  if (!LReader.FindSection(Trim(ASection), LLine)) {
    const std::string LHeader = "[" + std::string(Trim(ASection)) + "]";
    const std::string LKeyLine = std::string(LKey) + "=" + LValue;
    return Inserted(LReader, AContents.size(), LReader.EndsOpen(), {LHeader, LKeyLine});
  }
  // A new key goes behind the last key line of the section, or behind its header.
  size_t LAfter = LLine.Next;
  bool LOpenEnd = LLine.End == LLine.Next;
  const TLineReader LSection = LReader;
  if (CanNameKey(LKey) && LReader.FindKey(LKey, LLine)) {
    // The key's line keeps everything up to its value: indentation, spelling, blanks, line end.
    std::string LResult;
    LResult.reserve(AContents.size() - (LLine.End - LLine.ValueBegin) + LValue.size());
    LResult.append(AContents.substr(0, LLine.ValueBegin));
    LResult += LValue;
    LResult.append(AContents.substr(LLine.End));
    return LResult;
  }
  for (LReader = LSection; LReader.Next(LLine) && LLine.Kind != TLineKind::Header;) {
    if (LLine.Kind != TLineKind::Key) continue;
    LAfter = LLine.Next;
    LOpenEnd = LLine.End == LLine.Next;
  }
  return Inserted(LReader, LAfter, LOpenEnd, {std::string(LKey) + "=" + LValue});
}

std::optional<std::string> DeleteKey(std::string_view AContents, std::string_view ASection, std::string_view AKey) {
  TLineReader LReader(AContents);
  TLine LLine;
  if (!LReader.FindSection(Trim(ASection), LLine)) return std::nullopt;
  // Every line of the key goes, so that no duplicate of it comes to light afterwards.
  TRemoval LRemoval(LReader);
  const std::string_view LKey = Trim(AKey);
  if (!CanNameKey(LKey)) return std::nullopt;
  while (LReader.FindKey(LKey, LLine)) LRemoval.Add(LLine.Begin, LLine.Next);
  return LRemoval.Apply();
}

std::optional<std::string> EraseSection(std::string_view AContents, std::string_view ASection) {
  TLineReader LReader(AContents);
  TLine LLine;
  TRemoval LRemoval(LReader);
  const std::string_view LName = Trim(ASection);
  // Duplicates go too, or the next one would take the erased section's place. A section's part
  // runs from its header to its last key line: comments and blank lines behind that as likely
  // introduce the next section, so they stay.
  bool LInSection = LReader.FindSection(LName, LLine);
  while (LInSection) {
    const size_t LBegin = LLine.Begin;
    size_t LEnd = LLine.Next;
    LInSection = false;
    while (LReader.Next(LLine)) {
      if (LLine.Kind == TLineKind::Header) {
        LInSection = SameName(LLine.Name, LName);
        if (LInSection) break;
        // Another section: read on to the next header of this one.
        LInSection = LReader.FindSection(LName, LLine);
        break;
      }
      if (LLine.Kind == TLineKind::Key) LEnd = LLine.Next;
    }
    LRemoval.Add(LBegin, LEnd);
  }
  return LRemoval.Apply();
}

std::optional<std::string> AddSection(std::string_view AContents, std::string_view ASection) {
  TLineReader LReader(AContents);
  TLine LLine;
  if (LReader.FindSection(Trim(ASection), LLine)) {
    if (SectionHoldsKey(LReader)) return std::nullopt;
    return std::string(AContents);
  }
  const std::string LHeader = "[" + std::string(Trim(ASection)) + "]";
  return Inserted(LReader, AContents.size(), LReader.EndsOpen(), {LHeader});
}

}  // namespace Text

// ---------------------------------------------------------------------------------------------
// Operations on files

TProfileRead<std::string> ReadString(std::string_view ASection, std::string_view AKey, std::string_view ADefault,
                                     const std::string& AFileName) {
  const TProfileRead<std::string> LContents = ReadContents(AFileName);
  if (!LContents.Succeeded()) return {{}, LContents.ErrorCode};
  std::optional<std::string> LValue = Text::ReadValue(LContents.Value, ASection, AKey);
  return {LValue ? std::move(*LValue) : std::string(ADefault), 0};
}

TProfileRead<std::vector<std::string>> ReadKeyNames(std::string_view ASection, const std::string& AFileName) {
  const TProfileRead<std::string> LContents = ReadContents(AFileName);
  if (!LContents.Succeeded()) return {{}, LContents.ErrorCode};
  return {Text::KeyNames(LContents.Value, ASection), 0};
}

TProfileRead<bool> SectionHoldsKeys(std::string_view ASection, const std::string& AFileName) {
  const TProfileRead<std::string> LContents = ReadContents(AFileName);
  if (!LContents.Succeeded()) return {false, LContents.ErrorCode};
  return {Text::HoldsKeys(LContents.Value, ASection), 0};
}

TProfileResult WriteString(std::string_view ASection, std::string_view AKey, std::string_view AValue,
                           const std::string& AFileName) {
  TProfileResult LResult;
  LResult.Refusal = SectionNameRefusal(ASection);
  if (LResult.Refusal.empty()) LResult.Refusal = KeyNameRefusal(AKey);
  if (LResult.Refusal.empty()) LResult.Refusal = ValueRefusal(AValue);
  if (!LResult.Refusal.empty()) return LResult;
  // Even a write that leaves the bytes as they are replaces the file, so that a file that may
  // not be written reports it on every write.
  return Change(AFileName, true, [&](std::string_view AContents) -> std::optional<std::string> {
    return Text::WriteValue(AContents, ASection, AKey, AValue);
  });
}

TProfileResult DeleteKey(std::string_view ASection, std::string_view AKey, const std::string& AFileName) {
  return Change(AFileName, false,
                [&](std::string_view AContents) { return Text::DeleteKey(AContents, ASection, AKey); });
}

TProfileResult EraseSection(std::string_view ASection, const std::string& AFileName) {
  return Change(AFileName, false, [&](std::string_view AContents) { return Text::EraseSection(AContents, ASection); });
}

TProfileResult AddSection(std::string_view ASection, const std::string& AFileName) {
  TProfileResult LResult;
  LResult.Refusal = SectionNameRefusal(ASection);
  if (!LResult.Refusal.empty()) return LResult;
  return Change(AFileName, true, [&](std::string_view AContents) { return Text::AddSection(AContents, ASection); });
}

TProfileResult Flush(const std::string&) noexcept {
  return {};
}

}  // namespace ProfileFile
