#include "support/helpers.h"

#include <shellapi.h>

#include <cstring>

#include "platform/dll_safety.h"
#include "platform/scoped_handle.h"

namespace onesetup {

namespace {

// Room for the probe's working copy of a name; callers pass paths within
// MAX_PATH, so this only bounds what a hostile caller could hand in.
constexpr size_t kProbeNameRoom = 1024;

// Room in which runProgram() builds the folder of the program.
constexpr size_t kProgramDirRoom = 512;

}  // namespace

int32_t probeFileSize(const char* name) {
  if (name == nullptr || name[0] == '\0') return -1;
  char copy[kProbeNameRoom];
  size_t n = std::strlen(name);
  if (n >= sizeof copy) return -1;  // beyond every path the callers use
  std::memcpy(copy, name, n + 1);

  // FindFirstFileA finds nothing for "C:\" itself, so a drive root is asked
  // about as a drive: it exists when the system knows a root there.
  if ((n == 2 || n == 3) && copy[1] == ':') {
    if (n == 2) {
      copy[2] = '\\';
      copy[3] = '\0';
    }
    return GetDriveTypeA(copy) > DRIVE_NO_ROOT_DIR ? -2 : -1;
  }

  // "C:\Dir\" would be searched as the contents of Dir; drop one backslash
  // so that the directory entry itself is found.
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

int deleteFile(const char* name) { return DeleteFileA(name); }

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
  // Unique number 0: the system picks a free name and creates the file, which
  // keeps the name reserved until its owner deletes it.
  if (dir == nullptr || GetTempFileNameA(dir, "~TQ", 0, out) == 0) {
    out[0] = '\0';
    return 0;
  }
  return std::strlen(out);
}

uintptr_t runProgram(const char* program, const char* params, const char* workDir, int options) {
  if (program == nullptr) return 0;

  // The program's folder, so that a setup file in the temporary folder runs
  // there rather than wherever its starter happened to be. The first
  // character is not looked at: "\setup.exe" has no folder of its own.
  char programDir[kProgramDirRoom];
  const char* derivedDir = nullptr;
  size_t len = std::strlen(program);
  for (size_t i = len; i-- > 1;) {
    if (program[i] == '\\') {
      if (i + 1 < sizeof programDir) {
        std::memcpy(programDir, program, i + 1);
        programDir[i + 1] = '\0';
        derivedDir = programDir;
      }
      break;
    }
  }

  SHELLEXECUTEINFOA info;
  std::memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  // No error box from the shell when the program cannot be started: none of
  // the programs may show a message the caller did not ask for, and a box
  // here would leave a waiting caller blocked on it.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.hwnd = nullptr;
  info.lpVerb = "Open";
  info.lpFile = program;
  info.lpParameters = params;
  info.lpDirectory = (workDir != nullptr && workDir[0] != '\0') ? workDir : derivedDir;
  info.nShow = (options & kRunHidden) ? SW_HIDE : SW_SHOWNORMAL;
  // The shell comes by full path rather than as an import: the launcher
  // imports KERNEL32 alone, so that no DLL beside a downloaded package can
  // be mapped before its first instruction.
  typedef BOOL(WINAPI * ShellExecuteExAFn)(SHELLEXECUTEINFOA*);
  HMODULE shell = loadSystemLibrary("shell32.dll");
  auto shellExecuteEx =
      shell ? reinterpret_cast<ShellExecuteExAFn>(reinterpret_cast<void*>(GetProcAddress(shell, "ShellExecuteExA")))
            : nullptr;
  if (shellExecuteEx == nullptr || !shellExecuteEx(&info)) return 0;

  if (info.hProcess == nullptr) {
    // Opened through an association that gave no process: the shell's
    // success value (above 32) stands in for the handle.
    uintptr_t instance = reinterpret_cast<uintptr_t>(info.hInstApp);
    return instance != 0 ? instance : 1;
  }
  if (options & kRunWait) WaitForSingleObject(info.hProcess, INFINITE);
  // Callers may wait on or query the handle; it lives until the program ends.
  return reinterpret_cast<uintptr_t>(info.hProcess);
}

void delay(unsigned ms) { Sleep(ms); }

}  // namespace onesetup
