// Start-up hardening against DLL planting. The programs are started from
// folders that others can write to (Downloads, the temporary folder); a DLL
// placed beside them, in the current directory or in the temporary folder
// must never be loaded in place of a system DLL.
//
// Two holes remain after restricting the search, and the calls below close
// them: a DLL that the system loads late by bare name (the theme engine when
// the first window appears, the shell's helpers inside ShellExecuteEx) is
// looked for beside the program where the restriction is missing or where
// the system ignores it; and a DLL that the loader maps before the first
// instruction (imports and their dependencies) is out of the program's
// reach altogether. The first is met by loading those DLLs by full path
// beforehand, the second by importing only DLLs the system always takes
// from its own directory (KERNEL32 in the launcher) and by starting the
// setup program from a folder that nobody else could have filled.
#pragma once
#include <windows.h>

namespace onesetup {

// Restricts the DLL search, then preloads the late-loaded system DLLs (see
// preloadSystemDlls). Call it first thing in every program, before anything
// can load a DLL and before any window exists.
void hardenDllLoading();

// Restricts the DLL search to the system directory where the system offers
// SetDefaultDllDirectories (looked up at run time), and drops the current
// directory from the search order where SetDllDirectoryW exists.
void restrictDllSearch();

// Loads, by full path from the system directory, each DLL that the system
// loads late on its own by bare name (uxtheme, dwmapi, version, cryptbase,
// shcore, imm32, userenv, propsys, apphelp, oleacc, clbcatq, setupapi,
// profapi, ntmarta, textshaping). A later load by bare name then finds the
// module already in memory instead of searching for it. DLLs this system
// lacks are skipped; nothing is ever unloaded.
void preloadSystemDlls();

// Loads a system DLL by its full path in the system directory; its own
// dependencies are looked for in the system directory first as well.
// Returns the module, or nullptr when it cannot be loaded (also when the
// path would not fit MAX_PATH).
HMODULE loadSystemLibrary(const char* name);

}  // namespace onesetup
