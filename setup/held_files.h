// Earlier files that another program holds open while the run replaces
// them: a product that is running while it is upgraded.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace onesetup {

// True when `error`, from a rename of a file that exists, means another
// program holds it: a sharing or lock violation, or access denied (a
// program that runs from the file).
bool isHeldError(DWORD error);

// The names of the programs that hold `path` open, as the Restart Manager
// tells them, joined by ", ", each once; empty when the system cannot tell
// (no Restart Manager, or one that names nobody).
std::string programsHolding(const std::string& path);

// Has the system move the complete file `temp` over `target` at the next
// restart. False when this run may not arrange that (it needs the rights to
// write the machine's list of pending renames: an administrator's).
bool replaceAtRestart(const std::string& temp, const std::string& target);

// Withdraws from the machine's list of pending renames every rename whose
// source is one of the temporary files in `pairs` (target, temporary file,
// target, ...); the list's other renames stay as they are, and the value
// goes when nothing is left in it. The temporary files themselves stay, for
// the caller to delete.
void withdrawRestartReplacements(const std::vector<std::string>& pairs);

}  // namespace onesetup
