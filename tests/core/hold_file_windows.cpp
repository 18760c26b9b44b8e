// Holds a file open without sharing until its standard input ends, as another program that keeps
// a file open does: the second process of the Windows platform tests.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>

int wmain(int AArgc, wchar_t** AArgv) {
  if (AArgc != 2) return 2;
  HANDLE LFile =
      ::CreateFileW(AArgv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (LFile == INVALID_HANDLE_VALUE) return 1;
  // The parent waits for this line before it tries the file.
  std::fputs("held\n", stdout);
  std::fflush(stdout);
  char LBuffer[64];
  while (std::fgets(LBuffer, sizeof LBuffer, stdin) != nullptr) {
  }
  ::CloseHandle(LFile);
  return 0;
}
