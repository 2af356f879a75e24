// The system calls that not every supported Windows has, looked up when
// first used; the one place that resolves functions at run time for the
// programs.
#pragma once
#include <windows.h>

#include <restartmanager.h>

namespace onesetup {

// GetFinalPathNameByHandleA with VOLUME_NAME_DOS: the path of the file that
// `file` is open on, as the file system resolved it ("\\?\C:\..." or
// "\\?\UNC\server\share\..."), into `out`. Returns its length, or 0 when
// the call fails or this system lacks it (before Vista).
DWORD finalPathOf(HANDLE file, char* out, DWORD size);

// The Restart Manager (rstrtmgr.dll, from Vista on), loaded by its full path
// in the system directory at the first call: the programs that hold a file.
struct RestartManagerCalls {
  DWORD(WINAPI* startSession)(DWORD*, DWORD, WCHAR*);
  DWORD(WINAPI* endSession)(DWORD);
  DWORD(WINAPI* registerResources)(DWORD, UINT, LPCWSTR*, UINT, RM_UNIQUE_PROCESS*, UINT, LPCWSTR*);
  DWORD(WINAPI* getList)(DWORD, UINT*, UINT*, RM_PROCESS_INFO*, LPDWORD);
};
// The four calls, or nullptr when the system lacks the DLL or one of them.
const RestartManagerCalls* restartManager();

}  // namespace onesetup
