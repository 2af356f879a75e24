// Stands in for a started program in the tests of the program-running
// operation and of the launcher. A windowed program (no console), like the
// setup program it replaces. It writes what it was started with into the
// file named by ONESETUP_PROBE_OUT, one item a line:
//   the full command line
//   the first argument as the C runtime parses it (what the setup program
//   takes as the package path), "<none>" without one
//   the current directory
//   the show command from the start-up info, -1 when none was given
// With ONESETUP_PROBE_DELAY_MS it first sleeps that long, so that a test can
// tell a caller that waits from one that does not. With ONESETUP_PROBE_EXIT
// it ends with that exit code once the report is written.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char value[MAX_PATH];
  if (GetEnvironmentVariableA("ONESETUP_PROBE_DELAY_MS", value, sizeof value))
    Sleep(static_cast<DWORD>(std::strtoul(value, nullptr, 10)));
  char out[MAX_PATH];
  if (!GetEnvironmentVariableA("ONESETUP_PROBE_OUT", out, sizeof out)) return 2;

  char cwd[MAX_PATH] = "";
  GetCurrentDirectoryA(sizeof cwd, cwd);
  STARTUPINFOA si;
  GetStartupInfoA(&si);
  int show = (si.dwFlags & STARTF_USESHOWWINDOW) ? si.wShowWindow : -1;

  // Write to a side name first and rename, so a test that polls for the file
  // never reads it half-written.
  char part[MAX_PATH + 8];
  std::snprintf(part, sizeof part, "%s.part", out);
  FILE* f = std::fopen(part, "wb");
  if (!f) return 3;
  std::fprintf(f, "%s\n%s\n%s\n%d\n", GetCommandLineA(), __argc > 1 ? __argv[1] : "<none>", cwd, show);
  std::fclose(f);
  if (!MoveFileExA(part, out, MOVEFILE_REPLACE_EXISTING)) return 4;
  if (GetEnvironmentVariableA("ONESETUP_PROBE_EXIT", value, sizeof value))
    return static_cast<int>(std::strtoul(value, nullptr, 10));
  return 0;
}
