// What an installation leaves outside its directory, as the Windows tests
// look at it: the product's uninstall key, its program group and the
// shortcuts in it; and which build of the shipped programs makes it.
#pragma once
#include <windows.h>

#include <string>

namespace onesetup::test {

// A shipped program under test, by its path in a build tree
// ("launcher/launcher.exe"), as a Windows path. It is the one built beside
// the tests, or, when ONESETUP_PRODUCT_BUILD names another build tree (the
// i686 one), that tree's.
std::string productProgram(const char* relative);

// The registry view that the programs under test write HKLM\Software into:
// KEY_WOW64_32KEY when they are 32-bit programs (on 64-bit Windows their
// keys land under Software\WOW6432Node, where the system's list of
// installed software finds them too), else KEY_WOW64_64KEY. Taken from the
// setup program under test itself.
REGSAM productView();

// The product's uninstall key under HKEY_LOCAL_MACHINE, spelt out here
// rather than taken from the setup program, so that the tests check where
// the entry really lands. The helpers below use it in productView(), or
// in `view` where they take one.
std::string uninstallKey(const std::string& product);
bool keyExists(const std::string& product, REGSAM view = productView());
// The REG_SZ value `name` of the product's uninstall key; "" when missing.
std::string uninstallValue(const std::string& product, const char* name);
// Writes the REG_SZ value `name`, creating the key; false on failure.
bool setUninstallValue(const std::string& product, const char* name, const std::string& text);
// Deletes the key with everything in it; harmless when it is missing.
void deleteUninstallKey(const std::string& product);

// True when `dir` holds an installation of `product`: its Uninstall.inf
// names the product on its second line. The setup program then asks no
// "Path already exist:" question for it.
bool holdsInstallation(const std::string& dir, const std::string& product);

// The folder of the program group of `product` (no trailing backslash): in
// the all-users Start menu, where a machine package puts it, or with
// `perUser` in the user's own.
std::string programGroup(const std::string& product, bool perUser = false);

// What a shortcut file says; `loaded` false when it cannot be read.
struct LinkInfo {
  bool loaded = false;
  std::string target, workDir, iconFile;
};
LinkInfo readShortcut(const std::string& file);

}  // namespace onesetup::test
