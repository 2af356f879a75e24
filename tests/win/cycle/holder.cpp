// Holds a file open as a program that works on it does (others may read it,
// not rename, replace or delete it) until it is ended: holder.exe PATH.
// Prints "held" once the file is open, or "cannot open" and ends with 1.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  HANDLE file = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::puts("cannot open");
    return 1;
  }
  std::puts("held");
  std::fflush(stdout);
  Sleep(INFINITE);
}
