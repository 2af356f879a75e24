// The launcher's path helpers, in its ANSI code page and into the caller's
// buffers (see files.h and process.h). The setup program and the
// uninstaller never call them.
#include <cstring>

#include "win/files.h"
#include "win/late_calls.h"
#include "win/process.h"

namespace onesetup {

int32_t probeFileSizeAnsi(const char* name) {
  if (name == nullptr || name[0] == '\0') return -1;
  char copy[1024];
  size_t n = std::strlen(name);
  if (n >= sizeof copy) return -1;  // beyond every path the launcher uses
  std::memcpy(copy, name, n + 1);
  if ((n == 2 || n == 3) && copy[1] == ':') {
    if (n == 2) {
      copy[2] = '\\';
      copy[3] = '\0';
    }
    return GetDriveTypeA(copy) > DRIVE_NO_ROOT_DIR ? -2 : -1;
  }
  if (copy[n - 1] == '\\') copy[n - 1] = '\0';
  WIN32_FIND_DATAA found;
  ScopedFindHandle search(FindFirstFileA(copy, &found));
  if (!search.valid()) return -1;
  if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -2;
  return static_cast<int32_t>(found.nFileSizeLow);
}

size_t ownPath(char (&out)[kPathRoom]) {
  DWORD len = GetModuleFileNameA(nullptr, out, kPathRoom);
  // A cut path comes back without its terminator on older systems.
  if (len > kPathRoom - 1) len = kPathRoom - 1;
  out[len] = '\0';
  return len;
}

int deleteFileAnsi(const char* name) { return DeleteFileA(name); }

size_t tempFolder(char (&out)[kPathRoom]) {
  DWORD len = GetTempPathA(MAX_PATH, out);
  // A path longer than the room (or a failure) leaves no usable text.
  if (len == 0 || len >= MAX_PATH) {
    out[0] = '\0';
    return 0;
  }
  if (out[len - 1] != '\\') {
    out[len++] = '\\';
    out[len] = '\0';
  }
  return len;
}

size_t tempFileName(const char* dir, char (&out)[kPathRoom]) {
  if (dir == nullptr || GetTempFileNameA(dir, "~TQ", 0, out) == 0) {
    out[0] = '\0';
    return 0;
  }
  return std::strlen(out);
}

uintptr_t runProgramAnsi(const char* program, const char* params, const char* workDir, int options) {
  if (program == nullptr) return 0;
  // The same start as runProgram(), the texts widened from the ANSI code
  // page: the shell's ANSI entry would need a second run-time lookup. The
  // wide texts live on the heap: on the stack they would take the
  // launcher's frames past the size that needs a stack probe.
  const char* texts[3] = {program, params ? params : "", workDir ? workDir : ""};
  int units[3];
  int total = 0;
  for (int i = 0; i < 3; ++i) {
    units[i] = MultiByteToWideChar(CP_ACP, 0, texts[i], -1, nullptr, 0);
    if (units[i] <= 0) return 0;
    total += units[i];
  }
  HANDLE heap = GetProcessHeap();
  wchar_t* wide = static_cast<wchar_t*>(HeapAlloc(heap, 0, total * sizeof(wchar_t)));
  if (!wide) return 0;
  wchar_t* parts[3] = {wide, wide + units[0], wide + units[0] + units[1]};
  for (int i = 0; i < 3; ++i) MultiByteToWideChar(CP_ACP, 0, texts[i], -1, parts[i], units[i]);
  const uintptr_t result = runProgramWide(parts[0], parts[1], parts[2], options);
  HeapFree(heap, 0, wide);
  return result;
}

}  // namespace onesetup
