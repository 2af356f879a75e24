#include "platform/dll_safety.h"

#include <cstring>

namespace onesetup {

void restrictDllSearch() {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (!kernel) return;
  // Older systems lack the call; there the system directory path below still
  // keeps explicit loads safe.
  typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
  auto setDirs = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  const DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
  if (setDirs) setDirs(kSearchSystem32);
  // Also drop the current directory from the search order.
  typedef BOOL(WINAPI * SetDllDirectoryAFn)(LPCSTR);
  auto setDllDir = reinterpret_cast<SetDllDirectoryAFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryA")));
  if (setDllDir) setDllDir("");
}

HMODULE loadSystemLibrary(const char* name) {
  char path[MAX_PATH + 64];
  UINT len = GetSystemDirectoryA(path, MAX_PATH);
  if (len == 0 || len >= MAX_PATH || len + 1 + std::strlen(name) >= sizeof path) return nullptr;
  path[len] = '\\';
  std::strcpy(path + len + 1, name);
  return LoadLibraryA(path);
}

}  // namespace onesetup
