// The start of the setup program and the uninstaller, in place of the C
// runtime's start files: these programs use the runtime's functions but none
// of what its start code prepares (command-line arrays, floating-point and
// console modes, thread-local storage, fixed-up references to imported
// data). Static constructors run first and the functions registered with
// atexit() last, as they would there; the runtime DLL initialises itself
// when it is loaded. scripts/check/check-pe.sh makes sure that the linker left
// no references for the runtime's start to fix.
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int show);

using ExitFunction = void (*)();

// The static constructors and destructors, as the linker lays them out: -1,
// the functions, 0. They are run here rather than by the compiler's own
// runner, which would bring its unwind table along.
extern "C" ExitFunction __CTOR_LIST__[];
extern "C" ExitFunction __DTOR_LIST__[];

namespace {
// Static destructors and the like; the runtime's own table is filled only
// by its start code.
ExitFunction gAtExit[64];
int gAtExitCount = 0;
}  // namespace

extern "C" int atexit(ExitFunction function) {
  if (gAtExitCount == 64) return -1;
  gAtExit[gAtExitCount++] = function;
  return 0;
}

namespace {
void runStaticDestructors() {
  for (ExitFunction* p = __DTOR_LIST__ + 1; *p; ++p) (*p)();
}

// Last constructor first, as the compiler's runner does; the destructors
// then run among the atexit() functions.
void runStaticConstructors() {
  int count = 0;
  while (__CTOR_LIST__[count + 1]) ++count;
  for (int i = count; i >= 1; --i) __CTOR_LIST__[i]();
  atexit(runStaticDestructors);
}
}  // namespace

extern "C" void programStart() {
  runStaticConstructors();
  STARTUPINFOW startup;
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWDEFAULT;
  // No ANSI command line: the programs read theirs in UTF-8 themselves
  // (commandLine() in process.h), so that no character is lost.
  char none[] = "";
  const int code = WinMain(GetModuleHandleW(nullptr), nullptr, none, show);
  while (gAtExitCount > 0) gAtExit[--gAtExitCount]();
  ExitProcess(static_cast<UINT>(code));
}
