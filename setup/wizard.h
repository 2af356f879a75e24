// The setup program's window: three wizard pages (info, target, progress),
// the event loop that drives them and the check of the chosen directory.
#pragma once
#include <string>

#include "setup/package.h"

namespace onesetup {

// Gadget numbers; a button's number is also the command it sends.
enum Gadget : int {
  kHeading = 0,
  kSeparator = 1,
  kPage1 = 3,
  kInfoBox = 4,
  kNext = 5,
  kCancel = 6,
  kPage2 = 7,
  kInstallToLabel = 8,
  kPathField = 9,
  kBrowse = 10,
  kGroupCheck = 11,
  kBack = 12,
  kInstall = 13,
  kPage3 = 14,
  kStatusLine = 15,
  kProgressBar = 16,
  kStop = 17,
  kFinish = 18,
  kInstalledLine = 19,  // page 1, only when the product is installed already
  kForMe = 20,          // either package: install for the current user
  kForEveryone = 21,    // either package: install for all users
  kRunCheck = 22,       // page 3, once installed: start the package's program on leaving
};

// How the wizard starts, and what it leaves to its caller.
struct WizardStart {
  // Straight to the progress page, installing into `dir` with the program
  // group as `createGroup` says: the person chose them in the run that
  // started this one again with administrator rights.
  bool installAtOnce = false;
  std::string dir;
  bool createGroup = true;
  // This run was started again with administrator rights ("/ELEVATED"): it
  // never asks for them again.
  bool elevated = false;
  // Set by the wizard: the person chose to install an either package for
  // all users in a run without administrator rights, into `dir` with
  // `createGroup`. The window has closed; the caller starts the setup
  // program again with those rights to do it.
  bool restartForMachine = false;
};

// The directory that the path field shows first: the folder of an earlier
// "UninstallString" of this product (quoted: between the first two quotes;
// unquoted: before the first blank), up to and including its last backslash
// ("" when it has none); without such a value the program files folder +
// product + "\". Both in the run's scope (install_scope.h): HKCU and
// "%LOCALAPPDATA%\Programs\" for a per-user run.
std::string proposedDirectory(const std::string& product);

// Creates the window for a loaded package and runs the event loop until the
// user leaves. Returns false (nothing shown) when the window cannot be made.
// For an either package the second page offers "Only for me" and "For all
// users"; the choice sets the run's scope (install_scope.h) and, while the
// path field still holds the other scope's proposal, the proposed directory.
bool runWizard(Package& package, WizardStart& start);

// The program that the last page offers to start: the first file entry
// with kFlagRun, or nullptr.
const Entry* programToRun(const Descriptor& descriptor);

// Starts the installed `program` for the person, as they would from its
// shortcut: from an elevated run through the desktop's shell, so that it
// does not inherit the run's administrator rights; where there is no
// desktop to ask, it is not started (logged "Not started: "). Logged
// "Run: " and the path.
void startInstalledProgram(const std::string& program);

// Shows page 1, 2 or 3 and sets its Return/Escape keys.
void selectPage(int page);

}  // namespace onesetup
