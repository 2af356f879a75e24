// Whole cycles: a package built around the real launcher is installed
// through the wizard, the user adds files, and the registered uninstaller
// removes the product through its two windows and its batch file. Each test
// ends by taking stock of everything that is left on disk, in the program
// group and in the registry.
//
// The programs run with TMP and TEMP pointing at a folder of the test's own,
// so what the launcher and the uninstaller leave there can be seen.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "package/package_writer.h"
#include "pe/version_resource.h"
#include "format/descriptor.h"
#include "format/uninstall_record.h"
#include "tests/win/cycle/cycle_driver.h"
#include "tests/win/cycle/package_items.h"

namespace {

using namespace onesetup;
using namespace onesetup::cycle;
using namespace onesetup::test;
using Strings = std::vector<std::string>;

// What `reg query` prints for a key: its values as "name type data" lines,
// or "" when it cannot be run.
std::string regQuery(const std::string& key) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return "";
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process = {};
  std::string line = "reg query \"HKLM\\" + key + "\"";
  const BOOL started =
      CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
  CloseHandle(writeEnd);
  std::string out;
  if (started) {
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(readEnd, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
    WaitForSingleObject(process.hProcess, 30000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(readEnd);
  return out;
}

// The value lines of `reg query` output, blanks folded: "NAME TYPE DATA".
Strings regValues(const std::string& output) {
  Strings values;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start), folded;
    start = end + 1;
    if (line.empty() || (line[0] != ' ' && line[0] != '\t')) continue;  // the key's own line
    for (char c : line) {
      if (c == '\r') continue;
      const bool blank = c == ' ' || c == '\t';
      if (blank && (folded.empty() || folded.back() == ' ')) continue;
      folded += blank ? ' ' : c;
    }
    while (!folded.empty() && folded.back() == ' ') folded.pop_back();
    if (!folded.empty()) values.push_back(folded);
  }
  return values;
}

class CycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    product_ = "Cycle " + name;
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    root_ = std::string(temp) + "cycle-" + std::to_string(GetCurrentProcessId()) + "-" + name;
    tmp_ = root_ + "\\tmp";
    dir_ = root_ + "\\App";
    group_ = programGroup(product_);
    clean();
    ASSERT_TRUE(CreateDirectoryA(root_.c_str(), nullptr)) << root_;
    ASSERT_TRUE(CreateDirectoryA(tmp_.c_str(), nullptr)) << tmp_;
    ASSERT_TRUE(CreateDirectoryA((root_ + "\\pkg").c_str(), nullptr));
    // Every program the test starts inherits these, and through it the
    // setup program, the uninstaller's stages and its batch file.
    saveEnv("TMP", savedTmp_);
    saveEnv("TEMP", savedTemp_);
    SetEnvironmentVariableA("TMP", tmp_.c_str());
    SetEnvironmentVariableA("TEMP", tmp_.c_str());
    launcher_ = readFile(productProgram("launcher/launcher.exe"));
    ASSERT_FALSE(launcher_.empty()) << "launcher not built";
  }

  void TearDown() override {
    restoreEnv("TMP", savedTmp_);
    restoreEnv("TEMP", savedTemp_);
    clean();
  }

  void clean() {
    removeTree(root_);
    removeTree(group_);
    deleteUninstallKey(product_);
  }

  static void saveEnv(const char* name, std::string& out) {
    char value[MAX_PATH * 2];
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    out = n > 0 && n < sizeof value ? std::string(value, n) : std::string();
  }
  static void restoreEnv(const char* name, const std::string& value) {
    SetEnvironmentVariableA(name, value.empty() ? nullptr : value.c_str());
  }

  // Writes the package into the test's folder and returns its path. With
  // `version`, the launcher's version texts are rewritten as the builder does.
  std::string package(std::vector<PackageItem> items, const char* name, const VersionValues* version = nullptr) {
    PackageInput in;
    in.launcher.assign(launcher_.begin(), launcher_.end());
    if (version) rewriteVersionResource(in.launcher, *version);
    in.info = "Cycle test.\r\nSecond line.";
    in.product = product_;
    in.items = std::move(items);
    std::vector<uint8_t> bytes = assemblePackage(in);
    std::string path = root_ + "\\pkg\\" + name;
    EXPECT_TRUE(writeFile(path, std::string(bytes.begin(), bytes.end()))) << path;
    return path;
  }

  // Files in three levels, two shortcuts, a read-only file (the removal
  // must clear the attribute first) and one that packs.
  std::string firstPackage() {
    return package({file("\\Readme.txt", "Read me.\r\n", kFlagShortcut), dir("\\bin"),
                    file("\\bin\\Game.exe", repetitive("game code ", 20000), kFlagShortcut), dir("\\data"),
                    file("\\data\\level.dat", "level 1"), dir("\\data\\maps"),
                    file("\\data\\maps\\first.map", "map", 0, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY)},
                   "first.exe");
  }

  void install(const std::string& pkg, InstallOutcome* out = nullptr) {
    InstallOutcome outcome;
    std::string error;
    ASSERT_TRUE(installThroughWizard(pkg, product_, {dir_, true, "", {}}, outcome, error)) << error;
    if (out) *out = outcome;
  }

  UninstallRecord record() {
    UninstallRecord rec;
    std::string bytes = readFile(dir_ + "\\Uninstall.inf");
    EXPECT_EQ(readUninstallRecord(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), rec), RecordRead::kOk);
    return rec;
  }

  Strings uninstall(bool keepNewFiles) {
    UninstallOutcome outcome;
    std::string error;
    EXPECT_TRUE(uninstallThroughWindows(product_, keepNewFiles, outcome, error)) << error;
    // The uninstaller worked in the test's temporary folder, so the check
    // that it cleaned up after itself looks in the right place.
    const Strings& temp = outcome.tempDuringRemoval;
    EXPECT_EQ(temp.size(), 2u) << ::testing::PrintToString(temp);
    EXPECT_TRUE(std::any_of(temp.begin(), temp.end(), [](const std::string& n) {
      return n.size() > 8 && n.compare(n.size() - 8, 8, "-del.bat") == 0;
    })) << ::testing::PrintToString(temp);
    return outcome.log;
  }

  // What a finished cycle must leave: the registry key, the program group
  // and everything of the uninstaller in the temporary folder gone, and
  // under the test's folder exactly `remaining` (relative to it; the
  // packages' and the temporary folder excepted).
  void expectOnlyLeft(const Strings& remaining) {
    EXPECT_TRUE(waitUninstallerGone(tmp_))
        << "left in the temporary folder: " << ::testing::PrintToString(uninstallerLeftovers(tmp_));
    EXPECT_EQ(treePaths(tmp_), Strings{}) << "the temporary folder is not empty";
    EXPECT_FALSE(keyExists(product_)) << "uninstall key still there";
    EXPECT_FALSE(exists(group_)) << "program group still there";
    Strings left;
    for (const std::string& p : treePaths(root_))
      if (p.rfind("\\tmp\\", 0) != 0 && p.rfind("\\pkg\\", 0) != 0) left.push_back(p);
    EXPECT_EQ(sorted(left), sorted(remaining));
  }

  std::string product_, root_, tmp_, dir_, group_, launcher_;
  std::string savedTmp_, savedTemp_;
};

TEST_F(CycleTest, KeepNewFilesRemovesTheProductAndKeepsWhatTheUserAdded) {
  install(firstPackage());
  ASSERT_TRUE(exists(group_ + "\\Readme.lnk"));
  ASSERT_TRUE(exists(group_ + "\\Game.lnk"));
  ASSERT_EQ(uninstallValue(product_, "UninstallString"), "\"" + dir_ + "\\uninstall.EXE\"");
  // The entry lies in the view of the setup program's bitness only: a
  // 32-bit one's under WOW6432Node, a 64-bit one's outside it.
  EXPECT_FALSE(keyExists(product_, productView() == KEY_WOW64_32KEY ? KEY_WOW64_64KEY : KEY_WOW64_32KEY));
  // The launcher's own temporary files are gone once it has ended.
  EXPECT_EQ(treePaths(tmp_), Strings{});

  const UninstallRecord rec = record();
  const Strings files = {dir_ + "\\Readme.txt",
                         dir_ + "\\bin\\Game.exe",
                         dir_ + "\\data\\level.dat",
                         dir_ + "\\data\\maps\\first.map",
                         group_ + "\\Readme.lnk",
                         group_ + "\\Game.lnk",
                         group_ + "\\Uninstall " + product_ + ".lnk",
                         dir_ + "\\Uninstall.exe",
                         dir_ + "\\Uninstall.inf"};
  ASSERT_EQ(rec.files, files);
  ASSERT_EQ(rec.dirs, (Strings{group_, dir_ + "\\data\\maps", dir_ + "\\data", dir_ + "\\bin", dir_}));

  // A settings file and a folder of saves: in no list.
  ASSERT_TRUE(writeFile(dir_ + "\\data\\settings.ini", "volume=3\r\n"));
  ASSERT_TRUE(CreateDirectoryA((dir_ + "\\data\\saves").c_str(), nullptr));
  ASSERT_TRUE(writeFile(dir_ + "\\data\\saves\\slot1.sav", "saved"));

  Strings log = uninstall(true);
  // Every file, the separator, then only the directories that emptied.
  Strings expected = files;
  expected.insert(expected.end(), {"  ", group_, dir_ + "\\data\\maps", dir_ + "\\bin"});
  EXPECT_EQ(log, expected);

  expectOnlyLeft({"\\App\\", "\\App\\data\\", "\\App\\data\\settings.ini", "\\App\\data\\saves\\",
                  "\\App\\data\\saves\\slot1.sav"});
  EXPECT_EQ(readFile(dir_ + "\\data\\settings.ini"), "volume=3\r\n");
  EXPECT_EQ(readFile(dir_ + "\\data\\saves\\slot1.sav"), "saved");
}

TEST_F(CycleTest, ClearedBoxRemovesEveryListedDirectoryWithItsContents) {
  install(firstPackage());
  const UninstallRecord rec = record();
  ASSERT_TRUE(writeFile(dir_ + "\\data\\settings.ini", "volume=3\r\n"));
  ASSERT_TRUE(CreateDirectoryA((dir_ + "\\data\\saves").c_str(), nullptr));
  ASSERT_TRUE(writeFile(dir_ + "\\data\\saves\\slot1.sav", "saved"));
  // A file the user put beside the shortcuts goes with the group too.
  ASSERT_TRUE(writeFile(group_ + "\\notes.txt", "mine"));

  Strings log = uninstall(false);
  Strings expected = rec.files;
  expected.push_back("  ");
  expected.insert(expected.end(), rec.dirs.begin(), rec.dirs.end());
  EXPECT_EQ(log, expected);
  expectOnlyLeft({});
}

// Installed into Games\Example where Games did not exist: create path made
// Games too, and the record lists it. Later another product is put into
// Games. Whatever the box says, the uninstall takes Example and leaves Games
// with the other product; only an empty Games goes.
TEST_F(CycleTest, ParentLevelsAboveTheInstallationGoOnlyWhenEmpty) {
  struct Case {
    const char* name;
    bool keepNewFiles;
    bool otherProduct;
  };
  const Case cases[] = {
      {"box cleared", false, true}, {"box set", true, true}, {"box cleared, Games empty", false, false}};
  const std::string games = root_ + "\\Games";
  dir_ = games + "\\Example";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    install(firstPackage());
    const UninstallRecord rec = record();
    ASSERT_FALSE(rec.dirs.empty());
    ASSERT_EQ(rec.dirs.back(), games);
    ASSERT_EQ(rec.dirs[rec.dirs.size() - 2], dir_);
    if (c.otherProduct) {
      ASSERT_TRUE(CreateDirectoryA((games + "\\Other").c_str(), nullptr));
      ASSERT_TRUE(writeFile(games + "\\Other\\other.exe", "another product"));
      ASSERT_TRUE(writeFile(games + "\\shared.cfg", "another product's settings"));
    }

    Strings expected = rec.files;
    expected.push_back("  ");
    expected.insert(expected.end(), rec.dirs.begin(), rec.dirs.end() - (c.otherProduct ? 1 : 0));
    EXPECT_EQ(uninstall(c.keepNewFiles), expected);

    if (c.otherProduct) {
      expectOnlyLeft({"\\Games\\", "\\Games\\Other\\", "\\Games\\Other\\other.exe", "\\Games\\shared.cfg"});
      EXPECT_EQ(readFile(games + "\\Other\\other.exe"), "another product");
    } else {
      expectOnlyLeft({});
    }
    removeTree(games);
  }
}

TEST_F(CycleTest, TwoInstallsIntoOneDirectoryAreRemovedByOneUninstall) {
  install(firstPackage());
  // A later version: one file changed, one directory and files added, one
  // more shortcut.
  std::string second = package({file("\\Readme.txt", "Read me, version 2.\r\n", kFlagShortcut), dir("\\bin"),
                                file("\\bin\\Tool.exe", "tool", kFlagShortcut), dir("\\plugins"),
                                file("\\plugins\\extra.dll", repetitive("plugin ", 5000))},
                               "second.exe");
  InstallOutcome again;
  install(second, &again);
  // The wizard proposed the directory of the first installation.
  EXPECT_EQ(again.proposed, dir_ + "\\");

  const UninstallRecord rec = record();
  for (const char* path : {"\\bin\\Game.exe", "\\data\\maps\\first.map", "\\bin\\Tool.exe", "\\plugins\\extra.dll"})
    EXPECT_NE(std::find(rec.files.begin(), rec.files.end(), dir_ + path), rec.files.end()) << path;
  EXPECT_EQ(std::count(rec.files.begin(), rec.files.end(), dir_ + "\\Uninstall.exe"), 1);
  EXPECT_EQ(std::count(rec.files.begin(), rec.files.end(), dir_ + "\\Readme.txt"), 1);
  EXPECT_NE(std::find(rec.dirs.begin(), rec.dirs.end(), dir_ + "\\plugins"), rec.dirs.end());
  EXPECT_NE(std::find(rec.dirs.begin(), rec.dirs.end(), dir_ + "\\data\\maps"), rec.dirs.end());

  // Nothing was added by the user, so even with the box checked nothing
  // stays, and no line of the log says a file could not be removed.
  Strings log = uninstall(true);
  for (const std::string& line : log) EXPECT_NE(line.rfind("-- ", 0), 0u) << line;
  expectOnlyLeft({});
}

// The product installed in Old, then again in New: the entry and the
// program group now belong to New. Removing Old (quietly, with its own
// uninstaller) leaves both to New; removing New then takes them.
TEST_F(CycleTest, RemovingAnEarlierInstallationElsewhereLeavesTheLiveOnesEntryAndGroup) {
  const std::string pkg = firstPackage();
  const std::string oldDir = root_ + "\\Old", newDir = root_ + "\\New";
  for (const std::string& dir : {oldDir, newDir}) {
    WatchedRun run;
    std::string error;
    ASSERT_TRUE(runWatched("\"" + pkg + "\" /S /D=" + dir, run, error)) << error;
    ASSERT_EQ(run.exitCode, 0u) << dir;
  }
  const std::string entry = uninstallValue(product_, "UninstallString");
  ASSERT_EQ(entry, "\"" + newDir + "\\uninstall.EXE\"");
  const Strings shortcuts = sorted(listNames(group_));
  ASSERT_EQ(shortcuts.size(), 3u);

  WatchedRun run;
  std::string error;
  const std::string log = root_ + "\\old.log";
  ASSERT_TRUE(runWatched("\"" + oldDir + "\\Uninstall.exe\" /S /LOG=" + log, run, error)) << error;
  EXPECT_EQ(run.exitCode, 0u) << readFile(log);
  EXPECT_FALSE(exists(oldDir));
  EXPECT_EQ(uninstallValue(product_, "UninstallString"), entry);
  EXPECT_EQ(sorted(listNames(group_)), shortcuts);
  EXPECT_TRUE(exists(newDir + "\\bin\\Game.exe"));
  EXPECT_TRUE(waitUninstallerGone(tmp_));

  ASSERT_TRUE(runWatched(entry + " /S", run, error)) << error;
  EXPECT_EQ(run.exitCode, 0u);
  DeleteFileA(log.c_str());
  expectOnlyLeft({});
}

}  // namespace

namespace {

// Programs and Features shows the entry with its version, publisher, icon,
// location and size, and offers neither Modify nor Repair. The texts come
// from the package's version information; without ProductVersion the file
// version stands in, without CompanyName there is no publisher, and when
// the first shortcut is no program the uninstaller gives the icon.
TEST_F(CycleTest, UninstallEntryIsCompleteForProgramsAndFeatures) {
  struct Case {
    const char* name;
    VersionValues version;
    std::vector<PackageItem> items;
    Strings texts;  // expected text values besides the file-dependent ones
    std::string icon;
  };
  VersionValues full;
  full.fileVersion[0] = 3;
  full.productVersion = "2.5 beta";
  full.companyName = "Cycle Makers";
  VersionValues plain;  // no product version and no company, as a project that gives neither
  plain.fileVersion[0] = 1;
  plain.fileVersion[3] = 7;
  const std::vector<PackageItem> exeFirst = {
      dir("\\bin"), file("\\bin\\Game.exe", repetitive("game code ", 5000), kFlagShortcut),
      file("\\Readme.txt", "Read me.\r\n", kFlagShortcut), file("\\big.dat", repetitive("big", 70000))};
  const std::vector<PackageItem> textFirst = {file("\\Readme.txt", "Read me.\r\n", kFlagShortcut),
                                              file("\\Game.exe", "game", kFlagShortcut)};
  const Case cases[] = {
      {"texts and a program shortcut",
       full,
       exeFirst,
       {"DisplayVersion REG_SZ 2.5 beta", "Publisher REG_SZ Cycle Makers"},
       "\\bin\\Game.exe"},
      {"no product texts, a text file first", plain, textFirst, {"DisplayVersion REG_SZ 1.0.0.7"}, "\\Uninstall.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    install(package(c.items, "details.exe", &c.version));
    uint64_t bytes = 0;
    for (const TreeItem& item : walkTree(dir_)) bytes += item.size;
    char size[32];
    std::snprintf(size, sizeof size, "EstimatedSize REG_DWORD 0x%llx",
                  static_cast<unsigned long long>((bytes + 1023) / 1024));
    Strings want = c.texts;
    want.insert(want.end(), {"DisplayName REG_SZ " + product_, "UninstallString REG_SZ \"" + dir_ + "\\uninstall.EXE\"",
                             "QuietUninstallString REG_SZ \"" + dir_ + "\\uninstall.EXE\" /S",
                             "DisplayIcon REG_SZ " + dir_ + c.icon, "InstallLocation REG_SZ " + dir_, size,
                             "NoModify REG_DWORD 0x1", "NoRepair REG_DWORD 0x1"});
    const std::string output = regQuery(uninstallKey(product_));
    EXPECT_EQ(sorted(regValues(output)), sorted(want)) << output;
    uninstall(true);
    expectOnlyLeft({});
  }
}

}  // namespace
