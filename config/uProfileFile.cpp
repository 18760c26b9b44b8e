#include "uProfileFile.h"

#include <cerrno>
#include <cstdio>
#include <functional>
#include <unordered_set>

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

// A value as it is written, so that it reads back unchanged.
std::string StoredForm(std::string_view AValue) {
  const bool LNeedsQuotes =
      !AValue.empty() && (IsBlank(AValue.front()) || IsBlank(AValue.back()) ||
                          (AValue.size() >= 2 && IsQuote(AValue.front()) && AValue.back() == AValue.front()));
  if (!LNeedsQuotes) return std::string(AValue);
  std::string LForm;
  LForm.reserve(AValue.size() + 2);
  LForm += '"';
  LForm += AValue;
  LForm += '"';
  return LForm;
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

// A file's bytes cut into classified lines. A line ends at CR LF, at a lone CR or at a lone LF;
// a UTF-8 byte order mark at the start belongs to no line and so always stays.
class TParsedText {
public:
  explicit TParsedText(std::string_view AContents) : FContents(AContents) {
    size_t LPosition = AContents.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    FStart = LPosition;
    while (LPosition < AContents.size()) {
      TLine LLine;
      LLine.Begin = LPosition;
      while (LPosition < AContents.size() && AContents[LPosition] != '\r' && AContents[LPosition] != '\n') ++LPosition;
      LLine.End = LPosition;
      if (LPosition < AContents.size()) {
        if (AContents[LPosition] == '\r' && LPosition + 1 < AContents.size() && AContents[LPosition + 1] == '\n')
          LPosition += 2;
        else
          ++LPosition;
        // The first line end decides the line end of new lines.
        if (FLineEnd.empty()) FLineEnd = AContents.substr(LLine.End, LPosition - LLine.End);
      }
      LLine.Next = LPosition;
      Classify(LLine);
      FLines.push_back(LLine);
    }
    if (FLineEnd.empty()) FLineEnd = "\n";
  }

  const std::vector<TLine>& Lines() const noexcept { return FLines; }
  std::string_view LineEnd() const noexcept { return FLineEnd; }

  // Index of the first header of ASection, or the number of lines.
  size_t FindSection(std::string_view ASection, size_t AFrom = 0) const noexcept {
    const std::string_view LName = Trim(ASection);
    size_t LIndex = AFrom;
    for (; LIndex < FLines.size(); ++LIndex)
      if (FLines[LIndex].Kind == TLineKind::Header && SameName(FLines[LIndex].Name, LName)) break;
    return LIndex;
  }

  // Index of the line after the last line of the section whose header is at AHeader.
  size_t SectionEnd(size_t AHeader) const noexcept {
    size_t LIndex = AHeader + 1;
    while (LIndex < FLines.size() && FLines[LIndex].Kind != TLineKind::Header) ++LIndex;
    return LIndex;
  }

  // Index of the first line of key AKey in the section at AHeader, or the number of lines.
  size_t FindKey(size_t AHeader, std::string_view AKey) const noexcept {
    const std::string_view LName = Trim(AKey);
    const size_t LEnd = SectionEnd(AHeader);
    for (size_t LIndex = AHeader + 1; LIndex < LEnd; ++LIndex)
      if (FLines[LIndex].Kind == TLineKind::Key && SameName(FLines[LIndex].Name, LName)) return LIndex;
    return FLines.size();
  }

  std::string_view Value(const TLine& ALine) const noexcept {
    return Unquote(FContents.substr(ALine.ValueBegin, ALine.End - ALine.ValueBegin));
  }

  // The bytes with ANewLines inserted behind line AAfter (before the first line when there are
  // no lines). Behind a last line without a line end the new lines go without one at their end
  // too, so the file keeps its shape.
  std::string InsertAfter(size_t AAfter, const std::vector<std::string>& ANewLines) const {
    std::string LResult;
    size_t LPosition = FLines.empty() ? FContents.size() : FLines[AAfter].Next;
    const bool LOpenEnd = !FLines.empty() && FLines[AAfter].End == FLines[AAfter].Next;
    LResult.append(FContents.substr(0, LPosition));
    for (const std::string& LLine : ANewLines) {
      if (LOpenEnd) LResult.append(FLineEnd);
      LResult.append(LLine);
      if (!LOpenEnd) LResult.append(FLineEnd);
    }
    LResult.append(FContents.substr(LPosition));
    return LResult;
  }

  // The bytes without the lines marked in ARemove. When the last line, which has no line end,
  // goes, the line that becomes last loses its line end, so the file keeps its shape.
  std::string Without(const std::vector<bool>& ARemove) const {
    std::string LResult(FContents.substr(0, FStart));
    if (FLines.empty()) return LResult;
    size_t LLastKept = FLines.size();
    for (size_t LIndex = 0; LIndex < FLines.size(); ++LIndex) {
      if (ARemove[LIndex]) continue;
      LResult.append(FContents.substr(FLines[LIndex].Begin, FLines[LIndex].Next - FLines[LIndex].Begin));
      LLastKept = LIndex;
    }
    const TLine& LLast = FLines.back();
    if (ARemove.back() && LLast.End == LLast.Next && LLastKept < FLines.size())
      LResult.resize(LResult.size() - (FLines[LLastKept].Next - FLines[LLastKept].End));
    return LResult;
  }

  std::string_view Contents() const noexcept { return FContents; }

private:
  void Classify(TLine& ALine) const {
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
  std::vector<TLine> FLines;
  std::string_view FLineEnd;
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

// The file's current bytes under a shared lock; nothing when it cannot be read.
std::optional<std::string> ReadContents(const std::string& AFileName) {
  TFileLock LLock;
  if (LLock.Lock(AFileName, TFileLock::TMode::Shared, false) != 0) return std::nullopt;
  std::string LContents;
  if (LLock.ReadAll(LContents) != 0) return std::nullopt;
  return LContents;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Refusals

std::string SectionNameRefusal(std::string_view ASection) {
  std::string LRefusal = LineRefusal("the section name", ASection);
  if (LRefusal.empty() && ASection.find(']') != std::string_view::npos)
    LRefusal = "the section name " + Shown(ASection) + " contains \"]\"";
  return LRefusal;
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
  const TParsedText LText(AContents);
  const size_t LHeader = LText.FindSection(ASection);
  if (LHeader == LText.Lines().size()) return std::nullopt;
  const size_t LKey = LText.FindKey(LHeader, AKey);
  if (LKey == LText.Lines().size()) return std::nullopt;
  return std::string(LText.Value(LText.Lines()[LKey]));
}

std::vector<std::string> KeyNames(std::string_view AContents, std::string_view ASection) {
  const TParsedText LText(AContents);
  std::vector<std::string> LNames;
  const size_t LHeader = LText.FindSection(ASection);
  if (LHeader == LText.Lines().size()) return LNames;
  const size_t LEnd = LText.SectionEnd(LHeader);
  std::unordered_set<std::string> LSeen;
  for (size_t LIndex = LHeader + 1; LIndex < LEnd; ++LIndex) {
    const TLine& LLine = LText.Lines()[LIndex];
    if (LLine.Kind == TLineKind::Key && LSeen.insert(LowerCase(LLine.Name)).second) LNames.emplace_back(LLine.Name);
  }
  return LNames;
}

std::string WriteValue(std::string_view AContents, std::string_view ASection, std::string_view AKey,
                       std::string_view AValue) {
  const TParsedText LText(AContents);
  const std::vector<TLine>& LLines = LText.Lines();
  const std::string LValue = StoredForm(AValue);
  const size_t LHeader = LText.FindSection(ASection);
  if (LHeader == LLines.size()) {
    const std::vector<std::string> LNew = {"[" + std::string(Trim(ASection)) + "]",
                                           std::string(Trim(AKey)) + "=" + LValue};
    return LText.InsertAfter(LLines.empty() ? 0 : LLines.size() - 1, LNew);
  }
  const size_t LKey = LText.FindKey(LHeader, AKey);
  if (LKey < LLines.size()) {
    // The key's line keeps everything up to its value: indentation, spelling, blanks, line end.
    std::string LResult(AContents.substr(0, LLines[LKey].ValueBegin));
    LResult += LValue;
    LResult.append(AContents.substr(LLines[LKey].End));
    return LResult;
  }
  size_t LLastKey = LHeader;
  const size_t LEnd = LText.SectionEnd(LHeader);
  for (size_t LIndex = LHeader + 1; LIndex < LEnd; ++LIndex)
    if (LLines[LIndex].Kind == TLineKind::Key) LLastKey = LIndex;
  return LText.InsertAfter(LLastKey, {std::string(Trim(AKey)) + "=" + LValue});
}

std::optional<std::string> DeleteKey(std::string_view AContents, std::string_view ASection, std::string_view AKey) {
  const TParsedText LText(AContents);
  const std::vector<TLine>& LLines = LText.Lines();
  const size_t LHeader = LText.FindSection(ASection);
  if (LHeader == LLines.size()) return std::nullopt;
  // Every line of the key goes, so that no duplicate of it comes to light afterwards.
  std::vector<bool> LRemove(LLines.size(), false);
  bool LAny = false;
  const std::string_view LName = Trim(AKey);
  const size_t LEnd = LText.SectionEnd(LHeader);
  for (size_t LIndex = LHeader + 1; LIndex < LEnd; ++LIndex)
    if (LLines[LIndex].Kind == TLineKind::Key && SameName(LLines[LIndex].Name, LName)) LRemove[LIndex] = LAny = true;
  if (!LAny) return std::nullopt;
  return LText.Without(LRemove);
}

std::optional<std::string> EraseSection(std::string_view AContents, std::string_view ASection) {
  const TParsedText LText(AContents);
  const std::vector<TLine>& LLines = LText.Lines();
  std::vector<bool> LRemove(LLines.size(), false);
  bool LAny = false;
  // Duplicates go too, or the next one would take the erased section's place. A section's part
  // runs from its header to its last key line: comments and blank lines behind that as likely
  // introduce the next section, so they stay.
  for (size_t LHeader = LText.FindSection(ASection); LHeader < LLines.size();) {
    const size_t LEnd = LText.SectionEnd(LHeader);
    size_t LLastKey = LHeader;
    for (size_t LIndex = LHeader + 1; LIndex < LEnd; ++LIndex)
      if (LLines[LIndex].Kind == TLineKind::Key) LLastKey = LIndex;
    for (size_t LIndex = LHeader; LIndex <= LLastKey; ++LIndex) LRemove[LIndex] = true;
    LAny = true;
    LHeader = LText.FindSection(ASection, LEnd);
  }
  if (!LAny) return std::nullopt;
  return LText.Without(LRemove);
}

std::optional<std::string> AddSection(std::string_view AContents, std::string_view ASection) {
  const TParsedText LText(AContents);
  const std::vector<TLine>& LLines = LText.Lines();
  const size_t LHeader = LText.FindSection(ASection);
  if (LHeader < LLines.size()) {
    const size_t LEnd = LText.SectionEnd(LHeader);
    for (size_t LIndex = LHeader + 1; LIndex < LEnd; ++LIndex)
      if (LLines[LIndex].Kind == TLineKind::Key) return std::nullopt;
    return std::string(AContents);
  }
  return LText.InsertAfter(LLines.empty() ? 0 : LLines.size() - 1, {"[" + std::string(Trim(ASection)) + "]"});
}

}  // namespace Text

// ---------------------------------------------------------------------------------------------
// Operations on files

std::string ReadString(std::string_view ASection, std::string_view AKey, std::string_view ADefault,
                       const std::string& AFileName) {
  const std::optional<std::string> LContents = ReadContents(AFileName);
  if (!LContents) return std::string(ADefault);
  std::optional<std::string> LValue = Text::ReadValue(*LContents, ASection, AKey);
  return LValue ? std::move(*LValue) : std::string(ADefault);
}

std::vector<std::string> ReadKeyNames(std::string_view ASection, const std::string& AFileName) {
  const std::optional<std::string> LContents = ReadContents(AFileName);
  if (!LContents) return {};
  return Text::KeyNames(*LContents, ASection);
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
