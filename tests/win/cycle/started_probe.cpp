// Stands in for the product's program that the wizard's last page starts.
// Started through the desktop's shell it inherits none of the test's
// environment, so it reports beside itself: it writes "<its path>.ran"
// holding its current directory.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  wchar_t self[MAX_PATH + 8];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 2;
  lstrcatW(self, L".ran");
  char cwd[MAX_PATH] = "";
  const DWORD cwdLength = GetCurrentDirectoryA(sizeof cwd, cwd);
  HANDLE out = CreateFileW(self, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  WriteFile(out, cwd, cwdLength, &written, nullptr);
  CloseHandle(out);
  return 0;
}
