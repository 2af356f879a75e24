/*
 * Keeps the run's one scope flag and derives from it every place that depends on scope: the
 * uninstall root, the Start menu and desktop folder kinds, and the default parent folder.
 * startingScope works out the flag's value from the package's scope and the switches, and
 * setPerUser stores it. Each getter reads the flag when it is called, so setPerUser must come
 * before any of them. runElevated hands a machine run to a new process with administrator rights
 * and lets go of the log while it waits.
 */
#include "setup/install_scope.h"

#include "win/files.h"
#include "win/process.h"
#include "win/shell.h"

namespace onesetup {

namespace {

bool gPerUser = false;

}  // namespace

void setPerUser(bool perUser) { gPerUser = perUser; }
bool isPerUser() { return gPerUser; }

HKEY uninstallRoot() { return gPerUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

int32_t programsFolderKind() { return gPerUser ? kFolderPrograms : kFolderCommonPrograms; }
int32_t desktopFolderKind() { return gPerUser ? kFolderDesktop : kFolderCommonDesktop; }

std::string defaultInstallParent() {
  if (!gPerUser) return specialFolder(kFolderProgramFiles);
  // Where the system itself puts programs installed for one user.
  const std::string local = specialFolder(kFolderLocalAppData);
  // An empty profile folder is passed on as "" so that no relative "Programs\" is proposed.
  return local.empty() ? local : local + "Programs\\";
}

const char* startingScope(PackageScope scope, const Switches& switches, bool& perUser) {
  if (switches.allUsers && switches.currentUser) return "/ALLUSERS and /CURRENTUSER contradict each other";
  switch (scope) {
    case PackageScope::kMachine:
      perUser = false;
      return switches.currentUser ? "This package installs for all users only" : nullptr;
    case PackageScope::kUser:
      perUser = true;
      return switches.allUsers ? "This package installs for the current user only" : nullptr;
    case PackageScope::kEither:
      break;
  }
  // Only an either package reaches this line: with no switch it installs per user, and with
  // "/ALLUSERS" for the machine.
  perUser = !switches.allUsers;
  return nullptr;
}

bool needsElevatedRestart(PackageScope scope, bool restarted) {
  return scope == PackageScope::kEither && !gPerUser && !restarted && !isElevated();
}

int runElevated(const std::string& packagePath, const Switches& switches, bool withDir) {
  std::string params = "\"" + packagePath + "\" /ELEVATED /ALLUSERS";
  if (switches.silent) params += " /S";
  if (switches.noGroup) params += " /NOGROUP";
  if (!switches.log.empty()) params += " \"/LOG=" + switches.log + "\"";
  if (withDir) params += " /D=" + switches.dir;  // last: it takes the rest of the line
  // Closed so that the new process can open the same log and append to it; this run reopens it in
  // append mode after the wait.
  closeRunLog();
  const uintptr_t process = runProgram(ownPath(), params, "", kRunWait | kRunElevated);
  if (!switches.log.empty()) openRunLog(switches.log, true);
  DWORD code = 0;
  if (process == 0) return -1;
  // An exit code that cannot be read is reported as 0, the installed code.
  if (!GetExitCodeProcess(reinterpret_cast<HANDLE>(process), &code)) return 0;
  return static_cast<int>(code);
}

}  // namespace onesetup
