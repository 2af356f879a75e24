// The start of the setup program and the uninstaller, in place of the C
// runtime's start files: these programs use the runtime's functions but none
// of what its start code prepares (command-line arrays, floating-point and
// console modes, thread-local storage, fixed-up references to imported
// data). Static constructors run first and the functions registered with
// atexit() last, as they would there; the runtime DLL initialises itself
// when it is loaded. scripts/check-pe.sh makes sure that the linker left
// no references for the runtime's start to fix.
#include <windows.h>

extern "C" void __main();  // the compiler's runner of static constructors

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int show);

namespace {
// Static destructors and the like; the runtime's own table is filled only
// by its start code.
using ExitFunction = void (*)();
ExitFunction gAtExit[64];
int gAtExitCount = 0;
}  // namespace

extern "C" int atexit(ExitFunction function) {
  if (gAtExitCount == 64) return -1;
  gAtExit[gAtExitCount++] = function;
  return 0;
}

extern "C" void programStart() {
  __main();
  STARTUPINFOA startup;
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWDEFAULT;
  const int code = WinMain(GetModuleHandleA(nullptr), nullptr, GetCommandLineA(), show);
  while (gAtExitCount > 0) gAtExit[--gAtExitCount]();
  ExitProcess(static_cast<UINT>(code));
}
