// The setup program: loads the package named on its command line (its own
// file when none is given) and runs the wizard. The launcher passes its own
// arguments on behind the package's path; with "/S" the installation runs
// without any window into the proposed directory or the one after "/D=".
//
// Exit codes: an interactive run always ends with 0. A silent run ends with
// 0 installed, 2 failed and rolled back, 3 could not start (no package,
// a bad argument, a corrupt descriptor, a directory that cannot be used).
#include <windows.h>

#include <string>

#include "platform/dll_safety.h"
#include "setup/engine.h"
#include "setup/package.h"
#include "setup/wizard.h"
#include "support/helpers.h"
#include "support/run_log.h"

namespace {

constexpr int kExitInstalled = 0;
constexpr int kExitFailed = 2;
constexpr int kExitCannotStart = 3;

// A path that names its drive or share: a relative one would depend on the
// current directory, which is the launcher's private folder.
bool isAbsolute(const std::string& path) {
  if (path.size() >= 3 && path[1] == ':' && path[2] == '\\') return true;
  return path.size() >= 3 && path[0] == '\\' && path[1] == '\\';
}

int endSilent(int code) {
  onesetup::logExitCode(code);
  return code;
}

// The silent run on a loaded package: the directory check as the wizard
// makes it, with Yes to an existing directory, then the installation.
int installSilently(onesetup::Package& package, const onesetup::Switches& switches) {
  const std::string& product = package.descriptor.product;
  std::string dir = switches.hasDir ? switches.dir : onesetup::proposedDirectory(product);
  while (!dir.empty() && dir.back() == '\\') dir.pop_back();
  if (!isAbsolute(dir)) {
    onesetup::logLine("Not a full path: \"" + dir + "\"");
    return kExitCannotStart;
  }
  if (onesetup::probeFileSize(dir.c_str()) >= 0) {
    onesetup::showMessage(nullptr, "Can't create Directory!\n" + dir, product, MB_OK);
    return kExitCannotStart;
  }
  return onesetup::runInstall(package, dir, !switches.noGroup) ? kExitInstalled : kExitFailed;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  onesetup::hardenDllLoading();

  const char* rest = onesetup::afterProgramName(GetCommandLineA());
  std::string path = onesetup::takeArgument(rest, rest);
  if (path.empty()) path = onesetup::ownPath();
  const onesetup::Switches switches = onesetup::parseSwitches(rest);
  onesetup::setSilent(switches.silent);
  const bool silent = switches.silent;
  if (!switches.log.empty() && !onesetup::openRunLog(switches.log) && silent)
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

  int code = 0;
  if (silent)
    code = endSilent(installSilently(package, switches));
  else
    onesetup::runWizard(package);
  onesetup::fileClose(package.file);
  return code;
}
