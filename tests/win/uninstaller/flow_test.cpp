// The built Uninstall.exe driven through its real windows, on the state an
// installation leaves (see bench.h).
#include <gtest/gtest.h>

#include <thread>

#include "format/uninstall_record.h"

#include "tests/win/driver/gui_driver.h"
#include "tests/win/support/installed.h"
#include "tests/win/uninstaller/bench.h"

namespace {

using namespace onesetup::test;
using bench::Bench;

enum { kQuestion = 2, kKeepBox = 3, kYes = 4, kNo = 5, kLog = 0, kOk = 1 };

const char kKeepText[] = "Don't delete new files (Settings, HiScores)";

DWORD windowPid(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  return pid;
}

// The confirmation window of process `pid`, with its controls made.
HWND waitConfirmation(const Bench& b, DWORD pid) {
  HWND w = waitWindow(b.product(), kDefaultWaitMs, pid);
  if (w && !waitControl(w, kNo)) return nullptr;
  return w;
}

// The removal window, which a process other than `notPid` shows; adopted by
// the bench so that it cannot outlive the test.
HWND waitRemoval(Bench& b, DWORD notPid) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < kDefaultWaitMs) {
    HWND w = waitWindow(b.product(), 500);
    if (w && windowPid(w) != notPid && waitControl(w, kOk, 2000)) {
      b.adopt(windowPid(w));
      return w;
    }
  }
  return nullptr;
}

bool waitEnabled(HWND window, int id, DWORD ms) {
  return waitFor([&] { return isControlEnabled(window, id); }, ms);
}

// The rectangle of control `id` in its parent's client area.
RECT controlRect(HWND window, int id) {
  RECT r{};
  HWND c = GetDlgItem(window, id);
  GetWindowRect(c, &r);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

void expectClientSize(HWND window, int width, int height) {
  RECT r{};
  GetClientRect(window, &r);
  EXPECT_EQ(r.right - r.left, width);
  EXPECT_EQ(r.bottom - r.top, height);
}

// A typical installation: two files, a data folder that the user added a
// settings file to, a bin folder, the uninstaller and its record.
struct Installed {
  explicit Installed(Bench& b) {
    CreateDirectoryA(b.path("data").c_str(), nullptr);
    CreateDirectoryA(b.path("bin").c_str(), nullptr);
    writeFile(b.path("game.exe"), "game");
    writeFile(b.path("data\\level.dat"), "level");
    writeFile(b.path("bin\\tool.dll"), "tool");
    writeFile(b.path("data\\settings.ini"), "mine");  // not listed: new
    files = {b.path("game.exe"), b.path("data\\level.dat"), b.path("bin\\tool.dll"), b.path("Uninstall.exe"),
             b.path("Uninstall.inf")};
    dirs = {b.path("bin"), b.path("data"), b.installDir()};
    b.placeUninstaller();
    b.writeRecord(files, dirs);
    b.registerProduct();
  }
  std::vector<std::string> files;
  std::vector<std::string> dirs;
};

// Yes on the confirmation window; returns the removal window once its pass
// is over (OK enabled). The confirmation stage has ended by then.
HWND confirmAndFinishPass(Bench& b, DWORD pid, HWND confirm) {
  EXPECT_TRUE(clickControl(confirm, kYes));
  EXPECT_TRUE(b.waitExit()) << "confirmation stage still running";
  HWND removal = waitRemoval(b, pid);
  if (!removal) return nullptr;
  EXPECT_TRUE(waitEnabled(removal, kOk, 20000)) << "removal pass did not end";
  return removal;
}

TEST(UninstallerFlow, KeepNewFilesRemovesListedAndKeepsTheUsersFiles) {
  Bench b("OneSetup UT keep");
  Installed inst(b);
  const DWORD pid = b.start("");
  HWND w = waitConfirmation(b, pid);
  ASSERT_TRUE(w) << lastDriverError();

  expectClientSize(w, 400, 100);
  EXPECT_EQ(controlText(w, kQuestion), "Remove OneSetup UT keep?");
  EXPECT_EQ(controlText(w, kKeepBox), kKeepText);
  EXPECT_TRUE(isChecked(w, kKeepBox));
  EXPECT_EQ(controlText(w, kYes), "Yes");
  EXPECT_EQ(controlText(w, kNo), "No");
  const struct {
    int id;
    RECT rect;
  } layout[] = {{kQuestion, {10, 10, 400, 30}},
                {kKeepBox, {10, 40, 400, 60}},
                {kYes, {108, 70, 198, 90}},
                {kNo, {202, 70, 292, 90}}};
  for (const auto& l : layout) {
    SCOPED_TRACE(l.id);
    RECT r = controlRect(w, l.id);
    EXPECT_EQ(r.left, l.rect.left);
    EXPECT_EQ(r.top, l.rect.top);
    EXPECT_EQ(r.right, l.rect.right);
    EXPECT_EQ(r.bottom, l.rect.bottom);
  }

  HWND removal = confirmAndFinishPass(b, pid, w);
  ASSERT_TRUE(removal) << lastDriverError();
  EXPECT_FALSE(keyExists(b.product()));
  expectClientSize(removal, 510, 410);
  EXPECT_FALSE(GetWindowLongA(removal, GWL_STYLE) & WS_SYSMENU);  // no close box
  EXPECT_EQ(controlText(removal, kOk), "OK");

  std::vector<std::string> expected = inst.files;
  expected.push_back("  ");
  expected.push_back(b.path("bin"));  // data and the installation folder hold settings.ini
  EXPECT_EQ(listBoxLines(removal, kLog), expected);

  EXPECT_TRUE(clickControl(removal, kOk));
  EXPECT_TRUE(waitWindowGone(removal));
  EXPECT_TRUE(b.waitTempEmpty()) << "the batch file left something behind";

  EXPECT_TRUE(exists(b.path("data\\settings.ini")));
  EXPECT_FALSE(exists(b.path("data\\level.dat")));
  EXPECT_FALSE(exists(b.path("bin")));
  EXPECT_FALSE(exists(b.path("game.exe")));
  EXPECT_FALSE(exists(b.path("Uninstall.exe")));
  EXPECT_FALSE(exists(b.path("Uninstall.inf")));
}

TEST(UninstallerFlow, ClearedBoxRemovesEveryListedDirectoryWithContents) {
  Bench b("OneSetup UT clear");
  Installed inst(b);
  // An empty hook is no hook: were it run, the shell could not start it.
  writeFile(b.path("BeforeUninstall.exe"), "");
  SetFileAttributesA(b.path("data\\settings.ini").c_str(),
                     FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  const DWORD pid = b.start("");
  HWND w = waitConfirmation(b, pid);
  ASSERT_TRUE(w) << lastDriverError();

  ASSERT_TRUE(clickControl(w, kKeepBox));
  const DWORD start = GetTickCount();
  while (isChecked(w, kKeepBox) && GetTickCount() - start < 5000) Sleep(20);
  EXPECT_FALSE(isChecked(w, kKeepBox));
  EXPECT_TRUE(IsWindowVisible(w)) << "the check box alone must not decide";
  pressKey(w, VK_RETURN);
  EXPECT_TRUE(b.waitExit());
  HWND removal = waitRemoval(b, pid);
  ASSERT_TRUE(removal) << lastDriverError();
  ASSERT_TRUE(waitEnabled(removal, kOk, 20000));

  std::vector<std::string> expected = inst.files;
  expected.push_back("  ");
  expected.insert(expected.end(), inst.dirs.begin(), inst.dirs.end());
  EXPECT_EQ(listBoxLines(removal, kLog), expected);
  EXPECT_FALSE(exists(b.installDir()));
  EXPECT_FALSE(keyExists(b.product()));

  closeWindow(removal);  // the close request ends it like OK
  EXPECT_TRUE(waitWindowGone(removal));
  EXPECT_TRUE(b.waitTempEmpty()) << "the batch file left something behind";
}

// Lines added to the record name a file and folders outside the
// installation, plainly and through "..": whatever the box says, the files
// stay and are logged with "-- ", the folders keep their contents, and only
// the listed paths inside the installation go.
TEST(UninstallerFlow, EditedRecordCannotReachOutsideTheInstallation) {
  for (const bool keepNewFiles : {true, false}) {
    SCOPED_TRACE(keepNewFiles ? "box set" : "box cleared");
    Bench b("OneSetup UT edited");
    Installed inst(b);
    // Beside the installation directory, in the bench's own folder.
    const std::string outside = b.installDir().substr(0, b.installDir().rfind('\\'));
    CreateDirectoryA((outside + "\\Victim").c_str(), nullptr);
    CreateDirectoryA((outside + "\\VictimDir").c_str(), nullptr);
    CreateDirectoryA((outside + "\\VictimDir\\sub").c_str(), nullptr);
    writeFile(outside + "\\Victim\\important.txt", "precious");
    writeFile(outside + "\\Victim\\other.txt", "precious");
    writeFile(outside + "\\VictimDir\\sub\\content.txt", "precious");
    const std::vector<std::string> addedFiles = {outside + "\\Victim\\important.txt", b.path("..\\Victim\\other.txt"),
                                                 b.path("data\\..\\..\\VictimDir\\sub\\content.txt")};
    const std::vector<std::string> addedDirs = {b.path("..\\VictimDir\\sub"), outside + "\\VictimDir",
                                                b.path("..\\Victim")};
    std::vector<std::string> files = addedFiles;
    files.insert(files.end(), inst.files.begin(), inst.files.end());
    std::vector<std::string> dirs = inst.dirs;
    dirs.insert(dirs.end(), addedDirs.begin(), addedDirs.end());
    b.writeRecord(files, dirs);

    const DWORD pid = b.start("");
    HWND w = waitConfirmation(b, pid);
    ASSERT_TRUE(w) << lastDriverError();
    if (!keepNewFiles) {
      ASSERT_TRUE(clickControl(w, kKeepBox));
      ASSERT_TRUE(waitFor([&] { return !isChecked(w, kKeepBox); }, 5000));
    }
    HWND removal = confirmAndFinishPass(b, pid, w);
    ASSERT_TRUE(removal) << lastDriverError();

    std::vector<std::string> expected;
    for (const std::string& f : addedFiles) expected.push_back("-- " + f);
    expected.insert(expected.end(), inst.files.begin(), inst.files.end());
    expected.push_back("  ");
    if (keepNewFiles) expected.push_back(b.path("bin"));  // data and the installation hold settings.ini
    else expected.insert(expected.end(), inst.dirs.begin(), inst.dirs.end());
    EXPECT_EQ(listBoxLines(removal, kLog), expected);
    EXPECT_TRUE(clickControl(removal, kOk));
    EXPECT_TRUE(waitWindowGone(removal));
    EXPECT_TRUE(b.waitTempEmpty());

    EXPECT_EQ(readFile(outside + "\\Victim\\important.txt"), "precious");
    EXPECT_EQ(readFile(outside + "\\Victim\\other.txt"), "precious");
    EXPECT_EQ(readFile(outside + "\\VictimDir\\sub\\content.txt"), "precious");
    EXPECT_FALSE(exists(b.path("game.exe")));
    EXPECT_EQ(exists(b.installDir()), keepNewFiles);
  }
}

// A silent caller that asked for a log must get one: a log that cannot be
// opened ends the run with 3 before anything is removed, as in the setup
// program.
TEST(UninstallerFlow, SilentRunWithALogThatCannotBeOpenedRemovesNothing) {
  Bench b("OneSetup UT bad log");
  Installed inst(b);
  b.start("/S \"/LOG=" + b.installDir() + "\\missing\\u.log\"");
  ASSERT_TRUE(b.waitExit());
  EXPECT_EQ(b.exitCode(), 3u);
  for (const std::string& f : inst.files) EXPECT_TRUE(exists(f)) << f;
  EXPECT_TRUE(keyExists(b.product()));
  EXPECT_TRUE(listNames(b.tempDir()).empty());
}

TEST(UninstallerFlow, CancelChangesNothing) {
  enum Way { kNoButton, kEscape, kCloseBox };
  for (Way way : {kNoButton, kEscape, kCloseBox}) {
    SCOPED_TRACE(way);
    Bench b("OneSetup UT cancel");
    Installed inst(b);
    const DWORD pid = b.start("");
    HWND w = waitConfirmation(b, pid);
    ASSERT_TRUE(w) << lastDriverError();
    if (way == kNoButton) {
      EXPECT_TRUE(clickControl(w, kNo));
    }
    if (way == kEscape) pressKey(w, VK_ESCAPE);
    if (way == kCloseBox) closeWindow(w);
    EXPECT_TRUE(b.waitExit());
    for (const std::string& f : inst.files) EXPECT_TRUE(exists(f)) << f;
    EXPECT_TRUE(keyExists(b.product()));
    EXPECT_TRUE(listNames(b.tempDir()).empty());
  }
}

TEST(UninstallerFlow, HookRunsFirstAndIsWaitedFor) {
  Bench b("OneSetup UT hook");
  Installed inst(b);
  ASSERT_TRUE(CopyFileA(windowsPath(HOOK_PROBE_EXE).c_str(), b.path("BeforeUninstall.exe").c_str(), FALSE));
  const DWORD pid = b.start("");
  HWND w = waitConfirmation(b, pid);
  ASSERT_TRUE(w) << lastDriverError();
  HWND removal = confirmAndFinishPass(b, pid, w);
  ASSERT_TRUE(removal) << lastDriverError();

  // The hook's report is a new file, so it survives the removal.
  const std::string report = readFile(b.path("hook-report.txt"));
  EXPECT_EQ(report, "cwd=" + b.installDir() + "\r\ntq=0\r\n");
  EXPECT_TRUE(clickControl(removal, kOk));
  EXPECT_TRUE(waitWindowGone(removal));
  EXPECT_TRUE(b.waitTempEmpty());
}

// The record lies in a folder users can write, and the product name ends the
// registry key that the uninstaller deletes. A name that is no plain name
// (empty: the Uninstall key itself; "\\" or ".." elsewhere in the registry)
// ends either stage with "Corrupted information." before anything goes.
TEST(UninstallerFlow, RecordWithoutPlainNameRemovesNothing) {
  Bench other("OneSetup UT other product");
  other.registerProduct();
  struct Case {
    const char* name;
    const char* args;
  };
  const Case cases[] = {
      {"", ""}, {"\\", ""}, {"..", ""}, {"A\\..\\..", ""}, {" Pad", ""}, {"", "/Uninstall 0"}, {"\\", "/Uninstall 0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.name + "\" " + c.args);
    Bench b("OneSetup UT plain");
    b.registerProduct();
    b.placeUninstaller();
    writeFile(b.path("game.exe"), "x");
    writeFile(b.path("Uninstall.inf"), onesetup::writeUninstallRecord(c.name, {b.path("game.exe")}, {b.installDir()}));
    const DWORD pid = b.start(c.args);
    HWND box = waitMessageBox("Uninstall", kDefaultWaitMs, pid);
    ASSERT_TRUE(box) << lastDriverError();
    EXPECT_EQ(messageBoxText(box), "Corrupted information.");
    pressMessageBoxButton(box, IDOK);
    EXPECT_TRUE(b.waitExit());
    EXPECT_TRUE(exists(b.path("game.exe")));
    EXPECT_TRUE(keyExists(other.product()));
    EXPECT_TRUE(keyExists(b.product()));
  }
}

// Copies keep the original's attributes; read-only copies in the temporary
// directory would keep the batch file's "del" failing and its loop spinning.
TEST(UninstallerFlow, ReadOnlyRecordAndUninstallerLeaveNothingBehind) {
  Bench b("OneSetup UT read-only");
  Installed inst(b);
  SetFileAttributesA(b.path("Uninstall.inf").c_str(), FILE_ATTRIBUTE_READONLY);
  SetFileAttributesA(b.path("Uninstall.exe").c_str(), FILE_ATTRIBUTE_READONLY);
  const DWORD pid = b.start("");
  HWND w = waitConfirmation(b, pid);
  ASSERT_TRUE(w) << lastDriverError();
  HWND removal = confirmAndFinishPass(b, pid, w);
  ASSERT_TRUE(removal) << lastDriverError();
  EXPECT_FALSE(exists(b.path("Uninstall.exe")));
  EXPECT_FALSE(exists(b.path("Uninstall.inf")));
  EXPECT_TRUE(clickControl(removal, kOk));
  EXPECT_TRUE(waitWindowGone(removal));
  const bool empty = b.waitTempEmpty(8000);
  EXPECT_TRUE(empty) << "the batch file could not delete the copies";
  if (!empty) {
    // Let a spinning batch file end: the copies become deletable.
    for (const std::string& name : listNames(b.tempDir()))
      for (const std::string& inner : listNames(b.tempDir() + name))
        SetFileAttributesA((b.tempDir() + name + "\\" + inner).c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// Failures of the preparation stop before the uninstall key is deleted and
// leave nothing in the temporary folder.
TEST(UninstallerFlow, PreparationFailureStopsBeforeTheKeyGoes) {
  enum Fault { kBadHook, kNoTempFolder, kRecordLocked, kBatchNameTaken };
  struct Case {
    const char* name;
    Fault fault;
    const char* message;  // the start of the text; a "~TQ" name follows where it ends in the folder
  };
  const Case cases[] = {
      {"hook cannot start", kBadHook, "Can't start BeforeUninstall.exe!"},
      {"no temporary name", kNoTempFolder, "Can't create a temporary folder!"},
      {"record cannot be copied", kRecordLocked, "Can't copy the uninstaller to "},
      {"batch file cannot be created", kBatchNameTaken, "Can't create "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b("OneSetup UT prepare");
    Installed inst(b);
    if (c.fault == kBadHook) writeFile(b.path("BeforeUninstall.exe"), "not a program");
    if (c.fault == kNoTempFolder) RemoveDirectoryA(b.tempDir().c_str());
    if (c.fault == kBatchNameTaken) {
      // A long copy gives the watcher below time to see the temporary
      // directory before the batch file is created beside it.
      HANDLE exe = CreateFileA(b.path("Uninstall.exe").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(exe, INVALID_HANDLE_VALUE);
      SetFilePointer(exe, 64 << 20, nullptr, FILE_END);
      SetEndOfFile(exe);
      CloseHandle(exe);
    }
    const DWORD pid = b.start("");
    HWND w = waitConfirmation(b, pid);
    ASSERT_TRUE(w) << lastDriverError();
    // The header has been read: from now on the record can be held.
    HANDLE lock = INVALID_HANDLE_VALUE;
    if (c.fault == kRecordLocked)
      lock = CreateFileA(b.path("Uninstall.inf").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // A directory standing where the batch file must go, made as soon as
    // the temporary directory's name shows.
    volatile bool watching = c.fault == kBatchNameTaken;
    std::thread watcher([&] {
      const DWORD begin = GetTickCount();
      while (watching && GetTickCount() - begin < kDefaultWaitMs) {
        for (const std::string& name : listNames(b.tempDir(), "~TQ*.TMP")) {
          if (CreateDirectoryA((b.tempDir() + name + "-del.bat").c_str(), nullptr)) return;
        }
      }
    });
    EXPECT_TRUE(clickControl(w, kYes));
    HWND box = waitMessageBox("Uninstall", kDefaultWaitMs, pid);
    watching = false;
    watcher.join();
    if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
    ASSERT_TRUE(box) << lastDriverError();
    const std::string text = messageBoxText(box);
    EXPECT_EQ(text.rfind(c.message, 0), 0u) << text;
    if (c.fault == kRecordLocked || c.fault == kBatchNameTaken) {
      EXPECT_EQ(text.rfind(std::string(c.message) + b.tempDir() + "~TQ", 0), 0u) << text;
    }
    pressMessageBoxButton(box, IDOK);
    EXPECT_TRUE(b.waitExit());
    for (const std::string& f : inst.files) EXPECT_TRUE(exists(f)) << f;
    EXPECT_TRUE(keyExists(b.product()));
    for (const std::string& blocker : listNames(b.tempDir(), "*-del.bat"))
      EXPECT_TRUE(RemoveDirectoryA((b.tempDir() + blocker).c_str())) << "not the test's directory: " << blocker;
    EXPECT_TRUE(listNames(b.tempDir()).empty());
  }
}

TEST(UninstallerFlow, HeldFileIsRetriedAboutFiveSecondsThenLogged) {
  Bench b("OneSetup UT held");
  const std::string held = b.path("held.dat");
  writeFile(held, "x");
  writeFile(b.path("after.dat"), "x");
  b.placeUninstaller();
  b.writeRecord({held, b.path("missing.dat"), b.path("after.dat")}, {});
  // What the confirmation stage would have left beside its directory.
  writeFile(b.installDir() + "-del.bat", "@exit\r\n");
  HANDLE lock = CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);

  const DWORD pid = b.start("/Uninstall 1");
  HWND removal = waitRemoval(b, 0);
  ASSERT_TRUE(removal) << lastDriverError();
  const DWORD start = GetTickCount();
  EXPECT_FALSE(isControlEnabled(removal, kOk)) << "OK must wait for the pass";
  pressKey(removal, VK_RETURN);  // impatient user: must not end the log once it is complete
  ASSERT_TRUE(waitEnabled(removal, kOk, 15000));
  const DWORD elapsed = GetTickCount() - start;
  CloseHandle(lock);
  Sleep(300);
  ASSERT_TRUE(IsWindow(removal)) << "a key pressed during the pass closed the log";
  EXPECT_GE(elapsed, 4000u);
  EXPECT_LT(elapsed, 9000u);
  EXPECT_EQ(listBoxLines(removal, kLog),
            (std::vector<std::string>{"-- " + held, b.path("missing.dat"), b.path("after.dat"), "  "}));
  EXPECT_TRUE(exists(held));
  EXPECT_FALSE(exists(b.path("after.dat")));
  EXPECT_EQ(windowPid(removal), pid);
  EXPECT_TRUE(clickControl(removal, kOk));
  EXPECT_TRUE(b.waitExit());
}

TEST(UninstallerFlow, MessageBoxes) {
  struct Case {
    const char* name;
    const char* exe;
    const char* args;
    const char* record;  // nullptr: none; written as Uninstall.inf
    const char* text;
  };
  const Case cases[] = {
      {"no record", "Uninstall.exe", "", nullptr, "Can't find Uninstall.INF!"},
      {"renamed looks for its own", "Remove.exe", "", "KVT-Ver1.0\r\nP\r\n", "Can't find Remove.INF!"},
      {"removal, no record", "Uninstall.exe", "/Uninstall 1", nullptr, "Fatal error with Uninstall.INF!"},
      {"trailing space", "Uninstall.exe", "", "KVT-Ver1.0 \r\nP\r\n", "Corrupted information."},
      {"removal, letter case", "Uninstall.exe", "/Uninstall", "kvt-ver1.0\r\nP\r\n", "Corrupted information."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b("OneSetup UT boxes");
    b.placeUninstaller(c.exe);
    writeFile(b.path("keep.txt"), "x");
    if (c.record) writeFile(b.path("Uninstall.inf"), std::string(c.record) + b.path("keep.txt") + "\r\n");
    const DWORD pid = b.start(c.args, c.exe);
    HWND box = waitMessageBox("Uninstall", kDefaultWaitMs, pid);
    ASSERT_TRUE(box) << lastDriverError();
    EXPECT_EQ(messageBoxText(box), c.text);
    pressMessageBoxButton(box, IDOK);
    EXPECT_TRUE(b.waitExit());
    EXPECT_TRUE(exists(b.path("keep.txt")));
  }
}

// Which stage the real program runs for a command line, and the flag it
// reads. The removal rows run the stage in place, as the copy would.
TEST(UninstallerFlow, CommandLine) {
  struct Case {
    const char* exe;
    const char* args;
    bool removal;
    bool newFileKept;
  };
  const Case cases[] = {
      {"Uninstall.exe", "/uninstall", false, true},
      {"Uninstall.exe", "/Uninstallx 1", false, true},
      {"Remove.exe", "", false, true},  // finds Remove.INF
      {"Uninstall.exe", "/Uninstall", true, false},
      {"Uninstall.exe", "/Uninstall 7", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.exe) + " " + c.args);
    Bench b("OneSetup UT cmdline");
    CreateDirectoryA(b.path("data").c_str(), nullptr);
    writeFile(b.path("data\\level.dat"), "x");
    writeFile(b.path("data\\new.ini"), "x");
    b.placeUninstaller(c.exe);
    const std::string record = std::string(c.exe).substr(0, std::string(c.exe).size() - 3) + "inf";
    b.writeRecord({b.path("data\\level.dat")}, {b.path("data")}, record);
    writeFile(b.installDir() + "-del.bat", "@exit\r\n");
    const DWORD pid = b.start(c.args, c.exe);
    HWND w = waitWindow(b.product(), kDefaultWaitMs, pid);
    ASSERT_TRUE(w) << lastDriverError();
    if (c.removal) {
      ASSERT_TRUE(waitControl(w, kOk));
      ASSERT_TRUE(waitEnabled(w, kOk, 15000));
      EXPECT_TRUE(clickControl(w, kOk));
    } else {
      ASSERT_TRUE(waitControl(w, kNo)) << "not the confirmation window";
      EXPECT_TRUE(clickControl(w, kNo));
    }
    EXPECT_TRUE(b.waitExit());
    EXPECT_EQ(exists(b.path("data\\level.dat")), !c.removal);
    EXPECT_EQ(exists(b.path("data\\new.ini")), c.newFileKept);
  }
}

}  // namespace
