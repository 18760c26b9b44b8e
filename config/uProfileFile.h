// The profile-file (INI) operations beneath the INI file accessor: read a key, list a section's
// keys, write a key, delete a key, erase a section, flush. They behave like the Windows profile
// functions, so that a file written by either side reads the same on the other:
//
// - section and key names match without regard to ASCII letter case, and blanks (space, tab,
//   vertical tab, form feed) around names and values are not part of them;
// - a value enclosed in one pair of matching double or single quotes reads without them; a value
//   that would not survive that (blanks or a Ctrl-Z at its ends, or enclosing quotes of its own)
//   is written enclosed in double quotes;
// - a section without a name is none: the Windows functions never read a "[]" header, so such a
//   name reads as missing and cannot be written;
// - the first of duplicate sections or keys is the one read and written;
// - a change touches only the line of its key, appends a new key after the last key line of its
//   section, or appends a new section at the end of the file; every other line keeps its bytes,
//   its line end and its place, and a file without a line end at its end keeps lacking one.
//
// Every operation reads the file afresh. Every change runs under an exclusive advisory lock on
// the file (reads take a shared one) and replaces the file atomically and durably, so a change
// is on disk when it returns and concurrent writers in other processes lose nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ProfileFile {

// Outcome of a change. A name or value that the format cannot hold is refused before the file
// is touched; a failed file access gives the native error code.
struct TProfileResult {
  int ErrorCode = 0;
  std::string Refusal;
  bool Succeeded() const noexcept { return ErrorCode == 0 && Refusal.empty(); }
};

// Outcome of a read: what was read, or the native error code of a file that is there but could
// not be read. A missing file is no failure: it reads like an empty one.
template <typename TValue>
struct TProfileRead {
  TValue Value{};
  int ErrorCode = 0;
  bool Succeeded() const noexcept { return ErrorCode == 0; }
};

// The key's value, or ADefault when the file, the section or the key is missing.
TProfileRead<std::string> ReadString(std::string_view ASection, std::string_view AKey, std::string_view ADefault,
                                     const std::string& AFileName);
// The names of the section's keys in file order, each once; empty when the section is missing.
TProfileRead<std::vector<std::string>> ReadKeyNames(std::string_view ASection, const std::string& AFileName);
// True when the section holds a key, that is when ReadKeyNames would list one.
TProfileRead<bool> SectionHoldsKeys(std::string_view ASection, const std::string& AFileName);
// Sets the key, creating the file, the section and the key as needed.
TProfileResult WriteString(std::string_view ASection, std::string_view AKey, std::string_view AValue,
                           const std::string& AFileName);
// Removes the key's lines from the section; the header stays, also when no key is left.
TProfileResult DeleteKey(std::string_view ASection, std::string_view AKey, const std::string& AFileName);
// Removes the section and each of its duplicates: the header, the key lines and what stands
// between them; comments and blank lines behind the last key line stay.
TProfileResult EraseSection(std::string_view ASection, const std::string& AFileName);
// Leaves the section present: when it holds no key, its header is made to stand in the file in
// one change (what writing a key and deleting it again would leave); when it holds a key,
// nothing is written.
TProfileResult AddSection(std::string_view ASection, const std::string& AFileName);
// Every change is already on disk when it returns, so there is nothing left to write.
TProfileResult Flush(const std::string& AFileName) noexcept;

// What a failed file access with the native error code AErrorCode comes from, as the messages
// of the back-end tell it: the system's description, except for a lock that another process
// held for longer than a change may wait. The texts of a failed change and of a failed read:
//   Unable to write to <file>: <reason>
//   Cannot open file "<file>". <reason>
std::string ChangeFailureText(const std::string& AFileName, int AErrorCode);
std::string ReadFailureText(const std::string& AFileName, int AErrorCode);

// Why a name or value cannot be written; empty when it can.
std::string SectionNameRefusal(std::string_view ASection);
std::string KeyNameRefusal(std::string_view AKey);
std::string ValueRefusal(std::string_view AValue);

// The same operations on a file's bytes in memory; the file operations run them under the lock.
// Names and values must have passed the refusal checks. The change operations return the new
// bytes, or nothing when the bytes stay as they are.
namespace Text {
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
