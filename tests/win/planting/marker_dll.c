// A planted DLL as an attacker would leave it: whatever process loads it
// writes a marker file into the folder named by ONESETUP_MARKER_DIR, saying
// which file was loaded into which program. It exports nothing, so a program
// that really needed the DLL it stands in for fails loudly instead of
// running on without it. Built without a C runtime, so that it imports
// KERNEL32 alone and loading it pulls in nothing else.
#include <windows.h>

static void append(char* out, DWORD* used, DWORD room, const char* text) {
  while (*text && *used + 1 < room) out[(*used)++] = *text++;
}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  char dir[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("ONESETUP_MARKER_DIR", dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return TRUE;
  char marker[MAX_PATH];
  if (!GetTempFileNameA(dir, "mk", 0, marker)) return TRUE;

  char dll[MAX_PATH] = "", program[MAX_PATH] = "";
  GetModuleFileNameA(self, dll, MAX_PATH);
  GetModuleFileNameA(NULL, program, MAX_PATH);
  char text[3 * MAX_PATH];
  DWORD used = 0;
  append(text, &used, sizeof text, dll);
  append(text, &used, sizeof text, " loaded into ");
  append(text, &used, sizeof text, program);
  HANDLE file = CreateFileA(marker, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(file, text, used, &written, NULL);
    CloseHandle(file);
  }
  return TRUE;
}
