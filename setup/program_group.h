// The program-group step of a completed install run: a folder named after
// the product, or as the package names it, in the Start menu's Programs
// folder (all users' for a machine installation, the user's own for a
// per-user one, install_scope.h), a shortcut for every entry with the
// shortcut flag and one to the uninstaller, and on the desktop (likewise
// all users' or the user's) one for every entry with the desktop flag, all
// recorded.
#pragma once
#include <string>
#include <vector>

#include "format/descriptor.h"

namespace onesetup {

// Shortcut name for an entry path: its file part without the text after the
// last dot and without that dot ("\bin\Game.exe" -> "Game", "read.me.txt" ->
// "read.me", "README" -> "README", ".config" -> "").
std::string shortcutName(const std::string& entryPath);

// Creates Programs\<group> (recorded by createPath; `group` empty: the
// product's name), the shortcuts for flagged entries (named as the entry
// says, or by shortcutName) and "Uninstall <product>.lnk" to
// dir\uninstall.exe, then the desktop shortcuts, and appends every shortcut
// file to gInstalledFiles whatever the shell did. `dir` has no trailing
// backslash. Moves neither the bar nor any event.
void createProgramGroup(const std::string& product, const std::string& group, const std::string& dir,
                        const std::vector<Entry>& entries);

}  // namespace onesetup
