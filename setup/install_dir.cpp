#include "setup/install_dir.h"

#include <windows.h>

#include <cstring>

#include "support/helpers.h"

namespace onesetup {

namespace {

// The folders that the system itself lives in; installing into one would let
// the uninstaller's record name the system's own files.
bool isSystemFolder(const char* dir) {
  typedef UINT(WINAPI * FolderFn)(LPSTR, UINT);
  // The system's own Windows folder: GetWindowsDirectoryA may give a
  // user's private one on a terminal server.
  static const FolderFn folders[] = {GetSystemWindowsDirectoryA, GetSystemDirectoryA, GetSystemWow64DirectoryA};
  for (const FolderFn folder : folders) {
    char path[MAX_PATH];
    UINT n = folder(path, MAX_PATH);  // 0 for the WOW64 folder on 32-bit Windows
    if (n == 0 || n >= MAX_PATH) continue;
    if (n > 3 && path[n - 1] == '\\') path[n - 1] = '\0';
    if (lstrcmpiA(path, dir) == 0) return true;
  }
  return false;
}

}  // namespace

const char* checkInstallDir(std::string& dir, int32_t& probe) {
  char given[1024], full[1024];
  if (dir.size() >= sizeof given) return "Not a full path:\n";
  std::memcpy(given, dir.c_str(), dir.size() + 1);
  for (char* c = given; *c; ++c)
    if (*c == '/') *c = '\\';
  // The system's literal and device forms name the same folders as the plain
  // ones; the record must hold the plain form, which the uninstaller reads.
  char* path = given;
  if (path[0] == '\\' && path[1] == '\\' && (path[2] == '?' || path[2] == '.') && path[3] == '\\') {
    path += 4;
    if ((path[0] | 0x20) == 'u' && (path[1] | 0x20) == 'n' && (path[2] | 0x20) == 'c' && path[3] == '\\') {
      path += 2;
      path[0] = '\\';  // "UNC\server" is "\\server"
    }
  }
  // A drive or share must be named: anything else depends on the current
  // directory, which is the launcher's private folder.
  const bool drive = path[0] && path[1] == ':' && path[2] == '\\';
  const bool share = path[0] == '\\' && path[1] == '\\' && path[2] && path[2] != '\\';
  DWORD n = drive || share ? GetFullPathNameA(path, sizeof full, full, nullptr) : 0;
  if (n == 0 || n >= sizeof full) return "Not a full path:\n";
  if (n > 3 && full[n - 1] == '\\') full[--n] = '\0';
  dir.assign(full, n);

  // A share's root: "\\server\share", at most one more backslash.
  int separators = 0;
  for (const char* c = full + 2; *c; ++c) separators += *c == '\\';
  const bool root = n <= 3 || (full[1] == '\\' && separators <= 1);
  if (root || isSystemFolder(full)) return "Can't install to a drive root or system folder:\n";
  probe = probeFileSize(full);
  return probe >= 0 ? "Can't create Directory!\n" : nullptr;
}

}  // namespace onesetup
