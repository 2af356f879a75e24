#include "setup/held_files.h"

#include <cstring>

#include "win/files.h"
#include "win/late_calls.h"
#include "win/owners.h"
#include "win/text.h"

namespace onesetup {

namespace {

const wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const wchar_t kPendingRenames[] = L"PendingFileRenameOperations";

}  // namespace

bool isHeldError(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
}

std::string programsHolding(const std::string& path) {
  const RestartManagerCalls* rm = restartManager();
  const WideText file = wide(path);
  if (!rm || file.empty()) return "";
  DWORD session = 0;
  WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
  if (rm->startSession(&session, 0, key) != ERROR_SUCCESS) return "";
  std::string names;
  LPCWSTR files[] = {file.c_str()};
  // A few programs at most hold one file; should there be more, the
  // message goes without names rather than with some of them.
  RM_PROCESS_INFO found[6];
  UINT needed = 0, count = sizeof found / sizeof found[0];
  DWORD reasons = 0;
  if (rm->registerResources(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS &&
      rm->getList(session, &needed, &count, found, &reasons) == ERROR_SUCCESS) {
    for (UINT i = 0; i < count; ++i) {
      const std::string name = narrow(found[i].strAppName);
      if (name.empty()) continue;
      // Two windows of one program are one program to the person closing it.
      if (names.find(name) != std::string::npos) continue;
      if (!names.empty()) names += ", ";
      names += name;
    }
  }
  rm->endSession(session);
  return names;
}

bool replaceAtRestart(const std::string& temp, const std::string& target) {
  return moveFile(temp.c_str(), target.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING) != FALSE;
}

void withdrawRestartReplacements(const std::vector<std::string>& pairs) {
  ScopedKey owner;
  if (pairs.empty() || RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                                     owner.out()) != ERROR_SUCCESS)
    return;
  const HKEY key = owner.get();
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, kPendingRenames, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_MULTI_SZ) {
    // Two NULs more than asked for, so that the last text ends whatever the
    // value holds.
    std::vector<WCHAR> list(size / sizeof(WCHAR) + 2, 0);
    WCHAR* kept = list.data();  // the renames that stay, moved down in place
    bool dropped = false;
    if (RegQueryValueExW(key, kPendingRenames, nullptr, &type, reinterpret_cast<BYTE*>(list.data()), &size) ==
        ERROR_SUCCESS) {
      // Pairs of texts: the source ("\??\" and its path), then the target
      // ("!" in front when it replaces an existing file), or an empty text
      // for a deletion. Empty texts stand inside the list, so its length,
      // not a double NUL, says where it ends.
      const size_t end = size / sizeof(WCHAR);
      for (size_t i = 0; i < end;) {
        const WCHAR* source = &list[i];
        i += lstrlenW(source) + 1;
        if (i >= end) break;  // the list's closing NUL
        i += lstrlenW(&list[i]) + 1;
        const WCHAR* path = source;
        if (path[0] == L'\\' && path[1] == L'?' && path[2] == L'?' && path[3] == L'\\') path += 4;
        bool ours = false;
        for (size_t p = 1; p < pairs.size() && !ours; p += 2) {
          ours = sameName(narrow(path), pairs[p]);
        }
        dropped |= ours;
        if (!ours) {
          const size_t length = &list[0] + i - source;
          std::memmove(kept, source, length * sizeof(WCHAR));
          kept += length;
        }
      }
    }
    if (dropped && kept == list.data()) {
      RegDeleteValueW(key, kPendingRenames);
    } else if (dropped) {
      *kept++ = 0;
      RegSetValueExW(key, kPendingRenames, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list.data()),
                     static_cast<DWORD>((kept - list.data()) * sizeof(WCHAR)));
    }
  }
}

}  // namespace onesetup
