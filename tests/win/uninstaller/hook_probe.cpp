// Stands in for a product's BeforeUninstall.exe. It waits a little, then
// writes hook-report.txt into its working directory: that directory and how
// many "~TQ" entries the temporary folder holds at that moment. An
// uninstaller that did not wait for it would have made its temporary
// directory during the pause.
#include <windows.h>

#include <cstdio>
#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  Sleep(700);
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  int tq = 0;
  WIN32_FIND_DATAA e;
  HANDLE h = FindFirstFileA((std::string(temp) + "~TQ*").c_str(), &e);
  if (h != INVALID_HANDLE_VALUE) {
    do ++tq;
    while (FindNextFileA(h, &e));
    FindClose(h);
  }
  char cwd[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, cwd);
  char report[2 * MAX_PATH];
  int n = std::snprintf(report, sizeof report, "cwd=%s\r\ntq=%d\r\n", cwd, tq);
  HANDLE f = CreateFileA("hook-report.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(f, report, static_cast<DWORD>(n), &written, nullptr);
  CloseHandle(f);
  return 0;
}
