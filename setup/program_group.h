// The program-group step of a completed install run: a folder named after
// the product in the Start menu's Programs folder (all users' for a machine
// installation, the user's own for a per-user one, install_scope.h), a shortcut for every
// entry with the shortcut flag and one to the uninstaller, all recorded.
#pragma once
#include <string>
#include <vector>

#include "format/descriptor.h"

namespace onesetup {

// Shortcut name for an entry path: its file part without the text after the
// last dot and without that dot ("\bin\Game.exe" -> "Game", "read.me.txt" ->
// "read.me", "README" -> "README", ".config" -> "").
std::string shortcutName(const std::string& entryPath);

// Creates Programs\<product> (recorded by createPath), the shortcuts for
// flagged entries and "Uninstall <product>.lnk" to dir\uninstall.exe, and
// appends every shortcut file to gInstalledFiles whatever the shell did.
// `dir` has no trailing backslash. Moves neither the bar nor any event.
void createProgramGroup(const std::string& product, const std::string& dir, const std::vector<Entry>& entries);

}  // namespace onesetup
