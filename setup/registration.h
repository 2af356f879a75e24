// Uninstall registration: the carry-over of an earlier record at the start of
// an install run, and the uninstaller, record and registry values at its end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "format/descriptor.h"

namespace onesetup {

// Reads dir + "\uninstall.inf" and, when its first line is the magic, appends
// its sections to the (just emptied) lists and sets the carried counts. An
// ANSI record's lines are converted to UTF-8 from this system's code page.
void carryOverEarlierRecord(const std::string& dir);

// Writes dir\Uninstall.exe (the embedded uninstaller), dir\Uninstall.inf from
// the lists, and the registry values DisplayName and UninstallString (in
// HKCU for a per-user run, whose record then says so, else in HKLM). The
// record of a marked package (`utf8`) is UTF-8, its duplicates found as the
// file system compares names; an unmarked package's is in the ANSI code
// page as it always was, unless a path has no form there (a folder named in
// another script): then it is UTF-8 too, which the uninstaller reads alike.
// `program`, when given, is the uninstaller's packed record to write
// instead of the embedded one (a signed package's own copy, written as it
// is); when it does not unpack, the embedded copy is written. `kept`: the
// full paths of the files that stay when the product is uninstalled
// (without a purge), named in the record's trailer.
void registerUninstall(const std::string& dir, const std::string& product, bool utf8 = false,
                       const uint8_t* program = nullptr, size_t programSize = 0,
                       const std::vector<std::string>& kept = {});

// The rest of the product's Programs-and-Features entry, written after
// registerUninstall: DisplayVersion (the package file's ProductVersion text,
// else its FileVersion), Publisher (its CompanyName, when there is one),
// DisplayIcon (the package's icon, installed, when the package has one;
// else the first shortcut's target when that is an .exe, else the
// uninstaller), InstallLocation, the descriptor's texts (URLInfoAbout,
// HelpLink, URLUpdateInfo, Contact, as given), EstimatedSize (KB of the files this run
// wrote), NoModify = 1 and NoRepair = 1. The texts come from the version
// information of the file at `packagePath`.
void registerProgramDetails(const std::string& dir, const Descriptor& descriptor, const std::string& packagePath);

// What registerProgramDetails writes as DisplayVersion for the package file
// at `packagePath`: its ProductVersion text, else its FileVersion; "" when
// it has neither.
std::string packageDisplayVersion(const std::string& packagePath);

}  // namespace onesetup
