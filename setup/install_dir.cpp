#include "setup/install_dir.h"

#include <windows.h>

#include "support/helpers.h"

namespace onesetup {

namespace {

// The folders that the system itself lives in; installing into one would let
// the uninstaller's record name the system's own files.
bool isSystemFolder(const std::string& dir) {
  typedef UINT(WINAPI * FolderFn)(LPSTR, UINT);
  static const FolderFn folders[] = {GetWindowsDirectoryA, GetSystemWindowsDirectoryA,
                                     GetSystemDirectoryA, GetSystemWow64DirectoryA};
  for (const FolderFn folder : folders) {
    char path[MAX_PATH];
    UINT n = folder(path, MAX_PATH);  // 0 for the WOW64 folder on 32-bit Windows
    if (n == 0 || n >= MAX_PATH) continue;
    if (n > 3 && path[n - 1] == '\\') path[n - 1] = '\0';
    if (lstrcmpiA(path, dir.c_str()) == 0) return true;
  }
  return false;
}

}  // namespace

const char* checkInstallDir(std::string& dir, int32_t& probe) {
  std::string path = dir;
  for (char& c : path)
    if (c == '/') c = '\\';
  // The system's literal and device forms name the same folders as the plain
  // ones; the record must hold the plain form, which the uninstaller reads.
  if (path.size() >= 4 && path[0] == '\\' && path[1] == '\\' && (path[2] == '?' || path[2] == '.') &&
      path[3] == '\\') {
    path.erase(0, 4);
    if (lstrcmpiA(path.substr(0, 4).c_str(), "UNC\\") == 0) path.replace(0, 3, "\\");
  }
  // A drive or share must be named: anything else depends on the current
  // directory, which is the launcher's private folder.
  const bool drive = path.size() >= 3 && path[1] == ':' && path[2] == '\\';
  const bool share = path.size() >= 3 && path[0] == '\\' && path[1] == '\\' && path[2] != '\\';
  char full[1024];
  const DWORD n = drive || share ? GetFullPathNameA(path.c_str(), sizeof full, full, nullptr) : 0;
  if (n == 0 || n >= sizeof full) return "Not a full path:\n";
  dir.assign(full, n);
  if (dir.size() > 3 && dir.back() == '\\') dir.pop_back();

  const size_t server = dir.find('\\', 2);  // the end of "\\server"
  const bool root = dir.size() <= 3 || (dir[1] == '\\' && (server == std::string::npos ||
                                                          dir.find('\\', server + 1) == std::string::npos));
  if (root || isSystemFolder(dir)) return "Can't install to a drive root or system folder:\n";
  probe = probeFileSize(dir.c_str());
  return probe >= 0 ? "Can't create Directory!\n" : nullptr;
}

}  // namespace onesetup
