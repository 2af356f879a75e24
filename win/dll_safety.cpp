#include "win/dll_safety.h"

#include "win/late_calls.h"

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
// loading those by full path does no harm. The names follow one another,
// each ending with its NUL, the list with an empty name: no table of
// addresses, each of which would need a relocation.
constexpr char kLateLoadedDlls[] =
    "uxtheme.dll\0dwmapi.dll\0version.dll\0cryptbase.dll\0shcore.dll\0"
    "imm32.dll\0userenv.dll\0propsys.dll\0apphelp.dll\0oleacc.dll\0"
    "clbcatq.dll\0setupapi.dll\0profapi.dll\0ntmarta.dll\0textshaping.dll\0";

}  // namespace

void hardenDllLoading() {
  restrictDllSearch();
  preloadSystemDlls();
}

void restrictDllSearch() {
  // Older systems lack the call; there the full system directory path of
  // every explicit load keeps those loads safe.
  const LateCalls& calls = lateCalls();
  const DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
  if (calls.setDefaultDllDirectories && calls.setDefaultDllDirectories(kSearchSystem32)) gSearchRestricted = true;
  // Also drop the current directory from the search order.
  if (calls.setDllDirectory) calls.setDllDirectory(L"");
}

void preloadSystemDlls() {
  for (const char* name = kLateLoadedDlls; *name; name += std::strlen(name) + 1) loadSystemLibrary(name);
}

HMODULE loadSystemLibrary(const char* name) {
  // The system directory may lie on a path outside the ANSI code page; the
  // names asked for are ASCII and widen byte by byte.
  wchar_t path[MAX_PATH];
  UINT len = GetSystemDirectoryW(path, MAX_PATH);
  const size_t nameLen = std::strlen(name);
  if (len == 0 || len + 1 + nameLen >= MAX_PATH) return nullptr;
  path[len++] = L'\\';
  for (size_t i = 0; i <= nameLen; ++i) path[len + i] = static_cast<unsigned char>(name[i]);
  return LoadLibraryExW(path, nullptr, gSearchRestricted ? 0 : LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace onesetup
