// The system calls that not every supported Windows has (or that live in a
// DLL the programs must not import), looked up when first used: the one
// place that resolves functions at run time for the three programs. A
// caller asks for the table and tests each entry; a missing entry is
// nullptr, never a crash. DLLs other than KERNEL32 are loaded by full path
// from the system directory (see dll_safety.h).
#pragma once
#include <windows.h>

#include <restartmanager.h>
#include <shellapi.h>

namespace onesetup {

struct LateCalls {
  // KERNEL32, from Vista (SetDllDirectoryW from XP SP1) on.
  BOOL(WINAPI* setDefaultDllDirectories)(DWORD);
  BOOL(WINAPI* setDllDirectory)(LPCWSTR);
  DWORD(WINAPI* finalPathByHandle)(HANDLE, LPWSTR, DWORD, DWORD);
  BOOL(WINAPI* setFileInformationByHandle)(HANDLE, int, void*, DWORD);
  int(WINAPI* compareStringOrdinal)(LPCWSTR, int, LPCWSTR, int, BOOL);
};
// The KERNEL32 table, filled at the first call.
const LateCalls& lateCalls();

// The Restart Manager (rstrtmgr.dll, from Vista on): the programs that hold a
// file.
struct RestartManagerCalls {
  DWORD(WINAPI* startSession)(DWORD*, DWORD, WCHAR*);
  DWORD(WINAPI* endSession)(DWORD);
  DWORD(WINAPI* registerResources)(DWORD, UINT, LPCWSTR*, UINT, RM_UNIQUE_PROCESS*, UINT, LPCWSTR*);
  DWORD(WINAPI* getList)(DWORD, UINT*, UINT*, RM_PROCESS_INFO*, LPDWORD);
};
// The four calls, or nullptr when the system lacks the DLL or one of them.
const RestartManagerCalls* restartManager();

// A file's version information (version.dll).
struct VersionCalls {
  DWORD(WINAPI* infoSize)(LPCWSTR, LPDWORD);
  BOOL(WINAPI* info)(LPCWSTR, DWORD, DWORD, LPVOID);
  BOOL(WINAPI* query)(LPCVOID, LPCWSTR, LPVOID*, PUINT);
};
// The three calls, or nullptr when any is missing.
const VersionCalls* versionCalls();

// ShellExecuteExW, from shell32.dll: the launcher imports KERNEL32 alone, so
// it reaches the shell only this way. nullptr when missing.
using ShellExecuteExFn = BOOL(WINAPI*)(SHELLEXECUTEINFOW*);
ShellExecuteExFn shellExecuteEx();

// MessageBoxW, from user32.dll, for the launcher's one message. nullptr when
// missing.
using MessageBoxFn = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
MessageBoxFn messageBox();

// The per-monitor DPI calls of user32.dll (Windows 10 1607 on); each entry
// nullptr when missing, and the caller then falls back to the system DPI
// (GetDeviceCaps(LOGPIXELSY)) and the DPI-less calls.
struct DpiCalls {
  UINT(WINAPI* dpiForWindow)(HWND);
  UINT(WINAPI* dpiForSystem)();
  BOOL(WINAPI* adjustWindowRectExForDpi)(RECT*, DWORD, BOOL, DWORD, UINT);
  BOOL(WINAPI* systemParametersInfoForDpi)(UINT, UINT, void*, UINT, UINT);
  int(WINAPI* systemMetricsForDpi)(int, UINT);
};
// The table, filled at the first call.
const DpiCalls& dpiCalls();

// GetFinalPathNameByHandleW with VOLUME_NAME_DOS: the path of the file that
// `file` is open on, as the file system resolved it ("\\?\C:\..." or
// "\\?\UNC\server\share\..."), into `out`. Returns its length, or 0 when
// the call fails, the path does not fit or this system lacks it.
DWORD finalPathOf(HANDLE file, wchar_t* out, DWORD size);

}  // namespace onesetup
