// The start of the setup program and the uninstaller, in place of the C
// runtime's start files: these programs use the runtime's functions but none
// of what its start code prepares (command-line arrays, floating-point and
// console modes, thread-local storage, relocations of imported data). Static
// constructors run first, as they would there; the runtime DLL initialises
// itself when it is loaded.
#include <windows.h>

extern "C" void __main();  // the compiler's runner of static constructors

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int show);

extern "C" void programStart() {
  __main();
  STARTUPINFOA startup;
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWDEFAULT;
  ExitProcess(static_cast<UINT>(WinMain(GetModuleHandleA(nullptr), nullptr, GetCommandLineA(), show)));
}
