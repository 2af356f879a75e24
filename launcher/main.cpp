// The launcher program: no window, no message; it ends with the setup
// program's exit code (see launcher.h).
//
// It runs without the C runtime: this function is its entry point and
// runtime.cpp holds the few library functions it uses, so that its file
// imports KERNEL32 alone. Each other import would be a DLL that the loader
// maps before the first instruction, found first beside the package, where
// a download folder may hold anything.
#include <windows.h>

#include "launcher/launcher.h"
#include "win/dll_safety.h"

// The stack is re-aligned on entry: the system does not promise the
// alignment that compiled code assumes.
extern "C" __attribute__((force_align_arg_pointer)) void launcherEntry() {
  onesetup::hardenDllLoading();
  // ExitProcess rather than a return: a thread the system started in the
  // process would otherwise keep it alive.
  ExitProcess(static_cast<UINT>(onesetup::runLauncher(kSetupRecord, kSetupRecordSize)));
}
