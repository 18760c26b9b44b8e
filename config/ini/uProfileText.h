// The profile-file (INI) operations on a file's bytes in memory: read a key, list a section's
// keys, write a key, delete a key, erase a section, make a section stand. They behave like the
// Windows profile functions, so that a file written by either side reads the same on the other:
//
// - section and key names match without regard to ASCII letter case, and blanks (space, tab,
//   vertical tab, form feed) around names and values are not part of them;
// - a value enclosed in one pair of matching double or single quotes reads without them; a value
//   that would not survive that (blanks or a Ctrl-Z at its ends, or enclosing quotes of its own)
//   is written enclosed in double quotes;
// - the lines before the first header are the section without a name, read with a blank name as
//   the Windows functions read them (a later "[]" header is a duplicate of it); a blank section or
//   key name cannot be written;
// - the first of duplicate sections or keys is the one read and written;
// - a change touches only the line of its key, appends a new key after the last key line of its
//   section, or appends a new section at the end of the file; every other line keeps its bytes,
//   its line end and its place, and a file without a line end at its end keeps lacking one.
//
// Nothing here touches a file; the file operations run these under the file's lock.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Configurator::Detail {

namespace ProfileFile {

// A change of a file's bytes, as the pieces that make up the new bytes in order: ranges of the
// old bytes and new text. A change of one line is the unchanged bytes before it, the new line and
// the unchanged bytes behind it, so the new file can be written from them without first being
// copied together.
class TEdit {
public:
  // Appends the old bytes from ABegin to AEnd.
  void Keep(size_t ABegin, size_t AEnd);
  // Appends new bytes.
  void Add(std::string_view AText);
  // Drops the last ACount bytes of what was appended so far.
  void DropLast(size_t ACount);

  // The pieces, as views into AOld (the bytes the edit was made on) and into this object.
  std::vector<std::string_view> Pieces(std::string_view AOld) const;
  // The new bytes.
  std::string Applied(std::string_view AOld) const;
  // Turns ABytes, the old bytes, into the new ones; in place, without a copy of the whole, where
  // the edit is one run of new text between kept bytes, as the change of one line is.
  void ApplyTo(std::string& ABytes) const;
  // Where the old byte at AOld stands in the new bytes; nothing when the edit drops it.
  std::optional<size_t> NewOffset(size_t AOld) const noexcept;

  // The shape of most edits: the old bytes up to HeadEnd, Added new bytes, the old bytes from
  // TailBegin to TailEnd (either run of old bytes may be empty). Nothing for any other shape.
  struct TRun {
    size_t HeadEnd = 0;
    size_t AddedBegin = 0;  // in the new bytes that this object holds
    size_t Added = 0;
    size_t TailBegin = 0;
    size_t TailEnd = 0;
  };
  std::optional<TRun> OneRun() const noexcept;

private:
  struct TPiece {
    bool Added;  // from FAdded, else from the old bytes
    size_t Begin;
    size_t Length;
  };
  std::vector<TPiece> FPieces;
  std::string FAdded;
};

// Why a name or value cannot be written; empty when it can.
std::string SectionNameRefusal(std::string_view ASection);
std::string KeyNameRefusal(std::string_view AKey);
std::string ValueRefusal(std::string_view AValue);

// Names and values must have passed the refusal checks. The change operations return the new
// bytes, or nothing when the bytes stay as they are; their Edit forms return the same as pieces.
namespace Text {
// ASectionStart, when given, tells where the section's first header begins, as the layer's kept
// section starts know it (checked before use: a wrong one makes the scan from the start).
TEdit EditWriteValue(std::string_view AContents, std::string_view ASection, std::string_view AKey,
                     std::string_view AValue, std::optional<size_t> ASectionStart = std::nullopt);
std::optional<TEdit> EditDeleteKey(std::string_view AContents, std::string_view ASection, std::string_view AKey);
std::optional<TEdit> EditEraseSection(std::string_view AContents, std::string_view ASection);
std::optional<TEdit> EditAddSection(std::string_view AContents, std::string_view ASection);

std::optional<std::string> ReadValue(std::string_view AContents, std::string_view ASection, std::string_view AKey);
std::vector<std::string> KeyNames(std::string_view AContents, std::string_view ASection);
bool HoldsKeys(std::string_view AContents, std::string_view ASection);
std::string WriteValue(std::string_view AContents, std::string_view ASection, std::string_view AKey,
                       std::string_view AValue);
std::optional<std::string> DeleteKey(std::string_view AContents, std::string_view ASection, std::string_view AKey);
std::optional<std::string> EraseSection(std::string_view AContents, std::string_view ASection);
// The bytes with the section's header present; nothing when the section holds a key.
std::optional<std::string> AddSection(std::string_view AContents, std::string_view ASection);
}  // namespace Text

}  // namespace ProfileFile

}  // namespace Configurator::Detail
