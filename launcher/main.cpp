// The launcher program: no window, no message, exit code 0 in every case.
#include <windows.h>

#include "launcher/launcher.h"
#include "platform/dll_safety.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  onesetup::restrictDllSearch();
  return onesetup::runLauncher(kSetupRecord, kSetupRecordSize);
}
