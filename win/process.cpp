#include "win/process.h"

#include <cstring>

#include "win/late_calls.h"

namespace onesetup {

namespace {

// Room in which runProgramWide() builds the folder of the program.
constexpr size_t kProgramDirRoom = 512;

}  // namespace

uintptr_t runProgramWide(const wchar_t* program, const wchar_t* params, const wchar_t* workDir, int options) {
  if (program == nullptr) return 0;

  // The program's folder, so that a setup file in the temporary folder runs
  // there rather than wherever its starter happened to be. The first
  // character is not looked at: "\setup.exe" has no folder of its own.
  wchar_t programDir[kProgramDirRoom];
  const wchar_t* derivedDir = nullptr;
  size_t len = 0;
  while (program[len]) ++len;
  for (size_t i = len; i-- > 1;) {
    if (program[i] == L'\\') {
      if (i + 1 < kProgramDirRoom) {
        std::memcpy(programDir, program, (i + 1) * sizeof(wchar_t));
        programDir[i + 1] = L'\0';
        derivedDir = programDir;
      }
      break;
    }
  }

  SHELLEXECUTEINFOW info;
  std::memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  // No error box from the shell when the program cannot be started: none of
  // the programs may show a message the caller did not ask for, and a box
  // here would leave a waiting caller blocked on it.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.hwnd = nullptr;
  info.lpVerb = (options & kRunElevated) ? L"runas" : L"Open";
  info.lpFile = program;
  info.lpParameters = params;
  info.lpDirectory = (workDir != nullptr && workDir[0] != L'\0') ? workDir : derivedDir;
  info.nShow = (options & kRunHidden) ? SW_HIDE : SW_SHOWNORMAL;
  // The shell comes by full path rather than as an import: the launcher
  // imports KERNEL32 alone, so that no DLL beside a downloaded package can
  // be mapped before its first instruction.
  const ShellExecuteExFn shellExecute = shellExecuteEx();
  if (shellExecute == nullptr || !shellExecute(&info)) return 0;

  if (info.hProcess == nullptr) {
    // Opened through an association that gave no process: the shell's
    // success value (above 32) stands in for the handle.
    uintptr_t instance = reinterpret_cast<uintptr_t>(info.hInstApp);
    return instance != 0 ? instance : 1;
  }
  if (options & kRunWait) WaitForSingleObject(info.hProcess, INFINITE);
  // Callers may wait on or query the handle; it lives until the program ends.
  return reinterpret_cast<uintptr_t>(info.hProcess);
}

void delay(unsigned ms) { Sleep(ms); }

}  // namespace onesetup
