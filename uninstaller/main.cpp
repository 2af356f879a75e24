// The uninstaller: Uninstall.exe, written beside the installed product.
#include <windows.h>

#include "win/dll_safety.h"
#include "win/process.h"
#include "uninstaller/stages.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  onesetup::hardenDllLoading();
  return onesetup::uninstallerMain(onesetup::commandLine().c_str());
}
