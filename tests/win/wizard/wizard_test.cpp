// The setup program end to end: each test assembles a package from the real
// launcher, starts the setup program on it (through the launcher where the
// hand-over matters), drives the wizard through its window and then looks at
// the disk, the registry and the shortcuts.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/bytes.h"
#include "pe/version_resource.h"
#include "tests/win/wizard/wizard_fixture.h"

namespace {

using namespace onesetup;
using namespace onesetup::test;

class WizardTest : public WizardFixture {};

// ---------------------------------------------------------------------------

TEST_F(WizardTest, CompleteInstallThroughLauncher) {
  // About 420,000 bytes of repeated text, so text.txt is a large file and not a trivially small
  // one.
  const std::string big = repetitive("The quick brown fox. ", 20000);
  // Six entries: two folders and four files. Game.exe carries flag 0x120, the flag that brings a
  // Game.lnk shortcut below. stored.bin has flags 0x21 and attributes 0x2021, and the checks below
  // expect it to come out byte for byte with 0x21 as its low attribute byte.
  std::vector<PackageItem> items = {
      dirItem("\\data\\"),         fileItem("\\data\\text.txt", big),
      dirItem("\\bin\\"),          fileItem("\\bin\\Game.exe", "MZ not really a program", 0x120),
      fileItem("\\empty.txt", ""), fileItem("\\stored.bin", "as it is", 0x21, 0, 0x2021),
  };
  const std::string package = packageOf(items);
  const std::string dir = root_ + "\\Games\\Example";

  SetupRun run;
  // Through the launcher, the window is looked up by title alone, since the setup program runs as
  // a process of its own.
  ASSERT_TRUE(run.start(package, product_, /*viaLauncher=*/true)) << lastDriverError();
  EXPECT_EQ(controlText(run.window, kHeading), product_);
  ASSERT_TRUE(run.toPage2());
  EXPECT_TRUE(isControlVisible(run.window, kGroup));
  // With an entry that asks for a shortcut, the program group box is shown and ticked by default.
  EXPECT_TRUE(isChecked(run.window, kGroup));
  ASSERT_TRUE(run.install(dir));
  ASSERT_TRUE(run.waitStatus("Done")) << lastDriverError();
  // The bar counts one step per package entry, folders included: the six items above give position
  // 6 of 6.
  EXPECT_EQ(progressPos(run.window, kBar), 6);
  EXPECT_EQ(progressMax(run.window, kBar), 6);
  // A finished run disables the stop button and enables the finish button.
  EXPECT_FALSE(isControlEnabled(run.window, kStop));
  EXPECT_TRUE(isControlEnabled(run.window, kFinish));
  run.finish();

  EXPECT_EQ(readFile(dir + "\\data\\text.txt"), big);
  EXPECT_EQ(readFile(dir + "\\bin\\Game.exe"), "MZ not really a program");
  EXPECT_TRUE(exists(dir + "\\empty.txt"));
  EXPECT_EQ(readBytes(dir + "\\empty.txt").size(), 0u);
  EXPECT_EQ(readFile(dir + "\\stored.bin"), "as it is");
  // Only the low byte is compared, so higher attribute bits that the system may add do not matter.
  EXPECT_EQ(GetFileAttributesA((dir + "\\stored.bin").c_str()) & 0xFF, 0x21u);
  EXPECT_EQ(GetFileAttributesA((dir + "\\data\\text.txt").c_str()) & 0xFF, 0x20u);
  // Clears the read-only bit (0x01 of the 0x21 checked above), so the file can later be deleted
  // like the others.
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
  // The packaged date stands for a local wall-clock time, so the stored UTC time is turned back
  // into local time before it is compared.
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
  // Paths are compared without regard to case, as Windows treats them.
  EXPECT_STRCASEEQ(game.target.c_str(), (dir + "\\bin\\Game.exe").c_str());
  // The shortcut's working folder is the target's own folder, with a trailing backslash.
  EXPECT_STRCASEEQ(game.workDir.c_str(), (dir + "\\bin\\").c_str());
  LinkInfo uninstall = readShortcut(group + "\\Uninstall " + product_ + ".lnk");
  ASSERT_TRUE(uninstall.loaded);
  EXPECT_STRCASEEQ(uninstall.target.c_str(), (dir + "\\uninstall.exe").c_str());

  EXPECT_EQ(uninstallValue(product_, "DisplayName"), product_);
  // Compared exactly, the registry value is quoted and ends in "uninstall.EXE", while the file
  // check below finds Uninstall.exe regardless of case.
  EXPECT_EQ(uninstallValue(product_, "UninstallString"), "\"" + dir + "\\uninstall.EXE\"");
  EXPECT_GT(readBytes(dir + "\\Uninstall.exe").size(), 1000u);

  // The record begins with a version line and the product name. It lists files in package order,
  // then the two shortcuts and the uninstaller's own two files. After an empty line come the
  // folders the run created, newest first. root_ already existed, so it is not listed, while Games
  // was created for the run and is.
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
  // The client area is fixed at 500 by 300, and the style gives no way to resize, minimise or
  // maximise it.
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
  // Expected client-area rectangles and captions. Controls on different pages may overlap, as the
  // buttons at 410/455,265 do. Gadget 4 has no named constant; its text is checked below.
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
    // The lambda captures nothing, so it converts to the plain callback type. The pair travels
    // through LPARAM, and returning FALSE stops the walk at the first child with the wanted ID.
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
    // Treats the RECT as two POINTs and maps them from screen coordinates to the wizard's client
    // area.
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
  // Gadget 4 shows the package's info text, whose two lines were set in input().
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
  // Each way out before the install must end the program with exit code 0.
  const Case leave[] = {
      {"Escape on page 1", [](HWND w) { pressKey(w, VK_ESCAPE); }},
      {"close box on page 1", [](HWND w) { closeWindow(w); }},
      {"cancel button", [](HWND w) { clickControl(w, kCancel); }},
      {"close box on page 2",
       [](HWND w) {
         pressKey(w, VK_RETURN);  // Return on page 1: next
         // Waits until page 2 is really shown before closing, so the close is tested on page 2 and
         // not on page 1.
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
  // root_ exists and holds no installation, so Return must bring the "Path already exist:"
  // question instead of installing.
  setControlText(run.window, kPath, root_);
  pressKey(run.window, VK_RETURN);
  HWND box = waitMessageBox(product_, kRunMs);
  ASSERT_TRUE(box) << lastDriverError();
  EXPECT_EQ(messageBoxText(box), "Path already exist:\n" + root_ + "\nInstall in this directory?");
  // No leaves the wizard on page 2 and installs nothing.
  pressMessageBoxButton(box, IDNO);
  closeWindow(run.window);
  ASSERT_TRUE(run.process.wait(kRunMs));
}

TEST_F(WizardTest, InstallCheck) {
  const std::string package = packageOf({fileItem("\\a.txt", "content")});
  // A plain file where a folder is typed, so creating the folder fails. The last check of the test
  // makes sure it was not overwritten.
  writeBytes(root_ + "\\file", bytesOf("x"));
  CreateDirectoryA((root_ + "\\existing").c_str(), nullptr);
  char windows[MAX_PATH];
  ASSERT_GT(GetWindowsDirectoryA(windows, MAX_PATH), 0u);
  // The first three characters of the Windows folder give its drive root, such as "C:\".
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
  // A non-null `installed` means the run reaches "Done" and a.txt is found there. Otherwise the
  // wizard must stay on page 2.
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
      // With no `shown` given, the message shows the typed path minus one trailing backslash. For
      // example, r+"\existing\" is shown as r+"\existing".
      std::string shown = c.shown.empty() ? typed.substr(0, typed.size() - (typed.back() == '\\' ? 1 : 0)) : c.shown;
      // Each message holds exactly one '%', replaced here by the expected path.
      expected.replace(expected.find('%'), 1, shown);
      EXPECT_EQ(messageBoxText(box), expected);
      pressMessageBoxButton(box, c.answer);
    }
    if (c.installed) {
      ASSERT_TRUE(run.waitStatus("Done")) << lastDriverError();
      EXPECT_EQ(readFile(root_ + c.installed + "\\a.txt"), "content");
      run.finish();
      // Each case's target is removed, so a later case never finds it already there.
      removeTree(root_ + c.installed);
    } else {
      // Stays on page 2 with the path unchanged.
      ASSERT_TRUE(waitFor([&] { return !FindWindowA("#32770", product_.c_str()); }));
      // Gives the wizard time to act on the answer, so that any page change would have happened
      // before the checks.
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
  // Cancel comes first, so OK's result is not mistaken for a field left alone. The field is reset
  // before each button.
  for (int button : {IDCANCEL, IDOK}) {
    SCOPED_TRACE(button == IDOK ? "OK" : "Cancel");
    ASSERT_TRUE(setControlText(run.window, kPath, start));
    ASSERT_TRUE(clickControl(run.window, kBrowse));
    HWND dialog = waitMessageBox("Browse for Folder", kRunMs, run.process.pid());
    ASSERT_TRUE(dialog) << lastDriverError();
    // While the browse dialog is open, the wizard window is disabled, as with a modal dialog.
    EXPECT_FALSE(IsWindowEnabled(run.window));
    pressMessageBoxButton(dialog, button);
    ASSERT_TRUE(waitWindowGone(dialog));
    // The wizard is enabled again only after the dialog closes, so this wait comes before the
    // field is read.
    ASSERT_TRUE(waitFor([&] { return IsWindowEnabled(run.window) != FALSE; }));
    EXPECT_EQ(controlText(run.window, kPath), button == IDOK ? start + "\\" : start);
  }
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
  // The proposal comes from an earlier UninstallString. A quoted value gives the folder of the
  // uninstaller even when the closing quote is missing. The unquoted value with a space yields
  // "D:\Apps\", the part before "My Tool". A bare file name gives an empty field. No value gives
  // the program files folder plus the product name.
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
    // Each case starts from no key at all, so a value from the case before cannot leak in.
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

// With the product installed, the first page says which version is there
// and which the package brings. A package older than the installed version
// asks before it goes on: No ends the run, Yes goes on, and the folder that
// holds the installation is taken without "Path already exist:". A version
// that is no dotted number is not compared: no question, and the log says
// why. Silent, an older package goes on and the log says so.
TEST_F(WizardTest, InstalledVersionLineAndOlderPackageQuestion) {
  // Builds a package whose launcher carries `version` as ProductVersion and whose a.txt holds the
  // same string. Reading a.txt therefore tells which package's files were installed.
  const auto versioned = [&](const char* version, const char* name) {
    PackageInput in = input({fileItem("\\a.txt", version)});
    VersionValues values;
    values.productVersion = version;
    rewriteVersionResource(in.launcher, values);
    return writePackage(assemblePackage(in), name);
  };
  const std::string dir = root_ + "\\App";
  const std::string log = root_ + "\\log.txt";
  const std::string question =
      "Version 1.3 is installed; this package installs the older version 1.2.9.\nInstall it anyway?";
  const std::string older = versioned("1.2.9", "older.exe");
  {
    SCOPED_TRACE("not installed: no line");
    SetupRun run;
    // The first run is closed unseen only to check that no installed-version line exists yet.
    // installAll then installs 1.3 with a fresh run.
    ASSERT_TRUE(run.start(versioned("1.3", "first.exe"), product_)) << lastDriverError();
    EXPECT_EQ(findControl(run.window, kInstalledLine), nullptr);
    closeWindow(run.window);
    ASSERT_TRUE(run.process.wait(kRunMs));
    installAll(root_ + "\\first.exe", dir);
    ASSERT_EQ(uninstallValue(product_, "DisplayVersion"), "1.3");
  }
  {
    SCOPED_TRACE("older, No");
    SetupRun run;
    ASSERT_TRUE(run.start(older, product_)) << lastDriverError();
    EXPECT_EQ(controlText(run.window, kInstalledLine), "Version 1.3 is installed; this package installs 1.2.9.");
    ASSERT_TRUE(clickControl(run.window, kNext));
    HWND box = waitMessageBox(product_, kRunMs);
    ASSERT_TRUE(box) << lastDriverError();
    EXPECT_EQ(messageBoxText(box), question);
    pressMessageBoxButton(box, IDNO);
    ASSERT_TRUE(run.process.wait(kRunMs));
    EXPECT_EQ(run.process.exitCode(), 0u);
    // No ends the run before anything is written, so the 1.3 files stay.
    EXPECT_EQ(readFile(dir + "\\a.txt"), "1.3");
  }
  {
    SCOPED_TRACE("older, Yes");
    SetupRun run;
    ASSERT_TRUE(run.start(older, product_)) << lastDriverError();
    ASSERT_TRUE(clickControl(run.window, kNext));
    HWND box = waitMessageBox(product_, kRunMs);
    ASSERT_TRUE(box) << lastDriverError();
    pressMessageBoxButton(box, IDYES);
    ASSERT_TRUE(waitFor([&] { return isControlVisible(run.window, kPage2); }));
    // Back and on again: asked once.
    ASSERT_TRUE(clickControl(run.window, kBack));
    ASSERT_TRUE(run.toPage2());
    // Going back and on again must not ask a second time: no box within 500 ms.
    EXPECT_EQ(waitMessageBox(product_, 500), nullptr);
    // No "Path already exist:" for the installation's own folder.
    ASSERT_TRUE(run.install(dir));
    // On failure, the text of any box the program put up is added to the message.
    ASSERT_TRUE(run.waitStatus("Done")) << lastDriverError() << messageBoxText(waitMessageBox(product_, 0));
    run.finish();
    EXPECT_EQ(readFile(dir + "\\a.txt"), "1.2.9");
    EXPECT_EQ(uninstallValue(product_, "DisplayVersion"), "1.2.9");
  }
  struct Case {
    const char* installed;  // set as DisplayVersion
    const char* package;
    const char* line;
    const char* logged;  // a line the log must hold besides `line`, or nullptr
  };
  // 1.2.10 against 1.2.9 is compared number by number, so 10 > 9 makes it newer and nothing is
  // asked (a text comparison would call it older). The other two cases are not compared at all,
  // and the log gives the reason.
  const Case cases[] = {
      {"1.2.9", "1.2.10", "Version 1.2.9 is installed; this package installs 1.2.10.", nullptr},
      {"2.5 beta", "1.0", "Version 2.5 beta is installed; this package installs 1.0.",
       "Versions not compared: 2.5 beta is not a dotted number"},
      {"", "1.0", " is installed (version unknown); this package installs 1.0.",
       "Versions not compared: the installed version is unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(setUninstallValue(product_, "DisplayVersion", c.installed));
    // With an empty DisplayVersion, the line begins with the product name, followed by the case's
    // text.
    const std::string line = (c.installed[0] ? "" : product_) + c.line;
    ChildProcess process;
    ASSERT_TRUE(process.start("\"" + productProgram("setup/setup.exe") + "\" \"" + versioned(c.package, "case.exe") +
                              "\" /LOG=" + log));
    HWND window = waitWindow("Install " + product_, kRunMs, process.pid());
    ASSERT_TRUE(window && waitControl(window, kFinish, kRunMs)) << lastDriverError();
    EXPECT_EQ(controlText(window, kInstalledLine), line);
    ASSERT_TRUE(clickControl(window, kNext));
    EXPECT_TRUE(waitFor([&] { return isControlVisible(window, kPage2); }))
        << "asked: " << messageBoxText(waitMessageBox(product_, 0));
    closeWindow(window);
    ASSERT_TRUE(process.wait(kRunMs));
    const std::string written = readFile(log);
    EXPECT_NE(written.find(line), std::string::npos) << written;
    if (c.logged) {
      EXPECT_NE(written.find(c.logged), std::string::npos) << written;
    }
  }
  {
    SCOPED_TRACE("silent, older");
    ASSERT_TRUE(setUninstallValue(product_, "DisplayVersion", "1.3"));
    ChildProcess process;
    ASSERT_TRUE(
        process.start("\"" + productProgram("setup/setup.exe") + "\" \"" + older + "\" /S /LOG=" + log + " /D=" + dir));
    ASSERT_TRUE(process.wait(kRunMs));
    EXPECT_EQ(process.exitCode(), 0u);
    const std::string written = readFile(log);
    EXPECT_NE(written.find("Version 1.3 is installed; this package installs 1.2.9.\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("Older than the installed version: installing it all the same\r\n"), std::string::npos)
        << written;
    EXPECT_EQ(uninstallValue(product_, "DisplayVersion"), "1.2.9");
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
    // Flags 0x120 mark the file for a shortcut; 0x20 does not.
    ASSERT_TRUE(run.start(packageOf({fileItem("\\a.exe", "a", c.flagged ? 0x120 : 0x20)}), product_))
        << lastDriverError();
    ASSERT_TRUE(run.toPage2());
    // The group check box is shown only when some entry asks for a shortcut.
    EXPECT_EQ(isControlVisible(run.window, kGroup), c.flagged);
    if (c.untick) {
      ASSERT_TRUE(clickControl(run.window, kGroup));
      ASSERT_TRUE(waitFor([&] { return !isChecked(run.window, kGroup); }));
    }
    ASSERT_TRUE(run.install(dir));
    ASSERT_TRUE(run.waitStatus("Done")) << lastDriverError();
    run.finish();
    EXPECT_FALSE(exists(group));
    // Without a group, the record lists no shortcut at all, not even the uninstaller's, but it
    // still lists the uninstaller itself.
    EXPECT_EQ(record(dir).find(".lnk"), std::string::npos);
    EXPECT_NE(record(dir).find("Uninstall.exe"), std::string::npos);
    // The next case must find no folder there, or the install would stop at "Path already exist:".
    removeTree(dir);
  }
}

// Started without an argument, the setup program reads its own file as the
// package: here the setup program's image with a package appended.
TEST_F(WizardTest, WithoutArgumentReadsItsOwnFile) {
  PackageInput in = input({fileItem("\\own.txt", "from my own file")});
  // The setup program's own image takes the launcher's place at the front of the package.
  in.launcher = readBytes(productProgram("setup/setup.exe"));
  const std::string self = writePackage(assemblePackage(in), "selfsetup.exe");
  const std::string dir = root_ + "\\own";
  SetupRun run;
  // viaLauncher starts the package file itself with no argument, so the setup program must find
  // the package in its own file.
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
    // The refusal comes in a box titled "error" from this process, before any wizard window.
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
  // Flips the byte 10 from the end, which lies inside the descriptor record.
  corrupt[corrupt.size() - 10] ^= 0xFF;  // inside the descriptor record
  // The bare launcher followed by four zero bytes, which the loader reads as a trailer of 0 and
  // answers with "out of memory".
  Bytes zeroTrailer(launcher_);
  zeroTrailer.insert(zeroTrailer.end(), 4, 0);
  // A signed package cut short: the header names a certificate table that
  // reaches past the end, and the zeros at the end are no trailer.
  Bytes cutSignature = assemblePackage(input({fileItem("\\a.txt", "a")}));
  {
    // The offset at 0x3C leads to the PE signature; adding 4 for the signature and 20 for the file
    // header gives the optional header.
    const size_t optional = readLe32(&cutSignature[0x3C]) + 24;
    // Optional header magic 0x20B marks PE32+, whose data directories start 16 bytes later than in
    // PE32.
    const bool pe32plus = (cutSignature[optional] | cutSignature[optional + 1] << 8) == 0x20B;
    // The certificate table is data directory 4, and each directory entry is 8 bytes.
    const size_t security = optional + (pe32plus ? 112 : 96) + 4 * 8;
    // The table is made to start at the current end of the file and claim 4096 bytes, while only
    // 64 zero bytes follow.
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
    // The missing-file case leaves the path unwritten. The program must end with 0 and no box.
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
