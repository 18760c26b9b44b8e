// The line scanner of the profile-file layer: how a file's bytes divide into lines, and what each
// line is (a section header, a key line, or anything else) as the Windows profile functions see it.
//
// A line ends at CR LF, at a lone CR or at a lone LF. A header is a line that begins (after
// blanks) with "[" and holds a "]"; its name runs to the last "]". A key line is any other line
// that holds "=" and does not begin with ";"; a line "=value" is the key without name. The lines
// before the first header are the section without name. Names and values go without the blanks
// at their ends, and a value ends at a NUL byte (blanks before it stay). The last four are how
// the profile functions read hand-edited files; the library itself writes none of these shapes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "uTextRules.h"

namespace Configurator::Detail {

namespace ProfileFile {

// Space, tab, vertical tab and form feed: what stands around names and values without being a
// part of them.
inline bool IsBlank(char AChar) noexcept {
  return AChar == ' ' || AChar == '\t' || AChar == '\v' || AChar == '\f';
}

inline std::string_view Trim(std::string_view AText) noexcept {
  while (!AText.empty() && IsBlank(AText.front())) AText.remove_prefix(1);
  while (!AText.empty() && IsBlank(AText.back())) AText.remove_suffix(1);
  return AText;
}

inline bool IsQuote(char AChar) noexcept {
  return AChar == '"' || AChar == '\'';
}

// Names match without regard to ASCII letter case.
using Configurator::Detail::SameTextIgnoringCase;
// The name in the one letter case under which names compare equal.
std::string LowerCase(std::string_view AText);

// A stored value as it reads: without blanks at its ends and without one pair of enclosing
// quotes. A NUL byte ends it, and the blanks before the NUL are kept.
std::string_view Unquote(std::string_view AText) noexcept;

// False for a (trimmed) key name that no key line can have: one that holds "=" or a line break,
// or begins like a header or a comment. The empty name is that of the lines "=value".
bool CanNameKey(std::string_view AKey) noexcept;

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
// UTF-8 byte order mark at the start belongs to no line and so always stays. A copy of a reader
// goes on from where the reader stood.
class TLineReader {
public:
  explicit TLineReader(std::string_view AContents) noexcept;

  // The next line, or false behind the last one.
  bool Next(TLine& ALine) noexcept;

  // Reads on to the first header of the section AName (trimmed); false when there is none. Only
  // a "[" that begins a line (after blanks) can begin a header, so only such lines are classified.
  // The section without name begins at the start, with an empty header line there, when the
  // reader has not moved yet; a "[]" header is a later duplicate of it.
  bool FindSection(std::string_view AName, TLine& ALine) noexcept;

  // Reads on through the current section to the next line of the key AKey (trimmed, and such
  // that CanNameKey allows it), and gives it classified; false when the section ends first, with
  // the reader at the header that ends it. Such a line begins with the key's name, and a header
  // with "[": only a "[" and the positions that hold the name's first, middle and last character
  // at the right distances are looked at more closely, which passes most lines untouched.
  bool FindKey(std::string_view AKey, TLine& ALine) noexcept;

  std::string_view Value(const TLine& ALine) const noexcept {
    return Unquote(FContents.substr(ALine.ValueBegin, ALine.End - ALine.ValueBegin));
  }

  // Goes on from ALineBegin, the first byte of a line behind the start, as if every line before
  // it had been read.
  void SkipTo(size_t ALineBegin) noexcept {
    FPosition = ALineBegin;
    FPassedStart = true;
  }

  std::string_view Contents() const noexcept { return FContents; }
  // First byte of the first line.
  size_t Start() const noexcept { return FStart; }
  // The line end of new lines: the first line's, or LF in a file without any.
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

  void Classify(TLine& ALine) const noexcept;

  std::string_view FContents;
  size_t FStart = 0;
  size_t FPosition = 0;
  std::string_view FLineEnd;
  // Set once the reader moved: the section without name can only be found from the start.
  bool FPassedStart = false;
};

}  // namespace ProfileFile

}  // namespace Configurator::Detail
