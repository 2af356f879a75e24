/*
 * Resolves optional Windows functions at run time and keeps them in function-local statics, so
 * each getter looks its DLL up on the first call only and returns the same result afterwards.
 * KERNEL32 comes from the module already mapped, the other DLLs through loadSystemLibrary. The
 * Restart Manager and version tables are all or nothing, while the KERNEL32 and DPI tables are
 * filled entry by entry for the caller to test. finalPathOf builds on the KERNEL32 table.
 */
#include "win/late_calls.h"

#include <type_traits>

#include "win/dll_safety.h"

namespace onesetup {

namespace {

// GetProcAddress returns FARPROC, so the address goes through void* to the slot's type. A null
// module, as from a DLL that failed to load, leaves the slot nullptr, and the result says whether
// the name was found.
template <typename Slot>
bool find(HMODULE dll, Slot& slot, const char* name) {
  slot = dll ? reinterpret_cast<Slot>(reinterpret_cast<void*>(GetProcAddress(dll, name))) : nullptr;
  return slot != nullptr;
}

}  // namespace

const LateCalls& lateCalls() {
  static LateCalls calls;
  static bool looked = false;
  if (!looked) {
    looked = true;
    // KERNEL32 is mapped in every process; never loaded, never searched for.
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    find(kernel, calls.setDefaultDllDirectories, "SetDefaultDllDirectories");
    find(kernel, calls.setDllDirectory, "SetDllDirectoryW");
    find(kernel, calls.finalPathByHandle, "GetFinalPathNameByHandleW");
    find(kernel, calls.setFileInformationByHandle, "SetFileInformationByHandle");
    find(kernel, calls.compareStringOrdinal, "CompareStringOrdinal");
  }
  return calls;
}

const RestartManagerCalls* restartManager() {
  static RestartManagerCalls calls;
  static int state = 0;  // 0 not looked up yet, 1 there, -1 missing
  if (state == 0) {
    // Not an import, not even a delayed one: a system without it (before
    // Vista) must still install, only without naming the programs.
    const HMODULE dll = loadSystemLibrary("rstrtmgr.dll");
    // && stops at the first missing name, so later slots keep their zero-initialised nullptr;
    // state -1 then hides the whole table anyway.
    state = find(dll, calls.startSession, "RmStartSession") && find(dll, calls.endSession, "RmEndSession") &&
                    find(dll, calls.registerResources, "RmRegisterResources") && find(dll, calls.getList, "RmGetList")
                ? 1
                : -1;
  }
  return state == 1 ? &calls : nullptr;
}

const VersionCalls* versionCalls() {
  static VersionCalls calls;
  static int state = 0;
  if (state == 0) {
    const HMODULE dll = loadSystemLibrary("version.dll");
    state = find(dll, calls.infoSize, "GetFileVersionInfoSizeW") && find(dll, calls.info, "GetFileVersionInfoW") &&
                    find(dll, calls.query, "VerQueryValueW")
                ? 1
                : -1;
  }
  return state == 1 ? &calls : nullptr;
}

ShellExecuteExFn shellExecuteEx() {
  static ShellExecuteExFn call;
  static bool looked = false;
  if (!looked) {
    looked = true;
    find(loadSystemLibrary("shell32.dll"), call, "ShellExecuteExW");
  }
  return call;
}

MessageBoxFn messageBox() {
  static MessageBoxFn call;
  static bool looked = false;
  if (!looked) {
    looked = true;
    find(loadSystemLibrary("user32.dll"), call, "MessageBoxW");
  }
  return call;
}

const DpiCalls& dpiCalls() {
  static DpiCalls calls;
  static bool looked = false;
  if (!looked) {
    looked = true;
    const HMODULE user = loadSystemLibrary("user32.dll");
    find(user, calls.dpiForWindow, "GetDpiForWindow");
    find(user, calls.dpiForSystem, "GetDpiForSystem");
    find(user, calls.adjustWindowRectExForDpi, "AdjustWindowRectExForDpi");
    find(user, calls.systemParametersInfoForDpi, "SystemParametersInfoForDpi");
    find(user, calls.systemMetricsForDpi, "GetSystemMetricsForDpi");
  }
  return calls;
}

DWORD finalPathOf(HANDLE file, wchar_t* out, DWORD size) {
  const auto finalPath = lateCalls().finalPathByHandle;
  if (!finalPath) return 0;
  const DWORD length = finalPath(file, out, size, 0 /* FILE_NAME_NORMALIZED | VOLUME_NAME_DOS */);
  // On success the call returns the length without terminator, which is below size. When the
  // buffer is too small it returns the room needed, terminator included: size 260 for a path of
  // 300 characters gives 301, and so 0 here.
  return length < size ? length : 0;
}

}  // namespace onesetup
