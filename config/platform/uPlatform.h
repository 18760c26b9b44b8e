// Operating-system services that the store and its back-ends need. One implementation per
// platform, chosen by the build; every operation that can fail reports its outcome as a TResult
// whose Code is the native error code (errno on POSIX) or one of the layer's own codes below, so
// that each back-end can raise the error that it defines.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "uResult.h"

// windows.h names its ReplaceFile macro after the A or W function; the layer's own is meant here.
#ifdef ReplaceFile
#undef ReplaceFile
#endif

namespace Configurator::Detail {

namespace Platform {

// The outcome that an error code of the layer stands for: success for 0, else the failure with
// that code.
inline TResult OutcomeOf(int AErrorCode) {
  return TResult::Failure(AErrorCode);
}

// Where the name of the file that APath names begins: after its last folder separator ("/" on
// POSIX; "\\", "/" and the drive colon on Windows), 0 when it has none. On Windows the path is
// read as characters of the ANSI code page, whose double-byte characters may end in the byte of
// "\\" (CP932, 936, 950).
size_t FileNameStart(std::string_view APath) noexcept;

// Full path of the running executable, without any length limit, also when the file was
// deleted or replaced by a new version since the program started (Linux then marks the path
// " (deleted)"; the name meant is the one without). On Windows it is in the ANSI code page, as
// CodePagePath gives it. Fails when the operating system cannot tell it, or the code page cannot
// hold it: the Code in NativeErrorCategory, the Reason the text that says what could not be told.
TResultOf<std::string> ExecutableFileName();
// The category of the native error codes, for a std::system_error of one (generic on POSIX,
// where they are errno values; the system's on Windows).
const std::error_category& NativeErrorCategory() noexcept;

// True when APath names a regular file (a symbolic link to one counts; a folder does not).
bool IsFile(const std::string& APath);

// What a path names, after following symbolic links. Missing also when it cannot be looked at.
enum class TFileKind { Missing, Regular, Folder, CharacterDevice, BlockDevice, Fifo, Socket, Other };
TFileKind KindOf(const std::string& APath);
// The kind that a file mode (st_mode) gives.
TFileKind KindOfMode(unsigned AMode) noexcept;
// "a character device", "a FIFO", ...
std::string_view KindName(TFileKind AKind) noexcept;
// "<APath> is a character device, not a regular file".
std::string NotRegularFileText(const std::string& APath, TFileKind AKind);

// Error codes of the platform layer's own refusals, beside the native codes (outside their
// range). ErrorDescription tells them; InOutErrorNumber counts them as access denied.
// Only regular files are read or written: anything else (after links) is refused with the code
// of its kind. A folder keeps the native EISDIR.
int NotRegularFileError(TFileKind AKind) noexcept;
// The kind that a code of NotRegularFileError stands for; Missing for any other code.
TFileKind KindOfError(int AErrorCode) noexcept;
// A symbolic link in a sticky world-writable folder (a shared /tmp-like place) is followed only
// when it belongs to the effective user or to the folder's owner, as the kernel's protected
// symlinks rule has it whatever the system's setting: another user could plant it to make this
// process write, create or read a file of that user's choice.
constexpr int UntrustedLinkError = 0x10100;
// A file with more than one hard link is not saved: the atomic replacement would part its names
// (the others keeping the old content), and rewriting it in place could tear it in a crash.
constexpr int HardLinkedFileError = 0x10101;
// Other programs replaced or removed the file between the look at it and its open at every try,
// for as long as a lock is waited for (TFileLock::WaitLimit).
constexpr int ReplacedMeanwhileError = 0x10102;
// Another process's clean-up took the temporary file of the save away at every try.
constexpr int TemporaryRemovedError = 0x10103;

// Follows every symbolic link on the way of APath, a folder's as well as the file's own (each one
// under the rule above), to the path that is finally read or written; that path need not exist.
// Fails with the error code of the first name that cannot be walked.
TResult ResolvePath(const std::string& APath, std::string& AResolved);
// What the walk saw of the path it resolved to, when it looked at it last: a caller that would
// look at once need not look again. Made is false where the walk ended without a look at the
// resolved path itself (a ".." last; always on Windows).
struct TLastLook {
  bool Made = false;
  bool Exists = false;
  unsigned Mode = 0;  // st_mode, when it exists
};
TResult ResolvePath(const std::string& APath, std::string& AResolved, TLastLook& ALook);

// The code of a folder where a file was meant: EISDIR on POSIX; on Windows ERROR_ACCESS_DENIED,
// what the system itself answers when a folder is opened as a file.
extern const int FolderError;
// 0 for a regular file or nothing, FolderError for a folder, NotRegularFileError(AKind) otherwise.
int KindError(TFileKind AKind) noexcept;

// Creates an empty file unless a regular file of that name already exists (whose content is
// then left alone), and flushes the folder so that the new name survives a power failure.
// Anything but a regular file under the name is refused.
TResult CreateEmptyFile(const std::string& APath);

// Reads a whole regular file, without opening anything else (a FIFO would hang the read, a
// device could act on the open). AContents is left alone on failure.
TResult ReadWholeFile(const std::string& APath, std::string& AContents);

// APieces followed by as many line ends as bring their length to at least ALength (none when
// they reach it already), the padding of a text rewritten in place: UTF-16 ones (either order)
// after such a byte order mark, else single bytes. Blank lines are harmless after the last line
// of an INI file and after the root element of an XML file, and a line end first keeps the
// padding out of a last line that has none. The padding's views point into APadding, which holds
// at most 64 KiB of line ends whatever the length.
std::vector<std::string_view> PaddedPieces(std::span<const std::string_view> APieces, size_t ALength,
                                           std::string& APadding);

// Replaces the whole content of APath atomically and durably: a temporary file beside the
// target (after following symbolic links) is created exclusively, never through a link, and
// privately (mode 0600) when it is to replace a file; it takes the old file's owner and group
// (where permitted; else at least its group), its extended attributes (ACLs included) and its
// mode (a new file has the usual mode under the umask), receives the bytes, is flushed to disk
// (fdatasync) and takes the target's place by rename, and the folder is flushed (fsync) so that
// the new name survives a power failure. Should that last flush fail, the old file is put back.
//
// A full disk or quota is an error, never a reason to write in place. Only when the folder
// refuses new files (no permission, read-only) while the target itself is writable is the
// target rewritten in place, and only after its whole new size is reserved (a file system
// that cannot reserve is refused with EOPNOTSUPP): that one path is not crash-atomic, since a
// crash in the middle of the writing leaves a torn file. A shorter text is padded with line
// ends to the old length (PaddedPieces) and flushed before the file is cut to the text's own
// length, so that a crash at the cut leaves the new text whole, with blank lines after it, and
// never the old text's tail.
//
// A target that may not be written, is not a regular file, or has more than one hard link is
// refused. Another program's save that lands between the look at the target and its open makes
// the walk start again, for as long as a lock is waited for (ReplacedMeanwhileError after that);
// one that removes the target before the rename leaves the name to the new file. On failure the
// target holds its old content (or what another program put there).
//
// ATemporaryName, when given, receives the full path of the temporary file that was renamed over
// the target (empty when the target was rewritten in place), so that a watch on the folder can
// tell this process's own rename from another program's.
TResult ReplaceFile(const std::string& APath, std::string_view AContents, std::string* ATemporaryName = nullptr);
// The same with the new content given as pieces that follow each other, written with one
// gathering write where the system allows, so that a caller need not join them first.
TResult ReplaceFile(const std::string& APath, std::span<const std::string_view> APieces,
                    std::string* ATemporaryName = nullptr);

// Removes the temporary files that a ReplaceFile of APath left behind when its process was
// killed; temporaries that a live process is still writing are left alone.
void RemoveStaleTemporaryFiles(const std::string& APath);

// The operating system's description of a native error code, or the text of one of the
// layer's own codes ("Is a FIFO, not a regular file").
std::string ErrorDescription(int AErrorCode);

// Maps a native error code onto the classic run-time I/O error numbers: 2 file not found,
// 3 path not found, 4 too many open files, 5 access denied, 101 disk full; other codes pass
// through unchanged, except those that the table gives another meaning, which come back as
// 1000 + the code ("I/O error 1005" for EIO).
int InOutErrorNumber(int AErrorCode) noexcept;

// The decimal separator of the user's locale (POSIX: LC_NUMERIC of the environment, read
// through a locale object of its own, never the process's global one; Windows: the user's
// regional settings). '.' when it is not one ASCII character.
char LocaleDecimalSeparator();

// The 8-bit code page of the user's locale, as an iconv name: "UTF-8", also for a locale that
// names plain ASCII (what programs hold in the upper half today is UTF-8); POSIX: the CODESET
// of LC_CTYPE of the environment; Windows: the ANSI code page (GetACP), "CP<n>", UTF-8 when a
// manifest selects it (65001).
std::string LocaleCodePage();

// Converts texts from one encoding to another, both named as iconv names them ("UTF-8",
// "ISO-8859-15", "CP1252", "windows-1252", "EUC-JP", ...). On POSIX through iconv; on Windows
// through the system's code pages (MultiByteToWideChar / WideCharToMultiByte), which know the
// common names and every "CP<n>", but no stateful encoding.
class TTextConverter {
public:
  TTextConverter(const std::string& ATo, const std::string& AFrom);
  ~TTextConverter();
  TTextConverter(const TTextConverter&) = delete;
  TTextConverter& operator=(const TTextConverter&) = delete;
  // False when either encoding is unknown here; nothing converts then.
  bool Valid() const noexcept;

  enum class TResult { Done, Incomplete, Invalid };
  // Converts exactly AInput, which must be whole characters: Incomplete when it ends inside a
  // character (one byte more may make one), Invalid when it holds a sequence that is no
  // character of the source or a character that the target cannot hold.
  TResult Convert(std::string_view AInput, std::string& AOutput);
  // Converts as much of AInput as goes; a byte that starts no character is copied as it is.
  std::string ConvertAsFarAsItGoes(std::string_view AInput);

private:
  struct TState;
  TState* FState;
};

// The type name that the compiler's mangled one (std::type_info::name()) stands for, for
// messages; AMangled as it is when it cannot be read.
std::string ReadableTypeName(const char* AMangled);

}  // namespace Platform

}  // namespace Configurator::Detail
