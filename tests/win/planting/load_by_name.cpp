// The unprotected program that the planting test measures its DLLs with:
// it loads every DLL named on its command line by bare name, through the
// search order a program gets when it does nothing about it. A planted DLL
// that Wine would ever take over its own shows up as a marker here.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  for (int i = 1; i < __argc; ++i) LoadLibraryA(__argv[i]);
  return 0;
}
