// What an installation leaves outside its directory, as the Windows tests
// look at it: the product's uninstall key, its program group and the
// shortcuts in it.
#pragma once
#include <string>

namespace onesetup::test {

// The product's uninstall key under HKEY_LOCAL_MACHINE, spelt out here
// rather than taken from the setup program, so that the tests check where
// the entry really lands.
std::string uninstallKey(const std::string& product);
bool keyExists(const std::string& product);
// The REG_SZ value `name` of the product's uninstall key; "" when missing.
std::string uninstallValue(const std::string& product, const char* name);

// The folder of the program group of `product` (no trailing backslash).
std::string programGroup(const std::string& product);

// What a shortcut file says; `loaded` false when it cannot be read.
struct LinkInfo {
  bool loaded = false;
  std::string target, workDir, iconFile;
};
LinkInfo readShortcut(const std::string& file);

}  // namespace onesetup::test
