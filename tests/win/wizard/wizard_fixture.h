// The fixture of the tests that run the setup program through its window:
// a scratch folder and an uninstall key of the test's own, packages made
// from the real launcher, and one run of the wizard driven page by page.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/descriptor.h"
#include "package/package_writer.h"
#include "tests/win/driver/gui_driver.h"
#include "tests/win/support/installed.h"
#include "tests/win/support/scratch.h"

namespace onesetup::test {

using Bytes = std::vector<uint8_t>;

constexpr DWORD kRunMs = 30000;

// Gadget numbers of the wizard.
enum : int {
  kHeading = 0,
  kPage1 = 3,
  kNext = 5,
  kCancel = 6,
  kPage2 = 7,
  kLabel = 8,
  kPath = 9,
  kBrowse = 10,
  kGroup = 11,
  kBack = 12,
  kInstall = 13,
  kPage3 = 14,
  kStatus = 15,
  kBar = 16,
  kStop = 17,
  kFinish = 18,
  kInstalledLine = 19,
};

inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline Bytes readBytes(const std::string& path) { return bytesOf(readFile(path)); }

inline void writeBytes(const std::string& path, const Bytes& data) {
  ASSERT_TRUE(writeFile(path, std::string(data.begin(), data.end()))) << path;
}

inline PackageItem fileItem(const std::string& path, const std::string& content, uint32_t flags = 0x20,
                            uint32_t date = 1087307110, uint32_t attributes = 0x2020) {
  PackageItem item;
  item.entry.path = path;
  item.entry.flags = flags;
  item.entry.date = date;
  item.entry.attributes = attributes;
  item.content = bytesOf(content);
  return item;
}

inline PackageItem dirItem(const std::string& path, uint32_t flags = 0x10) {
  PackageItem item;
  item.entry.path = path;
  item.entry.flags = flags;
  item.entry.attributes = flags & kFlagRemove ? 0 : 0x2010;
  return item;
}

// One run of the setup program with its window.
class SetupRun {
 public:
  // Starts the setup program on `package`, directly with the package as its
  // argument, or through the launcher that the package is.
  bool start(const std::string& package, const std::string& product, bool viaLauncher = false) {
    const std::string setup = productProgram("setup/setup.exe");
    std::string cmd = viaLauncher ? "\"" + package + "\"" : "\"" + setup + "\" \"" + package + "\"";
    if (!process.start(cmd)) return false;
    // Started directly, the window must be this process's: a run that ended
    // just before may share the title. Through the launcher, the setup
    // program is a process of its own.
    window = waitWindow("Install " + product, kRunMs, viaLauncher ? 0 : process.pid());
    if (window) waitControl(window, kFinish, kRunMs);
    return window != nullptr;
  }

  bool toPage2() {
    return waitFor([&] { return clickControl(window, kNext); }) &&
           waitFor([&] { return isControlVisible(window, kPage2); });
  }

  // Types `dir`, starts the install check.
  bool install(const std::string& dir) { return setControlText(window, kPath, dir) && clickControl(window, kInstall); }

  bool waitStatus(const std::string& text) { return waitControlText(window, kStatus, text, kRunMs); }

  // Finishes on the progress page and waits for the program to end with 0.
  void finish() {
    ASSERT_TRUE(clickControl(window, kFinish)) << "finish button not clickable";
    ASSERT_TRUE(process.wait(kRunMs)) << lastDriverError();
    EXPECT_EQ(process.exitCode(), 0u);
  }

  ChildProcess process;
  HWND window = nullptr;
};
class WizardFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    product_ = std::string("WizT ") + name;
    // Parameterised names carry a slash, which no folder name may hold.
    for (char& c : product_)
      if (c == '/') c = '-';
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    root_ = std::string(temp) + "wizt-" + std::to_string(GetCurrentProcessId()) + "-" + product_.substr(5);
    removeTree(root_);
    CreateDirectoryA(root_.c_str(), nullptr);
    deleteUninstallKey(product_);
    launcher_ = readBytes(productProgram("launcher/launcher.exe"));
    ASSERT_FALSE(launcher_.empty()) << "launcher not built";
  }

  void TearDown() override {
    removeTree(root_);
    removeTree(programGroup(product_));
    deleteUninstallKey(product_);
  }

  PackageInput input(std::vector<PackageItem> items) {
    PackageInput in;
    in.launcher = launcher_;
    in.info = "Welcome.\r\nSecond line.";
    in.product = product_;
    in.items = std::move(items);
    return in;
  }

  std::string writePackage(const Bytes& package, const char* name = "pkg.exe") {
    std::string path = root_ + "\\" + name;
    writeBytes(path, package);
    return path;
  }

  std::string packageOf(std::vector<PackageItem> items, const char* name = "pkg.exe") {
    return writePackage(assemblePackage(input(std::move(items))), name);
  }

  // Starts, goes to page 2, installs into `dir` and waits for `final`.
  void installInto(SetupRun& run, const std::string& package, const std::string& dir, const char* final = "Done") {
    ASSERT_TRUE(run.start(package, product_)) << lastDriverError();
    ASSERT_TRUE(run.toPage2());
    const bool asked = isDirectory(dir) && !holdsInstallation(dir, product_);
    ASSERT_TRUE(run.install(dir));
    if (asked) answerExisting();
    ASSERT_TRUE(run.waitStatus(final)) << lastDriverError();
  }

  // Answers Yes to "Path already exist:".
  void answerExisting() {
    HWND box = waitMessageBox(product_, kRunMs);
    ASSERT_TRUE(box) << lastDriverError();
    EXPECT_EQ(messageBoxText(box).rfind("Path already exist:\n", 0), 0u);
    pressMessageBoxButton(box, IDYES);
  }

  // A whole run that ends with "Done" and the finish button.
  void installAll(const std::string& package, const std::string& dir) {
    SetupRun run;
    installInto(run, package, dir);
    run.finish();
  }

  // Answers the install run's error box and checks its text.
  void expectErrorBox(const std::string& text) {
    HWND box = waitMessageBox(product_ + " error", kRunMs);
    ASSERT_TRUE(box) << lastDriverError();
    EXPECT_EQ(messageBoxText(box), text);
    pressMessageBoxButton(box, IDOK);
  }

  std::string record(const std::string& dir) { return readFile(dir + "\\Uninstall.inf"); }

  std::string product_;
  std::string root_;
  Bytes launcher_;
};

}  // namespace onesetup::test
