// Stands in for the setup program in the launcher's Unicode tests: writes,
// in UTF-8, into the file that ONESETUP_PROBE_OUT names, one item a line:
// its first argument (without quotes), "exists" or "missing" for the file
// that argument names, its current directory, and "-1". It reads everything in
// UTF-16, so a character that got lost on the way shows as lost.
#include <windows.h>

namespace {

// The first argument of a command line: behind the program's own name, in
// double quotes or up to the next blank.
const wchar_t* firstArgument(wchar_t* line) {
  wchar_t* p = line;
  bool quoted = false;
  for (; *p && (quoted || (*p != L' ' && *p != L'\t')); ++p)
    if (*p == L'"') quoted = !quoted;
  while (*p == L' ' || *p == L'\t') ++p;
  if (*p == L'"') {
    wchar_t* start = ++p;
    while (*p && *p != L'"') ++p;
    *p = L'\0';
    return start;
  }
  wchar_t* start = p;
  while (*p && *p != L' ' && *p != L'\t') ++p;
  *p = L'\0';
  return start;
}

void writeLine(HANDLE file, const wchar_t* text) {
  char utf8[4 * MAX_PATH * 4];
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
  DWORD written = 0;
  if (length > 0) WriteFile(file, utf8, DWORD(length - 1), &written, nullptr);
  WriteFile(file, "\n", 1, &written, nullptr);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  wchar_t out[MAX_PATH * 4], part[MAX_PATH * 4 + 8], cwd[MAX_PATH * 4] = L"";
  if (!GetEnvironmentVariableW(L"ONESETUP_PROBE_OUT", out, MAX_PATH * 4)) return 2;
  lstrcpyW(part, out);
  lstrcatW(part, L".part");
  GetCurrentDirectoryW(MAX_PATH * 4, cwd);
  const wchar_t* argument = firstArgument(GetCommandLineW());
  const bool exists = GetFileAttributesW(argument) != INVALID_FILE_ATTRIBUTES;
  // Written aside and renamed, so a test that polls never reads half a file.
  HANDLE file = CreateFileW(part, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  writeLine(file, argument);
  writeLine(file, exists ? L"exists" : L"missing");
  writeLine(file, cwd);
  writeLine(file, L"-1");  // the show command's place in the test's report reader
  CloseHandle(file);
  return MoveFileExW(part, out, MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
