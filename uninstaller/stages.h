// The uninstaller's two stages. Both run in the same executable: the
// confirmation stage from the installation directory, the removal stage from
// the temporary copy that the confirmation stage starts with "/Uninstall".
#pragma once
#include <cstdint>
#include <string>

namespace onesetup {

// Title of every message box of the uninstaller.
extern const char kUninstallTitle[];
// The optional program run before anything is removed.
extern const char kHookName[];  // "BeforeUninstall.exe"

// Exit codes of a silent run (an interactive one always ends with 0).
constexpr int kExitRemoved = 0;
constexpr int kExitNotAllRemoved = 2;  // some files could not be removed
// Removed, but a file that a program held goes only at the next restart;
// what package managers read as "restart needed".
constexpr int kExitRestartNeeded = 3010;
constexpr int kExitCannotStart = 3;  // nothing was removed

// Values both stages compute first.
struct Startup {
  std::string ownPath;     // full path of the running executable
  std::string ownDir;      // its directory, with a trailing backslash
  std::string ownFile;     // its file name, "Uninstall.exe"
  std::string recordName;  // "Uninstall.INF"
};

// Determines the start-up values from the own path and makes the own
// directory the current one, so that relative names resolve there.
Startup determineStartup();

// The whole program for a full command line (as GetCommandLineA gives it):
// the removal stage for a first argument of exactly "/Uninstall", with the
// second parameter as its keep-new-files flag, the third as the
// installation directory (see removalInstallDir()) and the fourth as the
// program group's owner (removalOwnsProgramGroup()); the confirmation stage
// for anything else. The switches "/S", "/PURGE" and "/LOG=FILE" follow the
// positional arguments (win/run_log.h). Returns the exit code.
int uninstallerMain(const char* commandLine);

// Confirmation stage: asks, runs the hook, prepares the temporary copy and
// the batch file, starts the copy and deletes the uninstall key (in HKCU
// for a per-user installation, whose record says so, else in HKLM). Silent:
// asks nothing (new files are kept unless `purge`), waits for the removal
// stage and returns its exit code. A purge (with new files not kept) also
// removes the files that the package kept, as the removal stage learns from
// the /PURGE it passes on.
//
// The program asks for no rights of its own (asInvoker), so that one
// uninstaller serves both scopes. A machine installation's record, read in a
// process without administrator rights, starts this program again with
// them ("/ELEVATED" in front of `arguments`, the command line after the
// program's name) and waits for it: its code is this run's, and -1 when
// it could not be started (the person refused).
int runConfirmationStage(const Startup& startup, bool purge, const std::string& logFile, const std::string& arguments,
                         bool elevated);

// Removal stage: removes what the record lists (keepNewFiles != 0 keeps
// directories that hold files nobody listed) as far as it lies inside
// `installDir` or in a program group (one that `ownsProgramGroup`), shows the log, and on OK starts the
// self-deletion batch file. Silent: no window, each line goes to the log,
// a held file is waited for and then deleted at the next restart; returns
// kExitNotAllRemoved when a file could neither be removed nor left to the
// restart, else kExitRestartNeeded when one was left to it. The files the
// record's trailer keeps stay unless `purge`.
int runRemovalStage(const Startup& startup, int32_t keepNewFiles, const std::string& installDir, bool ownsProgramGroup,
                    bool purge = false);

// The whole content of a file; false when it cannot be opened or read.
bool loadWholeFile(const std::string& name, std::string& content);

}  // namespace onesetup
