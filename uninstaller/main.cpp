// The uninstaller: Uninstall.exe, written beside the installed product.
#include <windows.h>

#include "platform/dll_safety.h"
#include "uninstaller/stages.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  onesetup::hardenDllLoading();
  return onesetup::uninstallerMain(GetCommandLineA());
}
