// A whole installation and uninstallation driven as a user would, through
// the real windows: the package (launcher) started, the wizard clicked
// through, then the registered uninstall command started and its two
// windows answered. Shared by the cycle tests and the demo program that the
// main job runs. No GoogleTest here: every step returns false with a reason
// in `error` so the caller decides how to report. The file and registry
// helpers come from tests/win/support.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/win/support/installed.h"
#include "tests/win/support/scratch.h"

namespace onesetup::cycle {

// One file or directory found under a folder.
struct TreeItem {
  std::string relative;  // from the walked folder, with a leading backslash
  bool directory = false;
  uint64_t size = 0;
  FILETIME written{};
  DWORD attributes = 0;
};
// Everything under `dir`, depth first, parents before their contents, in
// listing order. Empty when `dir` is missing.
std::vector<TreeItem> walkTree(const std::string& dir);
// Relative paths of walkTree(dir), directories with a trailing backslash.
std::vector<std::string> treePaths(const std::string& dir);

// What the uninstaller may leave in a temporary folder: its "~TQ" directory
// (and any other "~TQ" name) and its "-del.bat" batch file.
std::vector<std::string> uninstallerLeftovers(const std::string& tempDir);
// Waits until uninstallerLeftovers(tempDir) is empty; false after `ms`.
bool waitUninstallerGone(const std::string& tempDir, DWORD ms = 20000);

// Shown each window that a run waits on once it is ready for the user (the
// wizard on "page1", "page2" before the directory is typed and "page3" at
// the end; the uninstaller's "confirmation" and, its pass over, "removal"
// window), for tests that look at the windows themselves.
using WindowInspector = std::function<void(HWND window, const char* which)>;

struct InstallChoice {
  std::string directory;  // typed into the path field; empty = keep the proposal
  bool programGroup = true;
  std::string arguments;  // given to the package after its own path
  // Called once the installation has begun, before the wait for its end:
  // answers what the run asks meanwhile.
  std::function<void()> whileInstalling;
};

struct InstallOutcome {
  std::string proposed;           // the path field as the wizard opened page 2
  std::string directory;          // the installation directory, as typed and confirmed
  std::string status;             // the status line at the end ("Done" or "Abort")
  DWORD exitCode = STILL_ACTIVE;  // the launcher's
};

// Starts `package` (a launcher with its package) with choice.arguments, clicks
// Next, types the directory, sets the program-group box, clicks Install,
// answers Yes to "Path already exist:" when the directory exists and holds
// no installation of the product (holdsInstallation()), waits for
// "Done" (or "Abort"), clicks Finish and waits until the launcher has
// ended. True when all that happened and the status is "Done".
// `onTargetPage`, when given, is called on the target page once its
// proposal is read, before the directory is typed (with the wizard's
// window): it sets what else the page offers, and an empty
// choice.directory then keeps the path field as it left it.
bool installThroughWizard(const std::string& package, const std::string& product, const InstallChoice& choice,
                          InstallOutcome& outcome, std::string& error, const WindowInspector& inspect = {});

struct UninstallOutcome {
  std::vector<std::string> log;  // the removal window's list box when OK came on
  // uninstallerLeftovers() of this process's temporary folder (which the
  // uninstaller inherits) while the removal window was up: its "~TQ"
  // directory and batch file, proof that it worked there.
  std::vector<std::string> tempDuringRemoval;
};

// Starts the product's registered "UninstallString" as the system's list of
// installed software would, sets "Don't delete new files" to `keepNewFiles`,
// clicks Yes, waits for the removal window to enable OK, reads its log,
// clicks OK and waits until the removal stage has ended. It does not wait
// for the batch file (see waitUninstallerGone). Any process it started that
// still runs on failure is ended.
bool uninstallThroughWindows(const std::string& product, bool keepNewFiles, UninstallOutcome& outcome,
                             std::string& error, const WindowInspector& inspect = {});

// A run that must show nothing: the program, everything it starts and
// everything those start are watched until the program has ended.
struct WatchedRun {
  DWORD exitCode = STILL_ACTIVE;
  // "title (pid N)" of every visible top-level window that any process of
  // the tree showed while it was polled (every 10 ms).
  std::vector<std::string> windows;
};
// Starts `commandLine` (the program path quoted by the caller) and polls
// until it has ended. False with `error` when it did not start or did not
// end within a minute (it is then ended).
bool runWatched(const std::string& commandLine, WatchedRun& run, std::string& error);

}  // namespace onesetup::cycle
