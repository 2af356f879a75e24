// Uninstall registration: the carry-over of an earlier record at the start of
// an install run, and the uninstaller, record and registry values at its end.
#pragma once
#include <string>

namespace onesetup {

// Reads dir + "\uninstall.inf" and, when its first line is the magic, appends
// its sections to the (just emptied) lists and sets the carried counts.
void carryOverEarlierRecord(const std::string& dir);

// Writes dir\Uninstall.exe (the embedded uninstaller), dir\Uninstall.inf from
// the lists, and the registry values DisplayName and UninstallString.
void registerUninstall(const std::string& dir, const std::string& product);

}  // namespace onesetup
