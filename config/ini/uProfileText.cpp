#include "uProfileText.h"

#include <cstdio>
#include <initializer_list>
#include <unordered_set>
#include <utility>

#include "uProfileLines.h"

namespace Configurator::Detail {

namespace ProfileFile {

namespace {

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
TEdit Inserted(const TLineReader& AReader, size_t APosition, bool AOpenEnd,
               std::initializer_list<std::string_view> ANewLines) {
  const std::string_view LLineEnd = AReader.LineEnd();
  TEdit LEdit;
  LEdit.Keep(0, APosition);
  for (std::string_view LLine : ANewLines) {
    if (AOpenEnd) LEdit.Add(LLineEnd);
    LEdit.Add(LLine);
    if (!AOpenEnd) LEdit.Add(LLineEnd);
  }
  LEdit.Keep(APosition, AReader.Contents().size());
  return LEdit;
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
  std::optional<TEdit> Apply() const {
    if (FRanges.empty()) return std::nullopt;
    const std::string_view LContents = FReader.Contents();
    TEdit LEdit;
    size_t LKept = 0;
    for (const auto& [LBegin, LEnd] : FRanges) {
      LEdit.Keep(LKept, LBegin);
      LKept = LEnd;
    }
    LEdit.Keep(LKept, LContents.size());
    // Adjacent ranges are joined, so a last range that does not begin with the first line has
    // the last line kept just before it; as it was followed by a line, it has a line end, and a
    // CR directly before an LF is always a part of it.
    const size_t LLastBegin = FRanges.back().first;
    if (FRanges.back().second == LContents.size() && FReader.EndsOpen() && LLastBegin > FReader.Start()) {
      const bool LCrLf = LContents[LLastBegin - 1] == '\n' && LLastBegin >= 2 && LContents[LLastBegin - 2] == '\r';
      LEdit.DropLast(LCrLf ? 2 : 1);
    }
    return LEdit;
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

}  // namespace

// ---------------------------------------------------------------------------------------------
// Edits

void TEdit::Keep(size_t ABegin, size_t AEnd) {
  if (AEnd <= ABegin) return;
  if (!FPieces.empty() && !FPieces.back().Added && FPieces.back().Begin + FPieces.back().Length == ABegin)
    FPieces.back().Length += AEnd - ABegin;
  else
    FPieces.push_back({false, ABegin, AEnd - ABegin});
}

void TEdit::Add(std::string_view AText) {
  if (AText.empty()) return;
  if (!FPieces.empty() && FPieces.back().Added && FPieces.back().Begin + FPieces.back().Length == FAdded.size())
    FPieces.back().Length += AText.size();
  else
    FPieces.push_back({true, FAdded.size(), AText.size()});
  FAdded.append(AText);
}

void TEdit::DropLast(size_t ACount) {
  while (ACount > 0 && !FPieces.empty()) {
    TPiece& LLast = FPieces.back();
    const size_t LTaken = ACount < LLast.Length ? ACount : LLast.Length;
    LLast.Length -= LTaken;
    ACount -= LTaken;
    if (LLast.Length == 0) FPieces.pop_back();
  }
}

std::vector<std::string_view> TEdit::Pieces(std::string_view AOld) const {
  std::vector<std::string_view> LPieces;
  LPieces.reserve(FPieces.size());
  for (const TPiece& LPiece : FPieces)
    LPieces.push_back((LPiece.Added ? std::string_view(FAdded) : AOld).substr(LPiece.Begin, LPiece.Length));
  return LPieces;
}

std::optional<TEdit::TRun> TEdit::OneRun() const noexcept {
  TRun LRun;
  size_t LPiece = 0;
  if (LPiece < FPieces.size() && !FPieces[LPiece].Added && FPieces[LPiece].Begin == 0)
    LRun.HeadEnd = FPieces[LPiece++].Length;
  if (LPiece < FPieces.size() && FPieces[LPiece].Added) {
    LRun.AddedBegin = FPieces[LPiece].Begin;
    LRun.Added = FPieces[LPiece++].Length;
  }
  LRun.TailBegin = LRun.TailEnd = LRun.HeadEnd;
  if (LPiece < FPieces.size() && !FPieces[LPiece].Added) {
    LRun.TailBegin = FPieces[LPiece].Begin;
    LRun.TailEnd = FPieces[LPiece].Begin + FPieces[LPiece].Length;
    ++LPiece;
  }
  if (LPiece != FPieces.size() || LRun.TailBegin < LRun.HeadEnd) return std::nullopt;
  return LRun;
}

void TEdit::ApplyTo(std::string& ABytes) const {
  const std::optional<TRun> LRun = OneRun();
  // In place only where the tail runs to the end of the old bytes (or there is none).
  if (LRun && (LRun->TailEnd == ABytes.size() || LRun->TailEnd == LRun->TailBegin)) {
    const size_t LTailBegin = LRun->TailEnd == LRun->TailBegin ? ABytes.size() : LRun->TailBegin;
    ABytes.replace(LRun->HeadEnd, LTailBegin - LRun->HeadEnd,
                   std::string_view(FAdded).substr(LRun->AddedBegin, LRun->Added));
    return;
  }
  ABytes = Applied(ABytes);
}

std::optional<size_t> TEdit::NewOffset(size_t AOld) const noexcept {
  size_t LNew = 0;
  for (const TPiece& LPiece : FPieces) {
    if (!LPiece.Added && AOld >= LPiece.Begin && AOld < LPiece.Begin + LPiece.Length)
      return LNew + (AOld - LPiece.Begin);
    LNew += LPiece.Length;
  }
  return std::nullopt;
}

std::string TEdit::Applied(std::string_view AOld) const {
  size_t LSize = 0;
  for (const TPiece& LPiece : FPieces) LSize += LPiece.Length;
  std::string LResult;
  LResult.reserve(LSize);
  for (std::string_view LPiece : Pieces(AOld)) LResult.append(LPiece);
  return LResult;
}

// ---------------------------------------------------------------------------------------------
// Refusals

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

TEdit EditWriteValue(std::string_view AContents, std::string_view ASection, std::string_view AKey,
                     std::string_view AValue, std::optional<size_t> ASectionStart) {
  TLineReader LReader(AContents);
  TLine LLine;
  const std::string LValue = StoredForm(AValue);
  const std::string_view LKey = Trim(AKey);
  // The header where the hint says it begins, when a line begins there and it is that header;
  // else the scan from the start.
  bool LFound = false;
  if (ASectionStart && *ASectionStart > LReader.Start() && *ASectionStart < AContents.size() &&
      (AContents[*ASectionStart - 1] == '\n' || AContents[*ASectionStart - 1] == '\r')) {
    TLineReader LAt(AContents);
    LAt.SkipTo(*ASectionStart);
    if (LAt.Next(LLine) && LLine.Kind == TLineKind::Header && SameTextIgnoringCase(LLine.Name, Trim(ASection))) {
      LReader = LAt;
      LFound = true;
    }
  }
  if (!LFound && !LReader.FindSection(Trim(ASection), LLine)) {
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
    TEdit LEdit;
    LEdit.Keep(0, LLine.ValueBegin);
    LEdit.Add(LValue);
    LEdit.Keep(LLine.End, AContents.size());
    return LEdit;
  }
  for (LReader = LSection; LReader.Next(LLine) && LLine.Kind != TLineKind::Header;) {
    if (LLine.Kind != TLineKind::Key) continue;
    LAfter = LLine.Next;
    LOpenEnd = LLine.End == LLine.Next;
  }
  return Inserted(LReader, LAfter, LOpenEnd, {std::string(LKey) + "=" + LValue});
}

std::optional<TEdit> EditDeleteKey(std::string_view AContents, std::string_view ASection, std::string_view AKey) {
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

std::optional<TEdit> EditEraseSection(std::string_view AContents, std::string_view ASection) {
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
        LInSection = SameTextIgnoringCase(LLine.Name, LName);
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

std::optional<TEdit> EditAddSection(std::string_view AContents, std::string_view ASection) {
  TLineReader LReader(AContents);
  TLine LLine;
  if (LReader.FindSection(Trim(ASection), LLine)) {
    if (SectionHoldsKey(LReader)) return std::nullopt;
    TEdit LSame;
    LSame.Keep(0, AContents.size());
    return LSame;
  }
  const std::string LHeader = "[" + std::string(Trim(ASection)) + "]";
  return Inserted(LReader, AContents.size(), LReader.EndsOpen(), {LHeader});
}

std::string WriteValue(std::string_view AContents, std::string_view ASection, std::string_view AKey,
                       std::string_view AValue) {
  return EditWriteValue(AContents, ASection, AKey, AValue).Applied(AContents);
}

namespace {

std::optional<std::string> AppliedIfAny(const std::optional<TEdit>& AEdit, std::string_view AContents) {
  if (!AEdit) return std::nullopt;
  return AEdit->Applied(AContents);
}

}  // namespace

std::optional<std::string> DeleteKey(std::string_view AContents, std::string_view ASection, std::string_view AKey) {
  return AppliedIfAny(EditDeleteKey(AContents, ASection, AKey), AContents);
}

std::optional<std::string> EraseSection(std::string_view AContents, std::string_view ASection) {
  return AppliedIfAny(EditEraseSection(AContents, ASection), AContents);
}

std::optional<std::string> AddSection(std::string_view AContents, std::string_view ASection) {
  return AppliedIfAny(EditAddSection(AContents, ASection), AContents);
}

}  // namespace Text

}  // namespace ProfileFile

}  // namespace Configurator::Detail
