// The setup program: loads the package named on its command line (its own
// file when none is given), runs the wizard, and ends with exit code 0
// whatever happened.
#include <windows.h>

#include <string>

#include "platform/dll_safety.h"
#include "setup/package.h"
#include "setup/wizard.h"
#include "support/helpers.h"

namespace {

// The first argument without its quotes; the launcher passes its own path
// quoted so that blanks in it keep it one argument.
std::string firstArgument(const char* commandLine) {
  const char* p = commandLine;
  // Skip the program's own name, quoted or not.
  if (*p == '"') {
    ++p;
    while (*p && *p != '"') ++p;
    if (*p == '"') ++p;
  } else {
    while (*p && *p != ' ' && *p != '\t') ++p;
  }
  while (*p == ' ' || *p == '\t') ++p;
  const char* start = p;
  if (*p == '"') {
    start = ++p;
    while (*p && *p != '"') ++p;
  } else {
    while (*p && *p != ' ' && *p != '\t') ++p;
  }
  return std::string(start, p);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  onesetup::hardenDllLoading();

  std::string path = firstArgument(GetCommandLineA());
  if (path.empty()) path = onesetup::ownPath();

  onesetup::Package package;
  switch (onesetup::loadPackage(path.c_str(), package)) {
    case onesetup::LoadResult::kOk:
      break;
    case onesetup::LoadResult::kCannotOpen:
      return 0;
    case onesetup::LoadResult::kOutOfMemory:
      MessageBoxA(nullptr, "out of memory", "error", MB_OK);
      return 0;
    case onesetup::LoadResult::kCorrupt:
      MessageBoxA(nullptr, "Corrupt file!", "error", MB_OK);
      return 0;
  }

  onesetup::runWizard(package);
  onesetup::fileClose(package.file);
  return 0;
}
