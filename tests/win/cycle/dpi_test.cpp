// The programs' windows at the DPIs people run: at 96, 144 and 192 every
// page of the wizard and both windows of the uninstaller show each text
// whole in its control, with no two controls on top of each other, and so
// they do after a move to a monitor of another DPI. Wine gives a program
// the DPI set when it starts, so each round sets it first.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/package_writer.h"
#include "tests/win/cycle/cycle_driver.h"
#include "tests/win/cycle/package_items.h"
#include "tests/win/driver/gui_driver.h"
#include "tests/win/driver/layout_check.h"

namespace {

using namespace onesetup;
using namespace onesetup::cycle;
using namespace onesetup::test;
using Strings = std::vector<std::string>;

// A short name: the wizard's heading shows it in large letters, and a long
// one would not fit at any DPI.
const char kProduct[] = "Cycle DPI";

std::wstring classOf(HWND window) {
  wchar_t name[64] = L"";
  GetClassNameW(window, name, 64);
  return name;
}

// What the programs draw their texts in: the message font, except the
// wizard's heading (50 pixels high at 96 DPI) and its page buttons' symbols
// (25 points of the symbol font).
LOGFONTW programFont(HWND control, UINT dpi) {
  LOGFONTW font = messageFontAt(dpi);
  const std::wstring parent = classOf(GetParent(control));
  if (parent == L"OneSetupWizard" && classOf(control) == L"Static" && GetDlgCtrlID(control) == 0) {
    font.lfHeight = MulDiv(50, static_cast<int>(dpi), 96);
  } else if (parent == L"OneSetupPage" && classOf(control) == L"Button" && GetWindowTextLengthW(control) == 1) {
    font.lfHeight = -MulDiv(25, static_cast<int>(dpi), 72);
    font.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(font.lfFaceName, L"Wingdings", LF_FACESIZE);
  }
  return font;
}

class DpiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    root_ = std::string(temp) + "dpi-" + std::to_string(GetCurrentProcessId());
    clean();
    ASSERT_TRUE(CreateDirectoryA(root_.c_str(), nullptr)) << root_;
  }
  void TearDown() override { clean(); }
  void clean() {
    removeTree(root_);
    removeTree(programGroup(kProduct));
    deleteUninstallKey(kProduct);
  }
  // A package of one file with a shortcut (so the program-group box shows).
  std::string package() {
    PackageInput in;
    const std::string launcher = readFile(productProgram("launcher/launcher.exe"));
    EXPECT_FALSE(launcher.empty()) << "launcher not built";
    in.launcher.assign(launcher.begin(), launcher.end());
    in.info = "Info text.\r\nSecond line.";
    in.product = kProduct;
    in.items = {file("\\Readme.txt", "Read me.\r\n", kFlagShortcut)};
    const std::vector<uint8_t> bytes = assemblePackage(in);
    const std::string path = root_ + "\\dpi.exe";
    EXPECT_TRUE(writeFile(path, std::string(bytes.begin(), bytes.end())));
    return path;
  }

  // Installs through the wizard and removes through the uninstaller's
  // windows, showing `inspect` each of the five windows.
  void cycle(const std::string& package, const WindowInspector& inspect) {
    InstallOutcome installed;
    std::string error;
    ASSERT_TRUE(installThroughWizard(package, kProduct, {root_ + "\\App", true, "", {}}, installed, error, inspect))
        << error;
    UninstallOutcome removed;
    ASSERT_TRUE(uninstallThroughWindows(kProduct, false, removed, error, inspect)) << error;
    EXPECT_TRUE(waitFor([&] { return !exists(root_ + "\\App"); }, 20000)) << "the uninstaller left the installation";
  }

  std::string root_;
};

TEST_F(DpiTest, EveryWindowFitsItsTextsAt96144And192) {
  const std::string pkg = package();
  for (const UINT dpi : {96u, 144u, 192u}) {
    SCOPED_TRACE("at " + std::to_string(dpi) + " DPI");
    ScopedLogPixels pixels(dpi);
    Strings seen;
    const WindowInspector inspect = [&](HWND window, const char* which) {
      seen.push_back(which);
      EXPECT_EQ(layoutFaults(window, dpi, programFont), Strings{}) << which;
    };
    cycle(pkg, inspect);
    EXPECT_EQ(seen, (Strings{"page1", "page2", "page3", "confirmation", "removal"}));
  }
}

// Moved to a monitor of 144 DPI, each window lays itself out again: the
// system tells it with WM_DPICHANGED (sent here without the suggested
// rectangle, which cannot cross processes; the window then centres itself).
TEST_F(DpiTest, MovedToAnotherDpiEachWindowLaysItselfOutAgain) {
  const std::string pkg = package();
  const UINT moved = 144;
  Strings seen;
  const WindowInspector inspect = [&](HWND window, const char* which) {
    seen.push_back(which);
    // The wizard keeps its new DPI from page to page; each of the
    // uninstaller's windows starts at the system's.
    if (seen.size() == 1 || seen.size() >= 4) {
      ASSERT_EQ(layoutFaults(window, 96, programFont), Strings{}) << which << " before the move";
      DWORD_PTR result = 0;
      ASSERT_TRUE(
          SendMessageTimeoutW(window, WM_DPICHANGED, MAKEWPARAM(moved, moved), 0, SMTO_ABORTIFHUNG, 5000, &result))
          << which;
    }
    EXPECT_EQ(layoutFaults(window, moved, programFont), Strings{}) << which;
  };
  cycle(pkg, inspect);
  EXPECT_EQ(seen, (Strings{"page1", "page2", "page3", "confirmation", "removal"}));
}

}  // namespace
