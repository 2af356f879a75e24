#include "setup/install_dir.h"

#include <windows.h>

#include "win/files.h"
#include "win/text.h"

namespace onesetup {

namespace {

// The folders that the system itself lives in; installing into one would let
// the uninstaller's record name the system's own files.
bool isSystemFolder(const std::string& dir) {
  typedef UINT(WINAPI * FolderFn)(LPWSTR, UINT);
  // The system's own Windows folder: GetWindowsDirectoryW may give a
  // user's private one on a terminal server.
  static const FolderFn folders[] = {GetSystemWindowsDirectoryW, GetSystemDirectoryW, GetSystemWow64DirectoryW};
  for (const FolderFn folder : folders) {
    wchar_t path[MAX_PATH];
    UINT n = folder(path, MAX_PATH);  // 0 for the WOW64 folder on 32-bit Windows
    if (n == 0 || n >= MAX_PATH) continue;
    if (n > 3 && path[n - 1] == L'\\') --n;
    if (sameName(narrow(path, static_cast<int>(n)), dir)) return true;
  }
  return false;
}

}  // namespace

const char* checkInstallDir(std::string& dir, int32_t& probe) {
  std::string given = dir;
  for (char& c : given)
    if (c == '/') c = '\\';
  // The system's literal and device forms name the same folders as the plain
  // ones; the record must hold the plain form, which the uninstaller reads.
  std::string path = given;
  if (path.size() >= 4 && path[0] == '\\' && path[1] == '\\' && (path[2] == '?' || path[2] == '.') && path[3] == '\\') {
    path.erase(0, 4);
    if (path.size() >= 4 && (path[0] | 0x20) == 'u' && (path[1] | 0x20) == 'n' && (path[2] | 0x20) == 'c' &&
        path[3] == '\\')
      path = "\\" + path.substr(3);  // "UNC\server" is "\\server"
  }
  // A drive or share must be named: anything else depends on the current
  // directory, which is the launcher's private folder.
  const bool drive = path.size() >= 3 && path[1] == ':' && path[2] == '\\';
  const bool share = path.size() >= 3 && path[0] == '\\' && path[1] == '\\' && path[2] != '\\';
  std::string full = drive || share ? fullPathName(path) : std::string();
  if (full.empty()) return "Not a full path:\n";
  if (full.size() > 3 && full.back() == '\\') full.pop_back();
  dir = full;

  // A share's root: "\\server\share", at most one more backslash.
  int separators = 0;
  for (size_t i = 2; i < full.size(); ++i) separators += full[i] == '\\';
  const bool root = full.size() <= 3 || (full[1] == '\\' && separators <= 1);
  if (root || isSystemFolder(full)) return "Can't install to a drive root or system folder:\n";
  probe = probeFileSize(full);
  return probe >= 0 ? "Can't create Directory!\n" : nullptr;
}

}  // namespace onesetup
