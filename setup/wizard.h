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
};

// The directory that the path field shows first: the folder of an earlier
// "UninstallString" of this product (quoted: between the first two quotes;
// unquoted: before the first blank), up to and including its last backslash
// ("" when it has none); without such a value the program files folder +
// product + "\".
std::string proposedDirectory(const std::string& product);

// Creates the window for a loaded package and runs the event loop until the
// user leaves. Returns false (nothing shown) when the window cannot be made.
bool runWizard(Package& package);

// Shows page 1, 2 or 3 and sets its Return/Escape keys.
void selectPage(int page);

}  // namespace onesetup
