// Planted DLLs, as an attacker leaves them where the user's programs can be
// made to load them: a marker DLL under the name of each DLL that the
// system loads late, beside the downloaded package, in the temporary
// folder, in the current directory and in the installation folder. A whole
// installation and uninstallation through the windows must not load one.
//
// Wine prefers its own builtin copy of many system DLLs, and a test of that
// would prove nothing; so those names are set to native first while the
// test runs, which asks the question that Windows asks: is a file of that
// name found before the system's own? The setting goes into the prefix's
// registry (HKCU\Software\Wine\DllOverrides), because WINEDLLOVERRIDES set
// by a Windows program does not reach the programs it starts. The first
// test shows that every planted name would be loaded by a program that does
// nothing against planting.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "package/package_writer.h"
#include "format/descriptor.h"
#include "tests/win/cycle/cycle_driver.h"
#include "tests/win/driver/gui_driver.h"

namespace {

using namespace onesetup;
using namespace onesetup::cycle;
using namespace onesetup::test;
using Strings = std::vector<std::string>;

// The DLLs that the programs preload, by the names that would be planted.
const char* const kPlanted[] = {
    "uxtheme", "dwmapi", "version", "cryptbase", "shcore",  "imm32",   "userenv",     "propsys",
    "apphelp", "oleacc", "clbcatq", "setupapi",  "profapi", "ntmarta", "textshaping",
};

class Planting : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    product_ = "Planting " + name;
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    root_ = std::string(temp) + "planting-" + std::to_string(GetCurrentProcessId()) + "-" + name;
    markers_ = root_ + "\\markers";
    clean();
    for (const std::string& dir : {root_, markers_}) ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr)) << dir;

    GetCurrentDirectoryA(MAX_PATH, savedDir_);
    for (const char* var : {"TMP", "TEMP", "ONESETUP_MARKER_DIR"}) savedEnv_.push_back({var, environment(var)});
    SetEnvironmentVariableA("ONESETUP_MARKER_DIR", markers_.c_str());

    ASSERT_EQ(
        RegCreateKeyExA(HKEY_CURRENT_USER, kOverrides, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &overrides_, nullptr),
        ERROR_SUCCESS);
    for (const char* dll : kPlanted) {
      char old[64];
      DWORD size = sizeof old;
      if (RegQueryValueExA(overrides_, dll, nullptr, nullptr, reinterpret_cast<BYTE*>(old), &size) == ERROR_SUCCESS)
        savedOverrides_.push_back({dll, std::string(old, strnlen(old, size))});
      RegSetValueExA(overrides_, dll, 0, REG_SZ, reinterpret_cast<const BYTE*>(kNativeFirst), sizeof kNativeFirst);
    }
  }

  void TearDown() override {
    SetCurrentDirectoryA(savedDir_);
    for (const auto& [var, value] : savedEnv_)
      SetEnvironmentVariableA(var.c_str(), value.empty() ? nullptr : value.c_str());
    if (overrides_) {
      for (const char* dll : kPlanted) RegDeleteValueA(overrides_, dll);
      for (const auto& [dll, value] : savedOverrides_)
        RegSetValueExA(overrides_, dll.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       value.size() + 1);
      RegCloseKey(overrides_);
    }
    clean();
  }

  void clean() {
    removeTree(root_);
    removeTree(programGroup(product_));
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, uninstallKey(product_).c_str());
  }

  static std::string environment(const char* name) {
    char value[4096];
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
  }

  // A new folder under the test's root with the marker DLL under every name.
  std::string plantedFolder(const std::string& name) {
    const std::string dir = root_ + "\\" + name;
    EXPECT_TRUE(CreateDirectoryA(dir.c_str(), nullptr)) << dir;
    const std::string marker = testProgramDir() + "marker.dll";
    for (const char* dll : kPlanted)
      EXPECT_TRUE(CopyFileA(marker.c_str(), (dir + "\\" + dll + ".dll").c_str(), FALSE)) << dll;
    return dir;
  }

  // What the planted DLLs wrote: one line per load, "DLL loaded into PROGRAM".
  Strings markers() {
    Strings lines;
    for (const std::string& name : listNames(markers_)) lines.push_back(readFile(markers_ + "\\" + name));
    return lines;
  }

  static constexpr char kOverrides[] = "Software\\Wine\\DllOverrides";
  static constexpr char kNativeFirst[] = "native,builtin";

  std::string product_, root_, markers_;
  char savedDir_[MAX_PATH] = "";
  std::vector<std::pair<std::string, std::string>> savedEnv_, savedOverrides_;
  HKEY overrides_ = nullptr;
};

TEST_F(Planting, EveryPlantedNameIsLoadedByAProgramThatDoesNothingAgainstIt) {
  const std::string dir = plantedFolder("unprotected");
  const std::string program = dir + "\\load_by_name.exe";
  ASSERT_TRUE(CopyFileA((testProgramDir() + "load_by_name.exe").c_str(), program.c_str(), FALSE));
  std::string command = "\"" + program + "\"";
  for (const char* dll : kPlanted) command += std::string(" ") + dll + ".dll";
  ChildProcess child;
  ASSERT_TRUE(child.start(command, dir.c_str()));
  ASSERT_TRUE(child.wait(30000));
  Strings loaded = markers();
  EXPECT_EQ(loaded.size(), std::size(kPlanted)) << ::testing::PrintToString(loaded);
  for (const char* dll : kPlanted) {
    const std::string file = dir + "\\" + dll + ".dll loaded into " + program;
    bool found = false;
    for (const std::string& line : loaded) found = found || lstrcmpiA(line.c_str(), file.c_str()) == 0;
    EXPECT_TRUE(found) << file;
  }
}

TEST_F(Planting, NoPlantedDllIsLoadedThroughAWholeInstallAndUninstall) {
  const std::string pkgDir = plantedFolder("Downloads");
  const std::string tmp = plantedFolder("tmp");
  const std::string cwd = plantedFolder("cwd");
  // Every name beside Uninstall.exe too: Wine's own user32, comctl32 and
  // shlwapi import version, imm32 and shcore, and a program that imported
  // them would load those planted copies before its first instruction.
  const std::string app = plantedFolder("App");
  // Every program inherits these: the launcher, the setup program, both
  // stages of the uninstaller and its batch file.
  SetEnvironmentVariableA("TMP", tmp.c_str());
  SetEnvironmentVariableA("TEMP", tmp.c_str());
  ASSERT_TRUE(SetCurrentDirectoryA(cwd.c_str()));

  PackageInput in;
  const std::string launcher = readFile(windowsPath(ONESETUP_LAUNCHER));
  ASSERT_FALSE(launcher.empty()) << "launcher not built";
  in.launcher.assign(launcher.begin(), launcher.end());
  in.info = "Planted DLLs.";
  in.product = product_;
  PackageItem readme;
  readme.entry.path = "\\Readme.txt";
  readme.entry.flags = kFlagFileMark | kFlagShortcut;
  readme.entry.date = 1087307110;
  readme.entry.attributes = FILE_ATTRIBUTE_ARCHIVE;
  readme.content.assign(400, 'r');
  in.items.push_back(readme);
  std::vector<uint8_t> bytes = assemblePackage(in);
  const std::string package = pkgDir + "\\Setup 1.0.exe";
  ASSERT_TRUE(writeFile(package, std::string(bytes.begin(), bytes.end())));

  // The installation folder exists already (it holds the planted DLLs), so
  // the wizard asks "Path already exist:" and the driver answers Yes.
  InstallOutcome installed;
  std::string error;
  ASSERT_TRUE(installThroughWizard(package, product_, {app, true, "", {}}, installed, error))
      << error << "\nplanted DLLs loaded: " << ::testing::PrintToString(markers());
  EXPECT_EQ(markers(), Strings{}) << "after the installation";
  ASSERT_TRUE(exists(app + "\\Readme.txt"));

  // Keeping new files keeps the planted DLLs beside Uninstall.exe until the
  // end.
  UninstallOutcome removed;
  ASSERT_TRUE(uninstallThroughWindows(product_, true, removed, error))
      << error << "\nplanted DLLs loaded: " << ::testing::PrintToString(markers());
  EXPECT_TRUE(waitUninstallerGone(tmp)) << ::testing::PrintToString(uninstallerLeftovers(tmp));
  EXPECT_EQ(markers(), Strings{}) << "after the uninstallation";
  EXPECT_FALSE(exists(app + "\\Readme.txt"));
  EXPECT_FALSE(exists(app + "\\Uninstall.exe"));
}

}  // namespace
