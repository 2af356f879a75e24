#include "platform/late_calls.h"

#include <type_traits>

#include "platform/dll_safety.h"

namespace onesetup {

DWORD finalPathOf(HANDLE file, char* out, DWORD size) {
  typedef DWORD(WINAPI * FinalPathFn)(HANDLE, LPSTR, DWORD, DWORD);
  const FinalPathFn finalPath = reinterpret_cast<FinalPathFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleA")));
  if (!finalPath) return 0;
  const DWORD length = finalPath(file, out, size, 0 /* FILE_NAME_NORMALIZED | VOLUME_NAME_DOS */);
  return length < size ? length : 0;
}

const RestartManagerCalls* restartManager() {
  static RestartManagerCalls calls;
  static int state = 0;  // 0 not looked up yet, 1 there, -1 missing
  if (state == 0) {
    state = -1;
    // Not an import, not even a delayed one: a system without it (before
    // Vista) must still install, only without naming the programs.
    if (HMODULE dll = loadSystemLibrary("rstrtmgr.dll")) {
      const auto find = [dll](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
            reinterpret_cast<void*>(GetProcAddress(dll, name)));
        return slot != nullptr;
      };
      if (find(calls.startSession, "RmStartSession") && find(calls.endSession, "RmEndSession") &&
          find(calls.registerResources, "RmRegisterResources") && find(calls.getList, "RmGetList"))
        state = 1;
    }
  }
  return state == 1 ? &calls : nullptr;
}

}  // namespace onesetup
