#include "platform/dll_safety.h"

#include <cstring>

namespace onesetup {

namespace {

// Set once SetDefaultDllDirectories has limited every search to the system
// directory. Without it, a load by full path asks for the altered search
// order instead, which looks in the DLL's own folder (the system directory)
// before the program's.
bool gSearchRestricted = false;

// The DLLs that the system loads by bare name after start-up: for the
// first window (themes, composition, input methods, text shaping), for
// file version and shell calls, for COM class lookup, for application
// compatibility and for security descriptors. Not every system has all of
// them, and on some systems some are known DLLs that are never searched for;
// loading those by full path does no harm.
const char* const kLateLoadedDlls[] = {
    "uxtheme.dll", "dwmapi.dll",   "version.dll", "cryptbase.dll", "shcore.dll",
    "imm32.dll",   "userenv.dll",  "propsys.dll", "apphelp.dll",   "oleacc.dll",
    "clbcatq.dll", "setupapi.dll", "profapi.dll", "ntmarta.dll",   "textshaping.dll",
};

}  // namespace

void hardenDllLoading() {
  restrictDllSearch();
  preloadSystemDlls();
}

void restrictDllSearch() {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (!kernel) return;
  // Older systems lack the call; there the full system directory path of
  // every explicit load keeps those loads safe.
  typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
  auto setDirs = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  const DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
  if (setDirs && setDirs(kSearchSystem32)) gSearchRestricted = true;
  // Also drop the current directory from the search order.
  typedef BOOL(WINAPI * SetDllDirectoryAFn)(LPCSTR);
  auto setDllDir = reinterpret_cast<SetDllDirectoryAFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryA")));
  if (setDllDir) setDllDir("");
}

void preloadSystemDlls() {
  for (const char* name : kLateLoadedDlls) loadSystemLibrary(name);
}

HMODULE loadSystemLibrary(const char* name) {
  char path[MAX_PATH];
  UINT len = GetSystemDirectoryA(path, MAX_PATH);
  if (len == 0 || len + 1 + std::strlen(name) >= sizeof path) return nullptr;
  path[len] = '\\';
  std::strcpy(path + len + 1, name);
  return LoadLibraryExA(path, nullptr, gSearchRestricted ? 0 : LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace onesetup
