// The setup program: loads the package named on its command line (its own
// file when none is given) and runs the wizard. The launcher passes its own
// arguments on behind the package's path; with "/S" the installation runs
// without any window into the proposed directory or the one after "/D=".
//
// An either package installs for the user who runs it, or with "/ALLUSERS"
// (or the wizard's choice) for the machine: the run then starts itself again
// with administrator rights ("/ELEVATED") and ends with that run's code.
//
// Exit codes: an interactive run always ends with 0. A silent run ends with
// 0 installed, 3010 installed but some file is replaced only at the next
// restart, 2 failed and rolled back, 3 could not start (no package,
// a bad argument, a corrupt descriptor, a directory that cannot be used,
// another run of the product that did not end within 60 s).
#include <windows.h>

#include <string>

#include "win/dll_safety.h"
#include "setup/engine.h"
#include "setup/install_dir.h"
#include "setup/installed_version.h"
#include "setup/install_scope.h"
#include "setup/package.h"
#include "setup/wizard.h"
#include "win/files.h"
#include "win/process.h"
#include "win/text.h"
#include "win/run_log.h"

namespace {

constexpr int kExitInstalled = 0;
constexpr int kExitFailed = 2;
constexpr int kExitRestartNeeded = 3010;  // what package managers read as "restart needed"
constexpr int kExitCannotStart = 3;

int endSilent(int code) {
  onesetup::logExitCode(code);
  return code;
}

// The silent run on a loaded package: the directory check as the wizard
// makes it, with Yes to an existing directory, then the installation.
int installSilently(onesetup::Package& package, const onesetup::Switches& switches) {
  const std::string& product = package.descriptor.product;
  std::string dir = switches.hasDir ? switches.dir : onesetup::proposedDirectory(product);
  const onesetup::InstalledProduct installed = onesetup::findInstalled(product, package.path);
  onesetup::logInstalled(installed, product);
  // Nobody to ask: the caller chose this package.
  if (installed.order == onesetup::VersionOrder::kOlder)
    onesetup::logLine("Older than the installed version: installing it all the same");
  int32_t probe;
  if (const char* refusal = onesetup::checkInstallDir(dir, probe)) {
    onesetup::showMessage(nullptr, refusal + dir, product, MB_OK);
    return kExitCannotStart;
  }
  if (!onesetup::runInstall(package, dir, !switches.noGroup)) return kExitFailed;
  return onesetup::restartNeeded() ? kExitRestartNeeded : kExitInstalled;
}

HANDLE gProductLock = nullptr;

// One run per product at a time: two runs into one directory would each
// roll back, or record, the other's files. The lock is a mutex named after
// the product, machine-wide, for per-user installations too, since one user
// may install into a folder another installation uses ("Global\OneSetup "
// and the name in capitals, as the registry compares it; a backslash, which
// no product name holds, would make it another namespace's name and becomes
// "/"). It is held until the program ends, or hands the installation to a
// run with administrator rights. A second run asks Retry/Cancel, or,
// silent, logs why and waits up to 60 s. False when the run is not to go on.
bool lockProduct(const std::string& product, bool silent) {
  onesetup::WideText name = L"Global\\" + onesetup::nameKey("OneSetup " + product);
  for (size_t i = 7; i < name.size(); ++i)
    if (name[i] == L'\\') name[i] = L'/';
  HANDLE lock = gProductLock = CreateMutexW(nullptr, FALSE, name.c_str());
  if (!lock) return true;  // no lock to be had: the run goes on as it always did
  for (bool waited = false;; waited = true) {
    const DWORD got = WaitForSingleObject(lock, silent && waited ? 60000 : 0);
    // Abandoned: the other run ended without releasing it.
    if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) return true;
    if (silent && waited) return false;
    if (onesetup::showMessage(nullptr, "another installation of " + product + " is running", product, MB_RETRYCANCEL,
                              IDRETRY) != IDRETRY)
      return false;
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  onesetup::hardenDllLoading();

  const std::string line = onesetup::commandLine();
  const char* rest = onesetup::afterProgramName(line.c_str());
  std::string path = onesetup::takeArgument(rest, rest);
  if (path.empty()) path = onesetup::ownPath();
  const onesetup::Switches switches = onesetup::parseSwitches(rest);
  onesetup::setSilent(switches.silent);
  const bool silent = switches.silent;
  // A run started again with administrator rights adds to the log of the
  // run that started it.
  if (!switches.log.empty() && !onesetup::openRunLog(switches.log, switches.elevated) && silent)
    return kExitCannotStart;  // a log that was asked for and cannot be written
  onesetup::logLine("Package: " + path);
  if (silent && !switches.unknown.empty()) {
    onesetup::logLine("Unknown argument: " + switches.unknown);
    return endSilent(kExitCannotStart);
  }

  onesetup::Package package;
  switch (onesetup::loadPackage(path.c_str(), package)) {
    case onesetup::LoadResult::kOk:
      break;
    case onesetup::LoadResult::kCannotOpen:
      onesetup::logLine("Can't open the package");
      return silent ? endSilent(kExitCannotStart) : 0;
    case onesetup::LoadResult::kOutOfMemory:
      onesetup::showMessage(nullptr, "out of memory", "error", MB_OK);
      return silent ? endSilent(kExitCannotStart) : 0;
    case onesetup::LoadResult::kCorrupt:
      onesetup::showMessage(nullptr, "Corrupt file!", "error", MB_OK);
      return silent ? endSilent(kExitCannotStart) : 0;
  }

  bool perUser = false;
  if (const char* refusal = onesetup::startingScope(package.descriptor.scope, switches, perUser)) {
    onesetup::showMessage(nullptr, refusal, package.descriptor.product, MB_OK);
    onesetup::fileClose(package.file);
    return silent ? endSilent(kExitCannotStart) : 0;
  }
  onesetup::setPerUser(perUser);
  // A machine package's log stays as it always was.
  if (package.descriptor.scope != onesetup::PackageScope::kMachine)
    onesetup::logLine(perUser ? "Scope: current user" : "Scope: all users");

  int code = 0;
  if (onesetup::needsElevatedRestart(package.descriptor.scope, switches.elevated)) {
    // The run for the machine goes on in the new process; this one only
    // waits for it. An interactive run never took "/D=".
    onesetup::fileClose(package.file);
    const int elevated = onesetup::runElevated(path, switches, silent && switches.hasDir);
    if (elevated >= 0) return silent ? endSilent(elevated) : 0;
    onesetup::showMessage(nullptr, "Installing for all users needs administrator rights.", package.descriptor.product,
                          MB_OK);
    return silent ? endSilent(kExitCannotStart) : 0;
  }
  onesetup::WizardStart start;
  if (!lockProduct(package.descriptor.product, silent)) {
    code = silent ? endSilent(kExitCannotStart) : 0;
  } else if (silent) {
    code = endSilent(installSilently(package, switches));
  } else {
    // Started again for the machine by the wizard's own choice: the person
    // has chosen the directory already.
    start.installAtOnce = switches.elevated && switches.hasDir;
    start.dir = switches.dir;
    start.createGroup = !switches.noGroup;
    start.elevated = switches.elevated;
    onesetup::runWizard(package, start);
  }
  onesetup::fileClose(package.file);
  if (start.restartForMachine) {
    // The new run takes the lock over.
    if (gProductLock) {
      ReleaseMutex(gProductLock);
      CloseHandle(gProductLock);
    }
    onesetup::Switches machine = switches;
    machine.noGroup = !start.createGroup;
    machine.dir = start.dir;
    if (onesetup::runElevated(path, machine, true) < 0)
      onesetup::showMessage(nullptr, "Installing for all users needs administrator rights.", package.descriptor.product,
                            MB_OK);
  }
  return code;
}
