#include <windows.h>

#include "win/files.h"
#include "win/owners.h"
#include "win/run_log.h"
#include "uninstaller/command_line.h"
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
  setCurrentDirectory(s.ownDir.c_str());
  return s;
}

namespace {

// The switches behind the first `positional` arguments.
Switches switchesAfter(const char* commandLine, int positional) {
  const char* rest = afterProgramName(commandLine);
  for (int i = 0; i < positional; ++i) takeArgument(rest, rest);
  return parseSwitches(rest);
}

// A relative log name means the caller's current directory, which the
// start-up is about to change.
std::string fullPathOf(const std::string& name) {
  if (name.empty()) return name;
  const std::string full = fullPathName(name);
  return full.empty() ? name : full;
}

}  // namespace

int uninstallerMain(const char* commandLine) {
  const bool removal = isRemovalStageArgument(trimSpaces(commandParameter(commandLine, 1)));
  Switches switches = switchesAfter(commandLine, removal ? kRemovalStageParameters : 0);
  switches.log = fullPathOf(switches.log);
  Startup startup = determineStartup();
  setSilent(switches.silent);
  // The removal stage adds to the log that the confirmation stage began. A
  // silent caller that asked for a log learns from it what was removed, so
  // a log that cannot be written stops the run before anything goes; the
  // removal stage finds the file the confirmation stage has just written.
  if (!switches.log.empty() && !openRunLog(switches.log, removal || switches.elevated) && switches.silent && !removal)
    return kExitCannotStart;
  if (switches.silent && !removal && !switches.unknown.empty()) {
    logLine("Unknown argument: " + switches.unknown);
    return kExitCannotStart;
  }
  int code = removal ? runRemovalStage(startup, parseDecimal(commandParameter(commandLine, 2)),
                                       removalInstallDir(commandLine, startup.ownDir),
                                       removalOwnsProgramGroup(commandLine), switches.purge)
                     : runConfirmationStage(startup, switches.purge, switches.log, afterProgramName(commandLine),
                                            switches.elevated);
  if (!switches.silent) return 0;
  if (!removal) logExitCode(code);
  return code;
}

bool loadWholeFile(const std::string& name, std::string& content) {
  ScopedHandle file(
      createFile(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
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
