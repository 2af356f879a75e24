#include <windows.h>

#include "support/helpers.h"
#include "uninstaller/command_line.h"
#include "uninstaller/file_handle.h"
#include "uninstaller/stages.h"

namespace onesetup {

const char kUninstallTitle[] = "Uninstall";
const char kHookName[] = "BeforeUninstall.exe";

Startup determineStartup() {
  Startup s;
  s.ownPath = ownPath();
  OwnLocation where = splitOwnPath(s.ownPath);
  s.ownDir = where.directory;
  s.ownFile = where.fileName;
  s.recordName = recordFileName(s.ownFile);
  SetCurrentDirectoryA(s.ownDir.c_str());
  return s;
}

void uninstallerMain(const char* commandLine) {
  Startup startup = determineStartup();
  if (isRemovalStageArgument(trimSpaces(commandParameter(commandLine, 1))))
    runRemovalStage(startup, parseDecimal(commandParameter(commandLine, 2)),
                    removalInstallDir(commandLine, startup.ownDir));
  else
    runConfirmationStage(startup);
}

bool loadWholeFile(const std::string& name, std::string& content) {
  FileHandle file(CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  content.clear();
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return false;
    if (got == 0) return true;
    content.append(buffer, got);
  }
}

}  // namespace onesetup
