// The setup program end to end: each test assembles a package from the real
// launcher, starts the setup program on it (through the launcher where the
// hand-over matters), drives the wizard through its window and then looks at
// the disk, the registry and the shortcuts.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "package/package_writer.h"
#include "package/record_writer.h"
#include "format/bytes.h"
#include "format/descriptor.h"
#include "format/packed_record.h"
#include "tests/win/driver/gui_driver.h"
#include "tests/win/support/installed.h"
#include "tests/win/support/scratch.h"

namespace {

using namespace onesetup;
using namespace onesetup::test;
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
};

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes readBytes(const std::string& path) { return bytesOf(readFile(path)); }

void writeBytes(const std::string& path, const Bytes& data) {
  ASSERT_TRUE(writeFile(path, std::string(data.begin(), data.end()))) << path;
}

PackageItem fileItem(const std::string& path, const std::string& content, uint32_t flags = 0x20,
                     uint32_t date = 1087307110, uint32_t attributes = 0x2020) {
  PackageItem item;
  item.entry.path = path;
  item.entry.flags = flags;
  item.entry.date = date;
  item.entry.attributes = attributes;
  item.content = bytesOf(content);
  return item;
}

PackageItem dirItem(const std::string& path, uint32_t flags = 0x10) {
  PackageItem item;
  item.entry.path = path;
  item.entry.flags = flags;
  item.entry.attributes = flags & kFlagRemove ? 0 : 0x2010;
  return item;
}

// Moves the data end of entry `index` beyond the end of the package, as a
// package cut short in transfer would read.
Bytes truncateRecordOf(const Bytes& package, size_t index) {
  uint32_t trailer;
  std::memcpy(&trailer, &package[package.size() - 4], 4);
  size_t start = package.size() - 4 - trailer;
  const uint8_t* content = unpackRecord(&package[start], trailer);
  Descriptor d;
  EXPECT_TRUE(content != nullptr);
  if (!content) return package;
  EXPECT_EQ(parseDescriptor(content, unpackedSize(), d), DescriptorError::kNone);
  releaseResult();
  d.entries[index].dataEnd += 100000;
  Bytes out(package.begin(), package.begin() + start);
  Bytes record = makePackedRecord(serializeDescriptor(d));
  out.insert(out.end(), record.begin(), record.end());
  uint32_t size = static_cast<uint32_t>(record.size());
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&size);
  out.insert(out.end(), p, p + 4);
  return out;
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

class WizardTest : public ::testing::Test {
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
    const bool existed = isDirectory(dir);
    ASSERT_TRUE(run.install(dir));
    if (existed) answerExisting();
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

// ---------------------------------------------------------------------------

TEST_F(WizardTest, CompleteInstallThroughLauncher) {
  const std::string big = repetitive("The quick brown fox. ", 20000);
  std::vector<PackageItem> items = {
      dirItem("\\data\\"),         fileItem("\\data\\text.txt", big),
      dirItem("\\bin\\"),          fileItem("\\bin\\Game.exe", "MZ not really a program", 0x120),
      fileItem("\\empty.txt", ""), fileItem("\\stored.bin", "as it is", 0x21, 0, 0x2021),
  };
  const std::string package = packageOf(items);
  const std::string dir = root_ + "\\Games\\Example";

  SetupRun run;
  ASSERT_TRUE(run.start(package, product_, /*viaLauncher=*/true)) << lastDriverError();
  EXPECT_EQ(controlText(run.window, kHeading), product_);
  ASSERT_TRUE(run.toPage2());
  EXPECT_TRUE(isControlVisible(run.window, kGroup));
  EXPECT_TRUE(isChecked(run.window, kGroup));
  ASSERT_TRUE(run.install(dir));
  ASSERT_TRUE(run.waitStatus("Done")) << lastDriverError();
  EXPECT_EQ(progressPos(run.window, kBar), 6);
  EXPECT_EQ(progressMax(run.window, kBar), 6);
  EXPECT_FALSE(isControlEnabled(run.window, kStop));
  EXPECT_TRUE(isControlEnabled(run.window, kFinish));
  run.finish();

  EXPECT_EQ(readFile(dir + "\\data\\text.txt"), big);
  EXPECT_EQ(readFile(dir + "\\bin\\Game.exe"), "MZ not really a program");
  EXPECT_TRUE(exists(dir + "\\empty.txt"));
  EXPECT_EQ(readBytes(dir + "\\empty.txt").size(), 0u);
  EXPECT_EQ(readFile(dir + "\\stored.bin"), "as it is");
  EXPECT_EQ(GetFileAttributesA((dir + "\\stored.bin").c_str()) & 0xFF, 0x21u);
  EXPECT_EQ(GetFileAttributesA((dir + "\\data\\text.txt").c_str()) & 0xFF, 0x20u);
  SetFileAttributesA((dir + "\\stored.bin").c_str(), FILE_ATTRIBUTE_NORMAL);

  // 1087307110 is 2004-06-15 13:45:10 on the packaging machine's clock: the
  // same wall-clock time here.
  HANDLE h = CreateFileA((dir + "\\data\\text.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME written, local;
  SYSTEMTIME st;
  GetFileTime(h, nullptr, nullptr, &written);
  CloseHandle(h);
  FileTimeToLocalFileTime(&written, &local);
  FileTimeToSystemTime(&local, &st);
  EXPECT_EQ(st.wYear, 2004);
  EXPECT_EQ(st.wMonth, 6);
  EXPECT_EQ(st.wDay, 15);
  EXPECT_EQ(st.wHour, 13);
  EXPECT_EQ(st.wMinute, 45);
  EXPECT_EQ(st.wSecond, 10);

  const std::string group = programGroup(product_);
  LinkInfo game = readShortcut(group + "\\Game.lnk");
  ASSERT_TRUE(game.loaded);
  EXPECT_STRCASEEQ(game.target.c_str(), (dir + "\\bin\\Game.exe").c_str());
  EXPECT_STRCASEEQ(game.workDir.c_str(), (dir + "\\bin\\").c_str());
  LinkInfo uninstall = readShortcut(group + "\\Uninstall " + product_ + ".lnk");
  ASSERT_TRUE(uninstall.loaded);
  EXPECT_STRCASEEQ(uninstall.target.c_str(), (dir + "\\uninstall.exe").c_str());

  EXPECT_EQ(uninstallValue(product_, "DisplayName"), product_);
  EXPECT_EQ(uninstallValue(product_, "UninstallString"), "\"" + dir + "\\uninstall.EXE\"");
  EXPECT_GT(readBytes(dir + "\\Uninstall.exe").size(), 1000u);

  const std::string expected = "KVT-Ver1.0\r\n" + product_ + "\r\n" + dir + "\\data\\text.txt\r\n" + dir +
                               "\\bin\\Game.exe\r\n" + dir + "\\empty.txt\r\n" + dir + "\\stored.bin\r\n" + group +
                               "\\Game.lnk\r\n" + group + "\\Uninstall " + product_ + ".lnk\r\n" + dir +
                               "\\Uninstall.exe\r\n" + dir + "\\Uninstall.inf\r\n\r\n" + group + "\r\n" + dir +
                               "\\bin\r\n" + dir + "\\data\r\n" + dir + "\r\n" + root_ + "\\Games\r\n";
  EXPECT_EQ(record(dir), expected);
}

TEST_F(WizardTest, GadgetsTextsAndPlaces) {
  SetupRun run;
  ASSERT_TRUE(run.start(packageOf({fileItem("\\a.txt", "a")}), product_)) << lastDriverError();
  RECT client;
  GetClientRect(run.window, &client);
  EXPECT_EQ(client.right, 500);
  EXPECT_EQ(client.bottom, 300);
  LONG style = GetWindowLongA(run.window, GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));

  struct Gadget {
    int id;
    int x, y, w, h;  // in the window's client area
    const char* text;
  };
  const Gadget gadgets[] = {
      {kHeading, 5, 5, 490, 50, nullptr},
      {kPage1, 0, 62, 500, 238, nullptr},
      {4, 5, 67, 490, 193, nullptr},
      {kCancel, 410, 265, 40, 30, "\xFB"},
      {kNext, 455, 265, 40, 30, "F"},
      {kLabel, 15, 118, 470, 20, "Install to"},
      {kPath, 15, 138, 435, 20, nullptr},
      {kBrowse, 455, 138, 30, 20, "..."},
      {kGroup, 15, 178, 470, 20, "Create program group"},
      {kBack, 410, 265, 40, 30, "E"},
      {kInstall, 455, 265, 40, 30, "\xFC"},
      {kStatus, 15, 138, 470, 20, "Do This"},
      {kBar, 15, 158, 470, 20, nullptr},
      {kStop, 410, 265, 40, 30, "\xFB"},
      {kFinish, 455, 265, 40, 30, "\xFC"},
  };
  for (const Gadget& g : gadgets) {
    SCOPED_TRACE("gadget " + std::to_string(g.id));
    // Each page's own control (pages share numbers only with themselves).
    std::pair<int, HWND> find(g.id, nullptr);
    EnumChildWindows(
        run.window,
        [](HWND child, LPARAM param) -> BOOL {
          auto* p = reinterpret_cast<std::pair<int, HWND>*>(param);
          if (GetDlgCtrlID(child) != p->first) return TRUE;
          p->second = child;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&find));
    HWND control = find.second;
    ASSERT_TRUE(control);
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, run.window, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, g.x);
    EXPECT_EQ(r.top, g.y);
    EXPECT_EQ(r.right - r.left, g.w);
    EXPECT_EQ(r.bottom - r.top, g.h);
    if (g.text) {
      char text[256] = "";
      GetWindowTextA(control, text, sizeof text);
      EXPECT_STREQ(text, g.text);
    }
  }
  const std::string info = controlText(run.window, 4);
  EXPECT_NE(info.find("Welcome."), std::string::npos) << info;
  EXPECT_NE(info.find("Second line."), std::string::npos) << info;
  EXPECT_TRUE(isControlVisible(run.window, kPage1));
  EXPECT_FALSE(isControlVisible(run.window, kPage2));
  EXPECT_FALSE(isControlVisible(run.window, kPage3));
  closeWindow(run.window);
  ASSERT_TRUE(run.process.wait(kRunMs));
}

// Return/Escape per page and the close box before the run.
TEST_F(WizardTest, KeysAndCloseBoxPerPage) {
  const std::string package = packageOf({fileItem("\\a.txt", "a")});
  struct Case {
    const char* name;
    void (*act)(HWND);
  };
  const Case leave[] = {
      {"Escape on page 1", [](HWND w) { pressKey(w, VK_ESCAPE); }},
      {"close box on page 1", [](HWND w) { closeWindow(w); }},
      {"cancel button", [](HWND w) { clickControl(w, kCancel); }},
      {"close box on page 2",
       [](HWND w) {
         pressKey(w, VK_RETURN);  // Return on page 1: next
         waitFor([&] { return isControlVisible(w, kPage2); });
         closeWindow(w);
       }},
  };
  for (const Case& c : leave) {
    SCOPED_TRACE(c.name);
    SetupRun run;
    ASSERT_TRUE(run.start(package, product_)) << lastDriverError();
    c.act(run.window);
    ASSERT_TRUE(run.process.wait(kRunMs)) << "program did not end";
    EXPECT_EQ(run.process.exitCode(), 0u);
  }

  // Return on page 1 goes on, Escape on page 2 goes back, Return on page 2
  // starts the install check.
  SetupRun run;
  ASSERT_TRUE(run.start(package, product_)) << lastDriverError();
  pressKey(run.window, VK_RETURN);
  ASSERT_TRUE(waitFor([&] { return isControlVisible(run.window, kPage2); }));
  pressKey(run.window, VK_ESCAPE);
  ASSERT_TRUE(waitFor([&] { return isControlVisible(run.window, kPage1); }));
  pressKey(run.window, VK_RETURN);
  ASSERT_TRUE(waitFor([&] { return isControlVisible(run.window, kPage2); }));
  setControlText(run.window, kPath, root_);
  pressKey(run.window, VK_RETURN);
  HWND box = waitMessageBox(product_, kRunMs);
  ASSERT_TRUE(box) << lastDriverError();
  EXPECT_EQ(messageBoxText(box), "Path already exist:\n" + root_ + "\nInstall in this directory?");
  pressMessageBoxButton(box, IDNO);
  closeWindow(run.window);
  ASSERT_TRUE(run.process.wait(kRunMs));
}

TEST_F(WizardTest, InstallCheck) {
  const std::string package = packageOf({fileItem("\\a.txt", "content")});
  writeBytes(root_ + "\\file", bytesOf("x"));
  CreateDirectoryA((root_ + "\\existing").c_str(), nullptr);
  char windows[MAX_PATH];
  ASSERT_GT(GetWindowsDirectoryA(windows, MAX_PATH), 0u);
  const std::string drive = std::string(windows).substr(0, 3);
  struct Case {
    std::string typed;
    const char* installed;  // where a.txt lands, below root_; nullptr = nothing installed
    const char* message;    // the question or refusal, "%" standing for the path; nullptr none
    int answer;
    std::string shown;  // "%" in the message; "" the typed path without a trailing backslash
  };
  const std::string refused = "Can't install to a drive root or system folder:\n%";
  const std::string& r = root_;
  const Case cases[] = {
      {r + "\\fresh", "\\fresh", nullptr, 0, ""},
      {r + "\\slash\\", "\\slash", nullptr, 0, ""},
      {r + "\\two\\\\", "\\two", nullptr, 0, ""},  // one backslash removed, the other harmless
      {r + "\\existing", nullptr, "Path already exist:\n%\nInstall in this directory?", IDNO, ""},
      {r + "\\existing\\", "\\existing", "Path already exist:\n%\nInstall in this directory?", IDYES, ""},
      {r + "\\file", nullptr, "Can't create Directory!\n%", IDOK, ""},
      // Checked, and shown, in the canonical form.
      {r + "\\new\\.\\..\\file\\.", nullptr, "Can't create Directory!\n%", IDOK, r + "\\file"},
      {"\\\\?\\" + r + "\\literal", "\\literal", nullptr, 0, ""},
      {drive + "nothere\\..", nullptr, refused.c_str(), IDOK, drive},
      {std::string(windows) + "\\.", nullptr, refused.c_str(), IDOK, windows},
      {"relative", nullptr, "Not a full path:\n%", IDOK, "relative"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::string& typed = c.typed;
    SetupRun run;
    ASSERT_TRUE(run.start(package, product_)) << lastDriverError();
    ASSERT_TRUE(run.toPage2());
    ASSERT_TRUE(run.install(typed));
    if (c.message) {
      HWND box = waitMessageBox(product_, kRunMs);
      ASSERT_TRUE(box) << lastDriverError();
      std::string expected = c.message;
      std::string shown = c.shown.empty() ? typed.substr(0, typed.size() - (typed.back() == '\\' ? 1 : 0)) : c.shown;
      expected.replace(expected.find('%'), 1, shown);
      EXPECT_EQ(messageBoxText(box), expected);
      pressMessageBoxButton(box, c.answer);
    }
    if (c.installed) {
      ASSERT_TRUE(run.waitStatus("Done")) << lastDriverError();
      EXPECT_EQ(readFile(root_ + c.installed + "\\a.txt"), "content");
      run.finish();
      removeTree(root_ + c.installed);
    } else {
      // Stays on page 2 with the path unchanged.
      ASSERT_TRUE(waitFor([&] { return !FindWindowA("#32770", product_.c_str()); }));
      Sleep(200);
      EXPECT_TRUE(isControlVisible(run.window, kPage2));
      EXPECT_EQ(controlText(run.window, kPath), typed);
      closeWindow(run.window);
      ASSERT_TRUE(run.process.wait(kRunMs));
    }
  }
  EXPECT_EQ(readFile(root_ + "\\file"), "x");
}

// The browse dialog opens at the folder that the path field names and puts
// the chosen folder, with a trailing backslash, into the field; Cancel
// leaves the field alone.
TEST_F(WizardTest, BrowseDialog) {
  const std::string start = root_ + "\\Games";
  CreateDirectoryA(start.c_str(), nullptr);
  SetupRun run;
  ASSERT_TRUE(run.start(packageOf({fileItem("\\a.txt", "a")}), product_)) << lastDriverError();
  ASSERT_TRUE(run.toPage2());
  for (int button : {IDCANCEL, IDOK}) {
    SCOPED_TRACE(button == IDOK ? "OK" : "Cancel");
    ASSERT_TRUE(setControlText(run.window, kPath, start));
    ASSERT_TRUE(clickControl(run.window, kBrowse));
    HWND dialog = waitMessageBox("Browse for Folder", kRunMs, run.process.pid());
    ASSERT_TRUE(dialog) << lastDriverError();
    EXPECT_FALSE(IsWindowEnabled(run.window));
    pressMessageBoxButton(dialog, button);
    ASSERT_TRUE(waitWindowGone(dialog));
    ASSERT_TRUE(waitFor([&] { return IsWindowEnabled(run.window) != FALSE; }));
    EXPECT_EQ(controlText(run.window, kPath), button == IDOK ? start + "\\" : start);
  }
  closeWindow(run.window);
  ASSERT_TRUE(run.process.wait(kRunMs));
}

// The stop question: the close box and Escape during the run ask it; No goes
// on, Yes at the first entry removes only the levels that create path made.
TEST_F(WizardTest, StopQuestion) {
  const std::string package = packageOf({fileItem("\\a.txt", "a"), fileItem("\\b.txt", "b")});
  struct Case {
    const char* name;
    bool useEscape;
    int answer;
  };
  const Case cases[] = {{"close box, No", false, IDNO},
                        {"Escape, No", true, IDNO},
                        {"close box, Yes", false, IDYES},
                        {"Escape, Yes", true, IDYES}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = root_ + "\\level1\\level2";
    SetupRun run;
    ASSERT_TRUE(run.start(package, product_)) << lastDriverError();
    ASSERT_TRUE(run.toPage2());
    // Queued behind the install command, so the run finds it at its first
    // entry.
    ASSERT_TRUE(run.install(dir));
    if (c.useEscape) pressKey(run.window, VK_ESCAPE);
    else closeWindow(run.window);
    HWND box = waitMessageBox(product_, kRunMs);
    ASSERT_TRUE(box) << lastDriverError();
    EXPECT_EQ(messageBoxText(box), "Stop installation?");
    pressMessageBoxButton(box, c.answer);
    if (c.answer == IDNO) {
      ASSERT_TRUE(run.waitStatus("Done")) << lastDriverError();
      EXPECT_EQ(readFile(dir + "\\b.txt"), "b");
      EXPECT_TRUE(keyExists(product_));
    } else {
      ASSERT_TRUE(run.waitStatus("Abort")) << lastDriverError();
      EXPECT_EQ(progressPos(run.window, kBar), 0);
      EXPECT_FALSE(isControlEnabled(run.window, kStop));
      EXPECT_TRUE(isControlEnabled(run.window, kFinish));
      EXPECT_FALSE(exists(root_ + "\\level1"));
      EXPECT_FALSE(keyExists(product_));
    }
    // After the run the close box ends the program.
    closeWindow(run.window);
    ASSERT_TRUE(run.process.wait(kRunMs));
    removeTree(root_ + "\\level1");
    deleteUninstallKey(product_);
  }
}

// A second installation into the same directory that stops or fails removes
// what it added and leaves the first installation whole: its files, record,
// uninstaller and registry values.
TEST_F(WizardTest, SecondInstallRollbackKeepsFirst) {
  const std::string dir = root_ + "\\app";
  installAll(packageOf({fileItem("\\one.txt", "first")}, "first.exe"), dir);
  const std::string firstRecord = record(dir);
  const Bytes uninstaller = readBytes(dir + "\\Uninstall.exe");
  ASSERT_FALSE(firstRecord.empty());
  ASSERT_FALSE(uninstaller.empty());
  CreateDirectoryA((dir + "\\blocker").c_str(), nullptr);

  // Stopped by the user: the "Path already exist" question cannot be passed
  // with a stop queued behind it, so the run gets enough entries to be caught
  // while it works.
  std::vector<PackageItem> many = {fileItem("\\one.txt", "second"), dirItem("\\new\\")};
  for (int i = 0; i < 1500; ++i) many.push_back(fileItem("\\new\\f" + std::to_string(i) + ".txt", "x", 0x21));
  // Failed: the last entry's target is a directory.
  std::vector<PackageItem> failing = {fileItem("\\one.txt", "second"), dirItem("\\new\\"),
                                      fileItem("\\new\\two.txt", "two"), fileItem("\\blocker", "cannot be a file")};
  struct Case {
    const char* name;
    const std::vector<PackageItem>* items;
    bool stop;
  };
  const Case cases[] = {{"stopped during the run", &many, true}, {"failed at the last entry", &failing, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetupRun run;
    ASSERT_TRUE(run.start(packageOf(*c.items, "second.exe"), product_)) << lastDriverError();
    ASSERT_TRUE(run.toPage2());
    ASSERT_TRUE(run.install(dir));
    answerExisting();
    if (c.stop) {
      ASSERT_TRUE(waitFor([&] { return controlText(run.window, kStatus).rfind("Create file:f", 0) == 0; }))
          << controlText(run.window, kStatus);
      closeWindow(run.window);
      HWND stop = waitMessageBox(product_, kRunMs);
      ASSERT_TRUE(stop) << lastDriverError();
      EXPECT_EQ(messageBoxText(stop), "Stop installation?");
      pressMessageBoxButton(stop, IDYES);
    } else {
      expectErrorBox("Can't create file!");
    }
    ASSERT_TRUE(run.waitStatus("Abort")) << lastDriverError();
    run.finish();

    EXPECT_EQ(readFile(dir + "\\one.txt"), "first");  // given back by the rollback
    EXPECT_FALSE(exists(dir + "\\new")) << "files or directories of the stopped run stayed";
    EXPECT_EQ(record(dir), firstRecord);
    EXPECT_EQ(readBytes(dir + "\\Uninstall.exe"), uninstaller);
    EXPECT_EQ(uninstallValue(product_, "DisplayName"), product_);
    EXPECT_EQ(uninstallValue(product_, "UninstallString"), "\"" + dir + "\\uninstall.EXE\"");
    EXPECT_TRUE(isDirectory(dir + "\\blocker"));
  }
}

// Registration is the run's last step, so a rollback never owns the uninstall
// key: the key of an earlier installation stays, whether the stopped run
// went into another directory or into the same one.
TEST_F(WizardTest, RollbackKeepsTheUninstallKey) {
  const std::string first = root_ + "\\A2";
  installAll(packageOf({fileItem("\\a.txt", "a")}, "first.exe"), first);
  const std::string registered = "\"" + first + "\\uninstall.EXE\"";
  ASSERT_EQ(uninstallValue(product_, "UninstallString"), registered);

  struct Case {
    const char* name;
    std::string dir;
    bool stop;  // stopped by the user at the first entry; otherwise a failing entry
  };
  const Case cases[] = {{"other directory, stopped", root_ + "\\S1\\S2", true},
                        {"same directory, failed", first, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreateDirectoryA((first + "\\blocker").c_str(), nullptr);
    SetupRun run;
    ASSERT_TRUE(run.start(packageOf({fileItem("\\b.txt", "b"), fileItem("\\blocker", "x")}, "second.exe"), product_))
        << lastDriverError();
    ASSERT_TRUE(run.toPage2());
    ASSERT_TRUE(run.install(c.dir));
    if (c.stop) {
      closeWindow(run.window);  // queued behind the install command: caught at the first entry
      HWND box = waitMessageBox(product_, kRunMs);
      ASSERT_TRUE(box) << lastDriverError();
      EXPECT_EQ(messageBoxText(box), "Stop installation?");
      pressMessageBoxButton(box, IDYES);
    } else {
      answerExisting();
      expectErrorBox("Can't create file!");
    }
    ASSERT_TRUE(run.waitStatus("Abort")) << lastDriverError();
    run.finish();
    EXPECT_FALSE(exists(c.dir + "\\b.txt"));
    EXPECT_EQ(uninstallValue(product_, "DisplayName"), product_);
    EXPECT_EQ(uninstallValue(product_, "UninstallString"), registered);
    EXPECT_EQ(readFile(first + "\\a.txt"), "a");
    EXPECT_TRUE(exists(first + "\\Uninstall.exe"));
  }
  EXPECT_FALSE(exists(root_ + "\\S1"));
}

// A close request that reaches the wizard during the run by any route is
// asked about once: one sent rather than posted, and those that come while
// the question is open (asked again at the next check, once for all).
TEST_F(WizardTest, StopRequestsAreNeverLost) {
  std::vector<PackageItem> many;
  for (int i = 0; i < 1500; ++i) many.push_back(fileItem("\\f" + std::to_string(i) + ".txt", "x", 0x21));
  const std::string dir = root_ + "\\many";
  SetupRun run;
  ASSERT_TRUE(run.start(packageOf(many), product_)) << lastDriverError();
  ASSERT_TRUE(run.toPage2());
  ASSERT_TRUE(run.install(dir));
  ASSERT_TRUE(waitFor([&] { return controlText(run.window, kStatus).rfind("Create file:f", 0) == 0; }))
      << controlText(run.window, kStatus);

  // Sent: handled inside the drain's peek, which may then find the queue empty.
  SendNotifyMessageA(run.window, WM_CLOSE, 0, 0);
  HWND box = waitMessageBox(product_, kRunMs);
  ASSERT_TRUE(box) << "a sent close was dropped: " << lastDriverError();
  EXPECT_EQ(messageBoxText(box), "Stop installation?");
  // Two more while the question is open, one sent and one posted.
  SendNotifyMessageA(run.window, WM_CLOSE, 0, 0);
  closeWindow(run.window);
  Sleep(300);
  pressMessageBoxButton(box, IDNO);
  ASSERT_TRUE(waitWindowGone(box));

  HWND again = waitMessageBox(product_, kRunMs);
  ASSERT_TRUE(again) << "a close during the question was dropped: " << lastDriverError();
  EXPECT_EQ(messageBoxText(again), "Stop installation?");
  const int position = progressPos(run.window, kBar);
  pressMessageBoxButton(again, IDNO);
  ASSERT_TRUE(waitWindowGone(again));

  // Asked once for both: the run goes on to the end without a third question.
  ASSERT_TRUE(run.waitStatus("Done")) << lastDriverError();
  EXPECT_FALSE(FindWindowA("#32770", product_.c_str())) << "asked more than once";
  EXPECT_LT(position, 1500) << "the second question came only after the last entry";
  run.finish();
  EXPECT_EQ(readFile(dir + "\\f1499.txt"), "x");
}

TEST_F(WizardTest, EntryErrorsRollBack) {
  Bytes damaged = makePackedRecord(bytesOf(repetitive("damaged ", 4000)));
  damaged[damaged.size() / 2] ^= 0x55;
  PackageItem bad = fileItem("\\keep.txt", "");
  bad.rawRecord = true;
  bad.record = damaged;

  struct Case {
    const char* name;
    std::vector<PackageItem> items;
    size_t truncate;  // entry whose record is cut short; SIZE_MAX none
    const char* error;
  };
  const Case cases[] = {
      {"damaged record", {fileItem("\\new.txt", "n"), bad}, SIZE_MAX, "CRC-Checksum-error"},
      {"target is a directory", {fileItem("\\new.txt", "n"), fileItem("\\adir", "x")}, SIZE_MAX, "Can't create file!"},
      {"truncated packed record",
       {fileItem("\\new.txt", "n"), fileItem("\\keep.txt", repetitive("packed ", 3000))},
       1,
       "Can't read package!"},
      {"truncated as-is record",
       {fileItem("\\new.txt", "n"), fileItem("\\cut.txt", "stored", 0x21)},
       1,
       "Can't read package!"},
      {"truncated as-is record over an existing file",
       {fileItem("\\new.txt", "n"), fileItem("\\keep.txt", "stored", 0x21)},
       1,
       "Can't read package!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = root_ + "\\target";
    CreateDirectoryA(dir.c_str(), nullptr);
    CreateDirectoryA((dir + "\\adir").c_str(), nullptr);
    writeBytes(dir + "\\keep.txt", bytesOf("earlier content"));
    Bytes package = assemblePackage(input(c.items));
    if (c.truncate != SIZE_MAX) package = truncateRecordOf(package, c.truncate);
    SetupRun run;
    ASSERT_TRUE(run.start(writePackage(package), product_)) << lastDriverError();
    ASSERT_TRUE(run.toPage2());
    ASSERT_TRUE(run.install(dir));
    HWND box = waitMessageBox(product_, kRunMs);
    ASSERT_TRUE(box) << lastDriverError();
    pressMessageBoxButton(box, IDYES);
    expectErrorBox(c.error);
    ASSERT_TRUE(run.waitStatus("Abort")) << lastDriverError();
    EXPECT_EQ(progressPos(run.window, kBar), 0);
    run.finish();
    EXPECT_FALSE(exists(dir + "\\new.txt")) << "rollback left a file of this run";
    EXPECT_FALSE(exists(dir + "\\cut.txt"));
    EXPECT_EQ(readFile(dir + "\\keep.txt"), "earlier content");
    EXPECT_FALSE(exists(dir + "\\Uninstall.inf"));
    EXPECT_FALSE(keyExists(product_));
    removeTree(dir);
  }
}

// A write that stops short (the disk is full) must not pass as installed. Run
// by the wizard_full_disk test, under a file-size limit.
TEST_F(WizardTest, FullDiskStopsWithWriteError) {
  if (!std::getenv("ONESETUP_FILE_SIZE_LIMITED")) GTEST_SKIP() << "needs the file-size limit";
  const std::string dir = root_ + "\\full";
  const std::string package =
      packageOf({fileItem("\\small.txt", "s"), fileItem("\\huge.bin", std::string(8 << 20, '\0'))});
  SetupRun run;
  ASSERT_TRUE(run.start(package, product_)) << lastDriverError();
  ASSERT_TRUE(run.toPage2());
  ASSERT_TRUE(run.install(dir));
  expectErrorBox("Can't write file!");
  ASSERT_TRUE(run.waitStatus("Abort")) << lastDriverError();
  run.finish();
  EXPECT_FALSE(exists(dir + "\\huge.bin"));
  EXPECT_FALSE(exists(dir));
}

// A second installation into the same directory that the full disk stops
// leaves the first installation's file as it was: each file is written
// under a temporary name and only a complete one replaces the target; a
// file that the run replaced before the disk was full is given back. Run
// by the wizard_full_disk test, under a file-size limit of 4 MiB.
TEST_F(WizardTest, FullDiskKeepsTheEarlierFile) {
  if (!std::getenv("ONESETUP_FILE_SIZE_LIMITED")) GTEST_SKIP() << "needs the file-size limit";
  const std::string dir = root_ + "\\app";
  const std::string earlier = repetitive("first installation ", 1 << 20);
  installAll(packageOf({fileItem("\\a.txt", "first a"), fileItem("\\big.bin", earlier, 0x20, 1087307110, 0x2021)},
                       "first.exe"),
             dir);
  const std::string firstRecord = record(dir);
  ASSERT_EQ(readFile(dir + "\\big.bin"), earlier);
  const DWORD attributes = GetFileAttributesA((dir + "\\big.bin").c_str());
  EXPECT_EQ(attributes & 0xFF, 0x21u);

  SetupRun run;
  // a.txt is replaced, its earlier file kept, before the disk is full.
  ASSERT_TRUE(run.start(packageOf({fileItem("\\small.txt", "s"), fileItem("\\a.txt", "second a"),
                                   fileItem("\\big.bin", std::string(8 << 20, 'b'))},
                                  "second.exe"),
                        product_))
      << lastDriverError();
  ASSERT_TRUE(run.toPage2());
  ASSERT_TRUE(run.install(dir));
  answerExisting();
  expectErrorBox("Can't write file!");
  ASSERT_TRUE(run.waitStatus("Abort")) << lastDriverError();
  run.finish();

  EXPECT_EQ(readFile(dir + "\\big.bin"), earlier) << "the earlier file was damaged";
  EXPECT_EQ(GetFileAttributesA((dir + "\\big.bin").c_str()), attributes);
  EXPECT_FALSE(exists(dir + "\\small.txt"));
  EXPECT_EQ(readFile(dir + "\\a.txt"), "first a");
  EXPECT_EQ(listNames(dir, "~TQ*"), std::vector<std::string>{}) << "a temporary or kept file stayed";
  EXPECT_EQ(record(dir), firstRecord);
  SetFileAttributesA((dir + "\\big.bin").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(WizardTest, PresenceAndRemoveFlags) {
  const std::string dir = root_ + "\\flags";
  CreateDirectoryA(dir.c_str(), nullptr);
  struct Pre {
    const char* path;
    const char* content;  // nullptr: a directory
  };
  const Pre before[] = {
      {"\\present.txt", "old"}, {"\\absentfile.txt", "old"}, {"\\absentdir", nullptr},   {"\\both.txt", "old"},
      {"\\gone.txt", "old"},    {"\\full", nullptr},         {"\\full\\stays.txt", "s"}, {"\\empty", nullptr},
      {"\\known", nullptr},     {"\\rmpresent", nullptr},    {"\\rmabsent", nullptr},    {"\\keepme.txt", "old"},
      {"\\dropme.txt", "old"},
  };
  for (const Pre& p : before) {
    if (p.content) writeBytes(dir + p.path, bytesOf(p.content));
    else CreateDirectoryA((dir + p.path).c_str(), nullptr);
  }
  SetFileAttributesA((dir + "\\gone.txt").c_str(), FILE_ATTRIBUTE_READONLY);

  const std::string package = packageOf({
      fileItem("\\missing.txt", "new", 0x22),     // only if present: nothing there
      fileItem("\\present.txt", "new", 0x22),     // only if present: replaced
      fileItem("\\absentfile.txt", "new", 0x24),  // only if absent: kept
      fileItem("\\absentdir", "new", 0x24),       // only if absent, a directory there
      fileItem("\\both.txt", "new", 0x26),        // both flags: never
      fileItem("\\bothmissing.txt", "new", 0x26), fileItem("\\nothere.txt", "", 0x28),  // remove a missing file: fine
      fileItem("\\gone.txt", "", 0x28),                                                 // remove a read-only file
      dirItem("\\full\\", 0x58),                                                        // not empty: stays
      dirItem("\\empty\\", 0x58),                                                       // removed
      dirItem("\\known\\"),                                                             // exists: not recorded
      fileItem("\\fresh.txt", "new", 0x24),  // only if absent, absent: written
      dirItem("\\dirpresent\\", 0x12),       // only if present, missing: not made
      dirItem("\\dirabsent\\", 0x14),        // only if absent, missing: made, recorded
      dirItem("\\rmpresent\\", 0x5A),        // remove only if present: removed
      dirItem("\\rmabsent\\", 0x5C),         // remove only if absent, there: stays
      fileItem("\\keepme.txt", "", 0x2C),    // remove only if absent, there: stays
      fileItem("\\dropme.txt", "", 0x2A),    // remove only if present: removed
  });
  SetupRun run;
  installInto(run, package, dir, "Done");
  EXPECT_EQ(progressPos(run.window, kBar), 18);
  run.finish();

  EXPECT_FALSE(exists(dir + "\\missing.txt"));
  EXPECT_EQ(readFile(dir + "\\present.txt"), "new");
  EXPECT_EQ(readFile(dir + "\\absentfile.txt"), "old");
  EXPECT_TRUE(isDirectory(dir + "\\absentdir"));
  EXPECT_EQ(readFile(dir + "\\both.txt"), "old");
  EXPECT_FALSE(exists(dir + "\\bothmissing.txt"));
  EXPECT_FALSE(exists(dir + "\\gone.txt"));
  EXPECT_TRUE(exists(dir + "\\full\\stays.txt"));
  EXPECT_FALSE(exists(dir + "\\empty"));
  EXPECT_EQ(readFile(dir + "\\fresh.txt"), "new");
  EXPECT_FALSE(exists(dir + "\\dirpresent"));
  EXPECT_TRUE(isDirectory(dir + "\\dirabsent"));
  EXPECT_FALSE(exists(dir + "\\rmpresent"));
  EXPECT_TRUE(isDirectory(dir + "\\rmabsent"));
  EXPECT_EQ(readFile(dir + "\\keepme.txt"), "old");
  EXPECT_FALSE(exists(dir + "\\dropme.txt"));
  // Only what this run wrote or created is recorded; the directory existed.
  EXPECT_EQ(record(dir), "KVT-Ver1.0\r\n" + product_ + "\r\n" + dir + "\\present.txt\r\n" + dir + "\\fresh.txt\r\n" +
                             dir + "\\Uninstall.exe\r\n" + dir + "\\Uninstall.inf\r\n\r\n" + dir + "\\dirabsent\r\n");
}

// Second installation merges the record; an installation elsewhere moves the
// registry values, and the next start proposes the new place.
TEST_F(WizardTest, RepeatedInstallations) {
  const std::string dir = root_ + "\\one";
  const std::string other = root_ + "\\two";
  installAll(packageOf({fileItem("\\a.txt", "a")}, "a.exe"), dir);
  const std::string packageB = packageOf({fileItem("\\b.txt", "b")}, "b.exe");
  {
    SetupRun run;
    ASSERT_TRUE(run.start(packageB, product_)) << lastDriverError();
    ASSERT_TRUE(run.toPage2());
    EXPECT_EQ(controlText(run.window, kPath), dir + "\\");
    ASSERT_TRUE(run.install(dir));
    HWND box = waitMessageBox(product_, kRunMs);
    ASSERT_TRUE(box) << lastDriverError();
    pressMessageBoxButton(box, IDYES);
    ASSERT_TRUE(run.waitStatus("Done")) << lastDriverError();
    run.finish();
  }
  EXPECT_EQ(record(dir), "KVT-Ver1.0\r\n" + product_ + "\r\n" + dir + "\\a.txt\r\n" + dir + "\\Uninstall.exe\r\n" +
                             dir + "\\Uninstall.inf\r\n" + dir + "\\b.txt\r\n\r\n" + dir + "\r\n");

  installAll(packageB, other);
  EXPECT_EQ(uninstallValue(product_, "UninstallString"), "\"" + other + "\\uninstall.EXE\"");
  EXPECT_TRUE(exists(dir + "\\Uninstall.exe"));
  EXPECT_TRUE(exists(dir + "\\Uninstall.inf"));
  SetupRun run;
  ASSERT_TRUE(run.start(packageB, product_)) << lastDriverError();
  ASSERT_TRUE(run.toPage2());
  EXPECT_EQ(controlText(run.window, kPath), other + "\\");
  closeWindow(run.window);
  ASSERT_TRUE(run.process.wait(kRunMs));
}

TEST_F(WizardTest, ProposedDirectory) {
  // The program files folder as a program of the setup program's bitness
  // sees it: a 32-bit one gets the x86 folder.
  char programFiles[MAX_PATH] = "";
  SHGetSpecialFolderPathA(nullptr, programFiles,
                          productView() == KEY_WOW64_32KEY ? CSIDL_PROGRAM_FILESX86 : CSIDL_PROGRAM_FILES, FALSE);
  struct Case {
    const char* value;  // nullptr: no value
    std::string proposed;
  };
  const Case cases[] = {
      {"\"D:\\Apps\\Tool\\uninstall.EXE\"", "D:\\Apps\\Tool\\"},
      {"\"D:\\No Close\\uninstall.EXE", "D:\\No Close\\"},
      {"D:\\Apps\\My Tool\\uninstall.exe", "D:\\Apps\\"},
      {"D:\\Plain\\uninstall.exe", "D:\\Plain\\"},
      {"uninstall.exe", ""},
      {nullptr, std::string(programFiles) + "\\" + product_ + "\\"},
  };
  const std::string package = packageOf({fileItem("\\a.txt", "a")});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(none)");
    deleteUninstallKey(product_);
    if (c.value) {
      ASSERT_TRUE(setUninstallValue(product_, "UninstallString", c.value));
    }
    SetupRun run;
    ASSERT_TRUE(run.start(package, product_)) << lastDriverError();
    ASSERT_TRUE(run.toPage2());
    EXPECT_EQ(controlText(run.window, kPath), c.proposed);
    closeWindow(run.window);
    ASSERT_TRUE(run.process.wait(kRunMs));
  }
}

TEST_F(WizardTest, ProgramGroupOption) {
  const std::string group = programGroup(product_);
  struct Case {
    const char* name;
    bool flagged;  // some entry has the shortcut flag
    bool untick;   // the user clears the check box
  };
  const Case cases[] = {{"user clears the box", true, true}, {"no shortcut flag", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = root_ + "\\nogroup";
    SetupRun run;
    ASSERT_TRUE(run.start(packageOf({fileItem("\\a.exe", "a", c.flagged ? 0x120 : 0x20)}), product_))
        << lastDriverError();
    ASSERT_TRUE(run.toPage2());
    EXPECT_EQ(isControlVisible(run.window, kGroup), c.flagged);
    if (c.untick) {
      ASSERT_TRUE(clickControl(run.window, kGroup));
      ASSERT_TRUE(waitFor([&] { return !isChecked(run.window, kGroup); }));
    }
    ASSERT_TRUE(run.install(dir));
    ASSERT_TRUE(run.waitStatus("Done")) << lastDriverError();
    run.finish();
    EXPECT_FALSE(exists(group));
    EXPECT_EQ(record(dir).find(".lnk"), std::string::npos);
    EXPECT_NE(record(dir).find("Uninstall.exe"), std::string::npos);
    removeTree(dir);
  }
}

// Started without an argument, the setup program reads its own file as the
// package: here the setup program's image with a package appended.
TEST_F(WizardTest, WithoutArgumentReadsItsOwnFile) {
  PackageInput in = input({fileItem("\\own.txt", "from my own file")});
  in.launcher = readBytes(productProgram("setup/setup.exe"));
  const std::string self = writePackage(assemblePackage(in), "selfsetup.exe");
  const std::string dir = root_ + "\\own";
  SetupRun run;
  ASSERT_TRUE(run.start(self, product_, /*viaLauncher=*/true)) << lastDriverError();  // no argument
  ASSERT_TRUE(run.toPage2());
  ASSERT_TRUE(run.install(dir));
  ASSERT_TRUE(run.waitStatus("Done")) << lastDriverError();
  run.finish();
  EXPECT_EQ(readFile(dir + "\\own.txt"), "from my own file");
}

// A product name that is no plain name could name the Uninstall key itself
// or a folder outside the Programs folder: the package is refused as
// corrupt before any window.
TEST_F(WizardTest, ProductNameMustBePlain) {
  for (const char* name : {"", "\\", "..", "..\\..\\x", "Tool."}) {
    SCOPED_TRACE(name);
    PackageInput in = input({fileItem("\\a.txt", "a")});
    in.product = name;
    const std::string path = writePackage(assemblePackage(in), "badname.exe");
    ChildProcess process;
    ASSERT_TRUE(process.start("\"" + productProgram("setup/setup.exe") + "\" \"" + path + "\""));
    HWND box = waitMessageBox("error", kRunMs, process.pid());
    ASSERT_TRUE(box) << lastDriverError();
    EXPECT_EQ(messageBoxText(box), "Corrupt file!");
    pressMessageBoxButton(box, IDOK);
    ASSERT_TRUE(process.wait(kRunMs));
    EXPECT_EQ(process.exitCode(), 0u);
  }
}

// Failures of loading the package end before any window.
TEST_F(WizardTest, PackageLoadFailures) {
  Bytes corrupt = assemblePackage(input({fileItem("\\a.txt", "a")}));
  corrupt[corrupt.size() - 10] ^= 0xFF;  // inside the descriptor record
  Bytes zeroTrailer(launcher_);
  zeroTrailer.insert(zeroTrailer.end(), 4, 0);
  // A signed package cut short: the header names a certificate table that
  // reaches past the end, and the zeros at the end are no trailer.
  Bytes cutSignature = assemblePackage(input({fileItem("\\a.txt", "a")}));
  {
    const size_t optional = readLe32(&cutSignature[0x3C]) + 24;
    const bool pe32plus = (cutSignature[optional] | cutSignature[optional + 1] << 8) == 0x20B;
    const size_t security = optional + (pe32plus ? 112 : 96) + 4 * 8;
    writeLe32(&cutSignature[security], uint32_t(cutSignature.size()));
    writeLe32(&cutSignature[security + 4], 4096);
    cutSignature.insert(cutSignature.end(), 64, 0);
  }
  struct Case {
    const char* name;
    const Bytes* package;  // nullptr: no such file
    const char* message;   // nullptr: silent
  };
  const Case cases[] = {{"damaged descriptor", &corrupt, "Corrupt file!"},
                        {"trailer 0", &zeroTrailer, "out of memory"},
                        {"certificate table cut short", &cutSignature, "Corrupt file!"},
                        {"missing file", nullptr, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = root_ + "\\missing.exe";
    if (c.package) path = writePackage(*c.package, "bad.exe");
    ChildProcess process;
    ASSERT_TRUE(process.start("\"" + productProgram("setup/setup.exe") + "\" \"" + path + "\""));
    if (c.message) {
      HWND box = waitMessageBox("error", kRunMs, process.pid());
      ASSERT_TRUE(box) << lastDriverError();
      EXPECT_EQ(messageBoxText(box), c.message);
      pressMessageBoxButton(box, IDOK);
    }
    ASSERT_TRUE(process.wait(kRunMs));
    EXPECT_EQ(process.exitCode(), 0u);
  }
}

}  // namespace
