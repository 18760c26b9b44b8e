// Helpers shared by the test programs: fresh temporary folders, whole-file access, and running a
// piece of code as an unprivileged user so that write failures are real also when tests run as root.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace TestSupport {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it at the end of its life.
class TTempFolder {
public:
  TTempFolder();
  ~TTempFolder();
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  const std::string& Path() const noexcept { return FPath; }
  // Path() + "/" + AName.
  std::string File(const std::string& AName) const;

private:
  std::string FPath;
};

std::string ReadFile(const std::string& APath);
void WriteFile(const std::string& APath, const std::string& AContents);
bool Exists(const std::string& APath);
// Names of the entries of a folder, sorted.
std::vector<std::string> ListFolder(const std::string& APath);

// Runs ABody under an unprivileged user id and returns its result. When the tests run as root
// the body runs in a forked child that gives up root first (so mode bits bind it); otherwise it
// runs in this process. An exception leaving ABody comes back as "exception: " + its what().
// ABody must not use gtest assertions: return what the parent should check instead.
// Windows has neither fork nor set-user-id: ABody runs in this process, and the tests make their
// failures real by what binds this process too (the read-only attribute that chmod sets there,
// a file held without sharing).
std::string RunUnprivileged(const std::function<std::string()>& ABody);

// Makes APath and everything below it accessible to the unprivileged user of RunUnprivileged
// by changing its owner when running as root; mode bits are left as they are. Nothing on Windows.
void HandToUnprivilegedUser(const std::string& APath);

#ifndef _WIN32
// Runs ABody in a forked child and returns what it returned; "" when the child failed (an
// exception leaving ABody comes back as "exception: " + its what()).
std::string ResultInAnotherProcess(const std::function<std::string()>& ABody);
#endif

#ifdef _WIN32
// Holds a file open without sharing while it lives: every other open of it fails with a sharing
// violation, in this process as well, so that the file can be read and written by no one.
class THeldFile {
public:
  explicit THeldFile(const std::string& APath);
  ~THeldFile();
  THeldFile(const THeldFile&) = delete;
  THeldFile& operator=(const THeldFile&) = delete;
  bool Held() const noexcept;

private:
  void* FHandle;
};
#endif

// Sets the hook that sees every temporary folder just before it and everything in it are removed,
// so that a test program can check what its tests left there; an empty one sets none (the
// default). It runs inside the test that owned the folder, where gtest's non-fatal failures count.
void SetTempFolderRemovalHook(std::function<void(const std::string& APath)> AHook);

// Whether the file holds exactly what WriteFile last wrote to it in this process, which tells a
// test's own fixtures from what the code under test wrote; false for a file WriteFile never wrote.
bool HoldsWhatWriteFileWrote(const std::string& APath);

}  // namespace TestSupport

namespace TestSupport {

// Runs ABody in a forked child under the user AUser, the group AGroup and the supplementary
// groups AGroups, and returns its result as RunUnprivileged does. Needs root; throws otherwise.
std::string RunAsUser(unsigned AUser, unsigned AGroup, const std::vector<unsigned>& AGroups,
                      const std::function<std::string()>& ABody);

#ifndef _WIN32
// Runs ABody in a forked child with a mount table of its own, which no mount or unmount by another
// process reaches, and returns its result as RunUnprivileged does. A change of the table makes the
// change watch take a file as possibly changed, rightly: a test that counts the file's reads runs
// there, since other tests mount file systems. An unprivileged process makes the table in a user
// namespace of its own; where neither is allowed, ABody runs with the table that it shares.
std::string RunWithAMountTableOfItsOwn(const std::function<std::string()>& ABody);
#endif

}  // namespace TestSupport
