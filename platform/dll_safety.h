// Start-up hardening against DLL planting. The programs are started from
// folders that others can write to (Downloads, the temporary folder); a DLL
// placed beside them must never be loaded in place of a system DLL.
#pragma once
#include <windows.h>

namespace onesetup {

// Restricts the DLL search to the system directory where the system offers
// SetDefaultDllDirectories (looked up at run time). Call it first thing in
// every program, before anything can load a DLL.
void restrictDllSearch();

// Loads a system DLL by its full path in the system directory. Returns the
// module, or nullptr when it cannot be loaded.
HMODULE loadSystemLibrary(const char* name);

}  // namespace onesetup
