// Which version of the product is installed already, against the one this
// package installs: the first page's line about it, the question before an
// older package replaces a newer one, and whether a folder holds an
// installation of the product.
#pragma once
#include <string>

namespace onesetup {

enum class VersionOrder { kOlder, kSame, kNewer, kUnknown };

// How `package` compares with `installed` as dotted numbers: part by part
// from the left, numerically ("1.2.10" is newer than "1.2.9", "01" is 1),
// a missing part counting as 0 ("1.2" is the same as "1.2.0"), numbers of
// any length. Blanks around a text are ignored. kUnknown when either text
// is no dotted number: empty, a part that is not digits alone ("2.5 beta",
// "v1", "1, 0"), an empty part ("1..2", ".1", "1.").
VersionOrder compareVersions(const std::string& package, const std::string& installed);

// What the product's uninstall entry says about an earlier installation.
struct InstalledProduct {
  bool installed = false;                       // the entry has an "UninstallString"
  std::string installedVersion;                 // its "DisplayVersion"; "" when none
  std::string packageVersion;                   // what this package registers as DisplayVersion; "" when none
  VersionOrder order = VersionOrder::kUnknown;  // the package's against the installed
};

// Reads the product's uninstall entry and the version information of the
// package file at `packagePath`.
InstalledProduct findInstalled(const std::string& product, const std::string& packagePath);

// The first page's line for an installed product, "" when it is not:
// "Version 1.2 is installed; this package installs 1.3.", with
// "<product> is installed (version unknown)" and "this package's version is
// unknown." where a version is missing.
std::string installedLine(const InstalledProduct& found, const std::string& product);

// The Yes/No question before a package older than the installed version
// goes on (found.order is kOlder).
std::string olderPackageQuestion(const InstalledProduct& found);

// Writes to the run's log what the run found: installedLine(), and why the
// versions were not compared when they were not.
void logInstalled(const InstalledProduct& found, const std::string& product);

// True when `dir` holds an installation of `product`: an uninstall record
// whose header names it (letter case ignored, as the registry does).
bool holdsInstallationOf(const std::string& dir, const std::string& product);

}  // namespace onesetup
