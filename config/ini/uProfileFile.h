// The profile-file (INI) operations on the file itself, beneath the INI file accessor: read a
// key, list a section's keys, write a key, delete a key, erase a section, flush. Each runs the
// operation of the same name on the file's bytes (uProfileText.h) and takes its behaviour from
// there.
//
// Every change runs under an exclusive advisory lock on the file (a read that reads the file
// takes a shared one) and replaces the file atomically and durably, so a change is on disk when
// it returns and concurrent writers in other processes lose nothing.
//
// The layer keeps the bytes that it last read or wrote of each file (of the last few files, in
// uProfileCache.h), and asks the file's watch whether the file may have changed since; only then
// is it read again. A read that the watch answers "unchanged" takes the kept bytes without opening
// or locking the file. So every operation still sees the file as it is at that moment, changes by
// other programs included, without reading it each time. A change writes the new file from the
// unchanged bytes before the changed line, the new line and the unchanged bytes behind it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "uProfileText.h"
#include "uResult.h"

namespace Configurator::Detail {

namespace ProfileFile {

// Every operation reports through the shared result (uResult.h). A change refuses a name or
// value that the format cannot hold before the file is touched (a refusal), and gives the native
// error code of a failed file access. A read gives what it read, or the native error code of a
// file that is there but could not be read; a missing file is no failure: it reads like an empty
// one. Nothing here raises the back-end's errors: the back-end turns the results into them.

// The key's value, or ADefault when the file, the section or the key is missing.
TResultOf<std::string> ReadString(std::string_view ASection, std::string_view AKey, std::string_view ADefault,
                                  const std::string& AFileName);
// The names of the section's keys in file order, each once; empty when the section is missing.
TResultOf<std::vector<std::string>> ReadKeyNames(std::string_view ASection, const std::string& AFileName);
// True when the section holds a key, that is when ReadKeyNames would list one.
TResultOf<bool> SectionHoldsKeys(std::string_view ASection, const std::string& AFileName);
// Sets the key, creating the file, the section and the key as needed.
TResult WriteString(std::string_view ASection, std::string_view AKey, std::string_view AValue,
                    const std::string& AFileName);
// Removes the key's lines from the section; the header stays, also when no key is left.
TResult DeleteKey(std::string_view ASection, std::string_view AKey, const std::string& AFileName);
// Removes the section and each of its duplicates: the header, the key lines and what stands
// between them; comments and blank lines behind the last key line stay.
TResult EraseSection(std::string_view ASection, const std::string& AFileName);
// Leaves the section present: when it holds no key, its header is made to stand in the file in
// one change (what writing a key and deleting it again would leave); when it holds a key,
// nothing is written.
TResult AddSection(std::string_view ASection, const std::string& AFileName);

// The key's value, or nothing when the file, the section or the key is missing.
TResultOf<std::optional<std::string>> ReadValue(std::string_view ASection, std::string_view AKey,
                                                const std::string& AFileName);
// Runs ARead on the file's current bytes (empty for a missing file), as every read does: from
// what the layer keeps while the file cannot have changed, else under a shared lock.
template <typename TValue>
TResultOf<TValue> ReadBytes(const std::string& AFileName, const std::function<TValue(std::string_view)>& ARead);
// Runs one change of the file under its exclusive lock, as every change does: AChange gets the
// current bytes and returns the new ones, or nothing when the file is to stay as it is. The names
// and values must have passed the refusal checks.
TResult Rewrite(const std::string& AFileName, bool ACreate,
                const std::function<std::optional<std::string>(std::string_view)>& AChange);

// Every change is already on disk when it returns, so there is nothing left to write.
TResult Flush(const std::string& AFileName) noexcept;

// What a failed file access with the native error code AErrorCode comes from, as the messages
// of the back-end tell it: the system's description, except for a lock that another process
// held for longer than a change may wait. The texts of a failed change and of a failed read:
//   Unable to write to <file>: <reason>
//   Cannot open file "<file>". <reason>
std::string ChangeFailureText(const std::string& AFileName, int AErrorCode);
std::string ReadFailureText(const std::string& AFileName, int AErrorCode);

}  // namespace ProfileFile

}  // namespace Configurator::Detail
