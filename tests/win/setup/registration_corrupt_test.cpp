// Uninstall registration with an embedded uninstaller image that does not
// unpack: no uninstaller is written, everything else is.
#include "setup/registration.h"

#include <gtest/gtest.h>

#include "setup/install_lists.h"
#include "win/registry.h"
#include "temp_dir.h"

namespace onesetup {
namespace {

TEST(RegistrationWithDamagedImage, ListsTheUninstallerWithoutWritingIt) {
  const char product[] = "OneSetup Registration Corrupt Test";
  test::TempDir dir("registration-corrupt");
  const std::string d = dir.path();
  clearInstallLists();
  registerUninstall(d, product);

  EXPECT_FALSE(test::exists(d + "\\Uninstall.exe"));
  EXPECT_EQ(test::readText(d + "\\Uninstall.inf"), "KVT-Ver1.0\r\n" + std::string(product) + "\r\n" + d +
                                                       "\\Uninstall.exe\r\n" + d + "\\Uninstall.inf\r\n\r\n");
  EXPECT_EQ(regRead(HKEY_LOCAL_MACHINE, uninstallKey(product).c_str(), "DisplayName"), product);
  regDeleteTree(HKEY_LOCAL_MACHINE, uninstallKey(product).c_str());
  clearInstallLists();
}

}  // namespace
}  // namespace onesetup
