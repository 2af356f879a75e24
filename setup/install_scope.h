// For whom this run installs: the whole machine (HKLM, the all-users Start
// menu, Program Files) or the person running it (HKCU, their own Start menu,
// their profile's Programs folder). Chosen once, before the installation
// starts, from the package's scope, "/ALLUSERS" or "/CURRENTUSER" and, for
// a package that leaves it open, the wizard.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "format/descriptor.h"
#include "win/run_log.h"

namespace onesetup {

void setPerUser(bool perUser);
bool isPerUser();

// Where the run's uninstall entry lives: HKCU or HKLM.
HKEY uninstallRoot();

// The folder kind of the Start menu's Programs folder that gets the program
// group: the user's own (kFolderPrograms) or all users' (kFolderCommonPrograms).
int32_t programsFolderKind();

// The folder kind of the desktop that gets the desktop shortcuts, likewise:
// kFolderDesktop or kFolderCommonDesktop.
int32_t desktopFolderKind();

// The folder in which the proposed installation directory of a product
// installed for the first time lies, with a trailing backslash: the program
// files folder, or the user's "%LOCALAPPDATA%\Programs\" ("" when neither
// can be found).
std::string defaultInstallParent();

// The scope a run starts in, or nullptr with the reason the switches are
// refused: a package for one scope takes no switch that asks for the other,
// and the two switches together contradict each other. `perUser` receives
// the choice: an either package installs per user unless "/ALLUSERS".
const char* startingScope(PackageScope scope, const Switches& switches, bool& perUser);

// True when a machine installation of this run must first be started again
// with administrator rights: an either package (a machine package's
// launcher has asked for them already), a process without them, and no
// such restart before (`restarted`, "/ELEVATED").
bool needsElevatedRestart(PackageScope scope, bool restarted);

// Starts this setup program again with administrator rights for a machine
// installation and waits for it. Its arguments: the package, "/ELEVATED
// /ALLUSERS", then of `switches` "/S", "/NOGROUP", "/LOG=" and, with
// `withDir`, "/D=" and the directory. The log, when there is one, is let
// go meanwhile and appended to by the new run. Returns its exit code, or -1
// when it could not be started (the person refused, or no rights to be had).
int runElevated(const std::string& packagePath, const Switches& switches, bool withDir);

}  // namespace onesetup
