// The delay-load helper of the setup program and the uninstaller, in place
// of the toolchain's: every DLL beyond KERNEL32 is imported delay-loaded
// (cmake/OneSetupProgram.cmake), and the first call into one comes here.
// The program's DLL-safety set-up has run by then (hardenDllLoading() is the
// first thing WinMain does), and the DLL is loaded by its full path in the
// system directory, so that no DLL of the same name beside the program, in
// the current directory or anywhere on the search path is taken instead.
// The common controls are the exception: the manifest names their version,
// and the system finds it in its side-by-side store only for a load by
// name; the search is limited to the system directory by then.
//
// Linked into those two programs only (not through a library, so that this
// definition is the one the linker takes over the toolchain's).
#include <windows.h>

#include "win/dll_safety.h"

namespace {

// The delay-import descriptor as the linker lays it out, with relative
// addresses (the only form these programs are linked with).
struct DelayDescriptor {
  DWORD attributes;
  DWORD dllName;
  DWORD module;
  DWORD addressTable;
  DWORD nameTable;
  DWORD boundTable;
  DWORD unloadTable;
  DWORD timeStamp;
};

// A system DLL or a function in it that is missing leaves the program
// nothing to do; it ends as one that could not start.
constexpr UINT kCannotStart = 3;

// The DLL names of the import directory are ASCII.
bool isCommonControls(const char* dll) {
  const char* want = "comctl32.dll";
  for (; *dll && *want; ++dll, ++want)
    if ((*dll | 0x20) != *want) return false;
  return *dll == *want;
}

}  // namespace

extern "C" IMAGE_DOS_HEADER __ImageBase;

extern "C" FARPROC WINAPI __delayLoadHelper2(const DelayDescriptor* descriptor, FARPROC* slot) {
  char* const base = reinterpret_cast<char*>(&__ImageBase);
  const char* dll = base + descriptor->dllName;
  HMODULE* module = reinterpret_cast<HMODULE*>(base + descriptor->module);
  if (!*module) {
    *module = isCommonControls(dll) ? LoadLibraryW(L"comctl32.dll") : onesetup::loadSystemLibrary(dll);
    if (!*module) ExitProcess(kCannotStart);
  }
  const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + descriptor->nameTable);
  const auto* first = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + descriptor->addressTable);
  const IMAGE_THUNK_DATA& name = names[reinterpret_cast<const IMAGE_THUNK_DATA*>(slot) - first];
  const char* proc = IMAGE_SNAP_BY_ORDINAL(name.u1.Ordinal)
                         ? reinterpret_cast<const char*>(static_cast<ULONG_PTR>(IMAGE_ORDINAL(name.u1.Ordinal)))
                         : reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + name.u1.AddressOfData)->Name;
  const FARPROC function = GetProcAddress(*module, proc);
  if (!function) ExitProcess(kCannotStart);
  *slot = function;
  return function;
}
