// For whom a package installs, through the real launcher, setup program and
// uninstaller: a user package into the user's profile, HKCU and the user's
// Start menu, a machine package with its group in the all-users Start
// menu, and an either package as its switches say. Wine runs every process
// with administrator rights, so no run here has to ask for them.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/package_writer.h"
#include "pe/manifest_resource.h"
#include "setup/wizard.h"
#include "tests/win/cycle/cycle_driver.h"
#include "tests/win/cycle/package_items.h"
#include "tests/win/driver/gui_driver.h"
#include "tests/win/support/installed.h"

namespace {

using namespace onesetup;
using namespace onesetup::cycle;
using namespace onesetup::test;
using Strings = std::vector<std::string>;

std::string shellFolder(int csidl) {
  char path[MAX_PATH] = "";
  return SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) == S_OK ? path : "";
}

// The product's uninstall value in HKCU; "" when missing.
std::string userValue(const std::string& product, const char* name) {
  char text[1024] = "";
  DWORD size = sizeof text;
  if (RegGetValueA(HKEY_CURRENT_USER, test::uninstallKey(product).c_str(), name, RRF_RT_REG_SZ, nullptr, text, &size) !=
      ERROR_SUCCESS)
    return "";
  return text;
}

bool userKeyExists(const std::string& product) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, test::uninstallKey(product).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

// In either registry view of HKLM.
bool machineKeyExists(const std::string& product) {
  return keyExists(product, KEY_WOW64_32KEY) || keyExists(product, KEY_WOW64_64KEY);
}

class ScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    product_ = "Scope " + name;
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    root_ = std::string(temp) + "scope-" + std::to_string(GetCurrentProcessId()) + "-" + name;
    userDir_ = shellFolder(CSIDL_LOCAL_APPDATA) + "\\Programs\\" + product_;
    // The program files folder of the programs' own bitness.
    machineDir_ =
        shellFolder(productView() == KEY_WOW64_32KEY ? CSIDL_PROGRAM_FILESX86 : CSIDL_PROGRAM_FILES) + "\\" + product_;
    clean();
    ASSERT_TRUE(CreateDirectoryA(root_.c_str(), nullptr)) << root_;
    launcher_ = readFile(productProgram("launcher/launcher.exe"));
    ASSERT_FALSE(launcher_.empty()) << "launcher not built";
  }
  void TearDown() override { clean(); }

  void clean() {
    for (const std::string& dir : {root_, userDir_, machineDir_, programGroup(product_, true), programGroup(product_),
                                   programGroup(kGroup, true), programGroup(kGroup)})
      removeTree(dir);
    for (const int desktop : {CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY})
      for (const char* name : {"\\Desk Tool.lnk", "\\Readme.lnk"}) DeleteFileA((shellFolder(desktop) + name).c_str());
    deleteUninstallKey(product_);
    RegDeleteTreeA(HKEY_CURRENT_USER, test::uninstallKey(product_).c_str());
  }

  // A package of `scope` around the real launcher, its manifest as the
  // builder leaves it for that scope.
  std::string package(PackageScope scope, std::vector<PackageItem> items = {}, const std::string& group = "") {
    PackageInput in;
    in.launcher.assign(launcher_.begin(), launcher_.end());
    if (scope != PackageScope::kMachine) setManifestAsInvoker(in.launcher);
    in.info = "Scope test.";
    in.product = product_;
    in.scope = scope;
    in.items = items.empty() ? std::vector<PackageItem>{file("\\Readme.txt", "Read me.", kFlagShortcut), dir("\\bin"),
                                                        file("\\bin\\Tool.exe", "tool")}
                             : std::move(items);
    in.group = group;
    const std::vector<uint8_t> bytes = assemblePackage(in);
    const std::string path = root_ + "\\setup.exe";
    EXPECT_TRUE(writeFile(path, std::string(bytes.begin(), bytes.end())));
    return path;
  }

  DWORD run(const std::string& commandLine) {
    WatchedRun watched;
    std::string error;
    EXPECT_TRUE(runWatched(commandLine, watched, error)) << error;
    EXPECT_EQ(watched.windows, Strings{}) << commandLine;
    return watched.exitCode;
  }

  // Where a silent install of `pkg` with `switches` went: checks that the
  // installation, its entry and its group lie in one scope and nothing in
  // the other, then removes it with the registered quiet command.
  void expectInstalledFor(bool perUser, const std::string& pkg, const std::string& switches) {
    SCOPED_TRACE(switches);
    ASSERT_EQ(run("\"" + pkg + "\" /S " + switches), 0u);
    const std::string dir = perUser ? userDir_ : machineDir_;
    const std::string group = programGroup(product_, perUser);
    EXPECT_EQ(readFile(dir + "\\bin\\Tool.exe"), "tool");
    EXPECT_EQ(sorted(listNames(group)), (Strings{"Readme.lnk", "Uninstall " + product_ + ".lnk"}));
    EXPECT_EQ(readShortcut(group + "\\Readme.lnk").target, dir + "\\Readme.txt");
    EXPECT_FALSE(exists(programGroup(product_, !perUser)));
    const std::string record = readFile(dir + "\\Uninstall.inf");
    const std::string perUserLine = "\r\n\r\nScope: user\r\n";
    EXPECT_EQ(record.size() > perUserLine.size() &&
                  record.compare(record.size() - perUserLine.size(), perUserLine.size(), perUserLine) == 0,
              perUser)
        << record;
    std::string quiet;
    if (perUser) {
      EXPECT_FALSE(machineKeyExists(product_));
      EXPECT_EQ(userValue(product_, "UninstallString"), "\"" + dir + "\\uninstall.EXE\"");
      EXPECT_EQ(userValue(product_, "InstallLocation"), dir);
      quiet = userValue(product_, "QuietUninstallString");
    } else {
      EXPECT_FALSE(userKeyExists(product_));
      EXPECT_EQ(uninstallValue(product_, "UninstallString"), "\"" + dir + "\\uninstall.EXE\"");
      quiet = uninstallValue(product_, "QuietUninstallString");
    }
    ASSERT_FALSE(quiet.empty());
    EXPECT_EQ(run(quiet), 0u);
    EXPECT_FALSE(exists(dir));
    EXPECT_FALSE(exists(group));
    EXPECT_FALSE(userKeyExists(product_));
    EXPECT_FALSE(machineKeyExists(product_));
  }

  static constexpr const char* kGroup = "Scope Named Group";
  std::string product_, root_, userDir_, machineDir_, launcher_;
};

// A named shortcut, one named after its file, desktop shortcuts (named and
// not) and a named group: each lands where the scope says, with its name,
// and goes with the quiet uninstall; "/NOGROUP" and the wizard's cleared
// box leave out the desktop shortcuts with the group.
TEST_F(ScopeTest, NamedShortcutsDesktopShortcutsAndTheGroup) {
  PackageItem tool = file("\\bin\\Tool.exe", "tool", kFlagShortcut | kFlagDesktopShortcut | kFlagShortcutNames);
  tool.entry.shortcutName = "Tool Named";
  tool.entry.desktopName = "Desk Tool";
  std::vector<PackageItem> items = {file("\\Readme.txt", "Read me.", kFlagShortcut | kFlagDesktopShortcut),
                                    dir("\\bin"), tool};
  const struct {
    PackageScope scope;
    const char* switches;
    bool perUser;
  } cases[] = {{PackageScope::kMachine, "", false}, {PackageScope::kUser, "", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.perUser ? "per user" : "machine");
    const std::string pkg = package(c.scope, items, kGroup);
    ASSERT_EQ(run("\"" + pkg + "\" /S"), 0u);
    const std::string dir = c.perUser ? userDir_ : machineDir_;
    const std::string group = programGroup(kGroup, c.perUser);
    const std::string desktop = shellFolder(c.perUser ? CSIDL_DESKTOPDIRECTORY : CSIDL_COMMON_DESKTOPDIRECTORY);
    const std::string otherDesktop = shellFolder(c.perUser ? CSIDL_COMMON_DESKTOPDIRECTORY : CSIDL_DESKTOPDIRECTORY);
    EXPECT_FALSE(exists(programGroup(product_, c.perUser)));
    EXPECT_EQ(sorted(listNames(group)), (Strings{"Readme.lnk", "Tool Named.lnk", "Uninstall " + product_ + ".lnk"}));
    EXPECT_EQ(readShortcut(group + "\\Tool Named.lnk").target, dir + "\\bin\\Tool.exe");
    EXPECT_EQ(readShortcut(desktop + "\\Desk Tool.lnk").target, dir + "\\bin\\Tool.exe");
    EXPECT_EQ(readShortcut(desktop + "\\Readme.lnk").target, dir + "\\Readme.txt");
    if (otherDesktop != desktop) {
      EXPECT_FALSE(exists(otherDesktop + "\\Readme.lnk"));
    }
    // Something of the user's on the desktop stays.
    ASSERT_TRUE(writeFile(desktop + "\\Mine.txt", "mine"));
    const std::string quiet =
        c.perUser ? userValue(product_, "QuietUninstallString") : uninstallValue(product_, "QuietUninstallString");
    ASSERT_FALSE(quiet.empty());
    EXPECT_EQ(run(quiet), 0u);
    EXPECT_FALSE(exists(group));
    EXPECT_FALSE(exists(desktop + "\\Desk Tool.lnk"));
    EXPECT_FALSE(exists(desktop + "\\Readme.lnk"));
    EXPECT_EQ(readFile(desktop + "\\Mine.txt"), "mine");
    DeleteFileA((desktop + "\\Mine.txt").c_str());
    EXPECT_TRUE(exists(desktop));

    ASSERT_EQ(run("\"" + pkg + "\" /S /NOGROUP"), 0u);
    EXPECT_EQ(readFile(dir + "\\bin\\Tool.exe"), "tool");
    EXPECT_FALSE(exists(group));
    EXPECT_FALSE(exists(desktop + "\\Desk Tool.lnk"));
    removeTree(dir);
    deleteUninstallKey(product_);
    RegDeleteTreeA(HKEY_CURRENT_USER, test::uninstallKey(product_).c_str());
  }

  const std::string pkg = package(PackageScope::kMachine, items, kGroup);
  InstallChoice noGroup;
  noGroup.programGroup = false;
  InstallOutcome outcome;
  std::string error;
  ASSERT_TRUE(installThroughWizard(pkg, product_, noGroup, outcome, error)) << error;
  EXPECT_EQ(readFile(machineDir_ + "\\Readme.txt"), "Read me.");
  EXPECT_FALSE(exists(programGroup(kGroup)));
  EXPECT_FALSE(exists(shellFolder(CSIDL_COMMON_DESKTOPDIRECTORY) + "\\Readme.lnk"));
}

// The last page's box: shown once the run is done, checked, with the
// package's text or "Run " and the product; left checked, the program
// starts in its own folder when the wizard closes; cleared, or in a silent
// run, it does not.
TEST_F(ScopeTest, LastPageStartsTheProgramAsTheBoxSays) {
  const std::string probe = readFile(testProgramDir() + "started_probe.exe");
  ASSERT_FALSE(probe.empty()) << "started_probe not built";
  const std::string ran = machineDir_ + "\\bin\\Viewer.exe.ran";
  const struct {
    const char* text;  // the package's, "" for the default
    bool leaveChecked;
  } cases[] = {{"", true}, {"Start the viewer", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    PackageItem viewer = file("\\bin\\Viewer.exe", probe, kFlagRun);
    viewer.entry.runText = c.text;
    const std::string pkg =
        package(PackageScope::kMachine, {file("\\Readme.txt", "Read me.", kFlagShortcut), dir("\\bin"), viewer});
    std::string boxText;
    bool hiddenWhileInstalling = false, checked = false;
    const WindowInspector inspect = [&](HWND window, const char* which) {
      if (std::string(which) == "page2") hiddenWhileInstalling = !isControlVisible(window, kRunCheck);
      if (std::string(which) != "page3") return;
      boxText = controlText(window, kRunCheck);
      checked = isControlVisible(window, kRunCheck) && isChecked(window, kRunCheck);
      if (!c.leaveChecked) {
        clickControl(window, kRunCheck);
        waitFor([&] { return !isChecked(window, kRunCheck); });
      }
    };
    InstallOutcome outcome;
    std::string error;
    ASSERT_TRUE(installThroughWizard(pkg, product_, {}, outcome, error, inspect)) << error;
    EXPECT_TRUE(hiddenWhileInstalling);
    EXPECT_TRUE(checked);
    EXPECT_EQ(boxText, *c.text ? c.text : "Run " + product_);
    if (c.leaveChecked) {
      EXPECT_TRUE(waitFor([&] { return exists(ran); }, 20000)) << "the program did not start";
      EXPECT_EQ(readFile(ran), machineDir_ + "\\bin");
    } else {
      Sleep(2000);
      EXPECT_FALSE(exists(ran));
    }
    removeTree(machineDir_);
    removeTree(programGroup(product_));
    deleteUninstallKey(product_);
  }

  PackageItem viewer = file("\\bin\\Viewer.exe", probe, kFlagRun);
  ASSERT_EQ(run("\"" + package(PackageScope::kMachine, {dir("\\bin"), viewer}) + "\" /S"), 0u);
  EXPECT_TRUE(exists(machineDir_ + "\\bin\\Viewer.exe"));
  Sleep(2000);
  EXPECT_FALSE(exists(ran));
}

// A user package: the wizard and "/S" without "/D=" propose the profile's
// Programs folder; the entry lands in HKCU alone, the group in the user's
// Start menu; the quiet uninstall takes it all away.
TEST_F(ScopeTest, UserPackageInstallsIntoTheUsersProfile) {
  const std::string pkg = package(PackageScope::kUser);
  char user[256];
  DWORD length = sizeof user;
  ASSERT_TRUE(GetUserNameA(user, &length));
  EXPECT_EQ(userDir_, "C:\\users\\" + std::string(user) + "\\AppData\\Local\\Programs\\" + product_);

  InstallOutcome wizard;
  std::string error;
  ASSERT_TRUE(installThroughWizard(pkg, product_, {}, wizard, error)) << error;
  EXPECT_EQ(wizard.proposed, userDir_ + "\\");
  EXPECT_TRUE(userKeyExists(product_));
  EXPECT_FALSE(machineKeyExists(product_));
  removeTree(userDir_);
  removeTree(programGroup(product_, true));
  RegDeleteTreeA(HKEY_CURRENT_USER, test::uninstallKey(product_).c_str());

  expectInstalledFor(true, pkg, "");
  // Asking a user package for the machine starts nothing.
  EXPECT_EQ(run("\"" + pkg + "\" /S /ALLUSERS"), 3u);
  EXPECT_FALSE(exists(userDir_));
  EXPECT_FALSE(exists(machineDir_));
}

// A machine package puts its group into the all-users Start menu, whoever
// installs it, and its uninstaller removes it from there.
TEST_F(ScopeTest, MachinePackageGroupGoesToAllUsers) {
  const std::string pkg = package(PackageScope::kMachine);
  expectInstalledFor(false, pkg, "");
  EXPECT_EQ(run("\"" + pkg + "\" /S /CURRENTUSER"), 3u);
  EXPECT_FALSE(exists(machineDir_));
}

// An either package installs per user unless "/ALLUSERS"; the proposed
// directory of an installed product comes from the entry of the scope being
// installed; the two switches together start nothing.
TEST_F(ScopeTest, EitherPackageFollowsItsSwitches) {
  const std::string pkg = package(PackageScope::kEither);
  expectInstalledFor(false, pkg, "/ALLUSERS");
  expectInstalledFor(true, pkg, "/CURRENTUSER");
  expectInstalledFor(true, pkg, "");
  EXPECT_EQ(run("\"" + pkg + "\" /S /ALLUSERS /CURRENTUSER"), 3u);

  const std::string elsewhere = root_ + "\\Per User";
  ASSERT_EQ(run("\"" + pkg + "\" /S /D=" + elsewhere), 0u);
  InstallOutcome machine;
  std::string error;
  InstallChoice choice;
  choice.arguments = "/ALLUSERS";
  ASSERT_TRUE(installThroughWizard(pkg, product_, choice, machine, error)) << error;
  EXPECT_EQ(machine.proposed, machineDir_ + "\\");
  InstallOutcome user;
  ASSERT_TRUE(installThroughWizard(pkg, product_, {}, user, error)) << error;
  EXPECT_EQ(user.proposed, elsewhere + "\\");
}

// The wizard's choice for an either package: "For all users" switches the
// proposal to Program Files and installs for the machine; "Only for me"
// leaves a typed directory alone and installs for the user.
TEST_F(ScopeTest, EitherWizardOffersTheChoice) {
  enum : int { kForMe = 20, kForEveryone = 21 };
  const std::string pkg = package(PackageScope::kEither);
  std::string error, afterChoice;
  const auto everyone = [&](HWND w, const char* which) {
    if (std::string(which) != "page2") return;
    EXPECT_TRUE(isChecked(w, kForMe));
    clickControl(w, kForEveryone);
    waitFor([&] { return isChecked(w, kForEveryone); }, 5000);
    afterChoice = controlText(w, 9);
  };
  InstallOutcome machine;
  ASSERT_TRUE(installThroughWizard(pkg, product_, {}, machine, error, everyone)) << error;
  EXPECT_EQ(machine.proposed, userDir_ + "\\");
  EXPECT_EQ(afterChoice, machineDir_ + "\\");
  EXPECT_EQ(machine.directory, machineDir_);
  EXPECT_TRUE(machineKeyExists(product_));
  EXPECT_FALSE(userKeyExists(product_));
  EXPECT_TRUE(exists(programGroup(product_) + "\\Readme.lnk"));

  InstallChoice mine;
  mine.directory = root_ + "\\Mine";
  const auto meAgain = [&](HWND w, const char* which) {
    if (std::string(which) != "page2") return;
    clickControl(w, kForEveryone);
    waitFor([&] { return isChecked(w, kForEveryone); }, 5000);
    clickControl(w, kForMe);
    waitFor([&] { return isChecked(w, kForMe); }, 5000);
  };
  InstallOutcome user;
  ASSERT_TRUE(installThroughWizard(pkg, product_, mine, user, error, meAgain)) << error;
  EXPECT_EQ(userValue(product_, "InstallLocation"), root_ + "\\Mine");
  EXPECT_TRUE(exists(programGroup(product_, true) + "\\Readme.lnk"));
}

}  // namespace
