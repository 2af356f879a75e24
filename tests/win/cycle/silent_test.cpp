// Unattended runs through the real package: "/S" with and without "/D=",
// "/NOGROUP", "/LOG=", the exit codes of the launcher and of the registered
// quiet uninstall command, and that no window of any program involved ever
// becomes visible. As in the cycle tests, TMP and TEMP point at a folder of
// the test's own. Then what a run must never do to what was there before
// it: a failed run gives back every file it replaced, a failed upgrade
// leaves the earlier installation exactly as it was, a second run of the
// product waits for the first, and a directory that resolves to a drive
// root or a system folder is refused.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "package/package_writer.h"
#include "package/record_writer.h"
#include "package/solid_writer.h"
#include "format/descriptor.h"
#include "tests/win/cycle/cycle_driver.h"
#include "tests/win/cycle/package_items.h"
#include "tests/win/driver/gui_driver.h"
#include "tests/win/support/installed.h"

namespace {

using namespace onesetup;
using namespace onesetup::cycle;
using namespace onesetup::test;
using Strings = std::vector<std::string>;

constexpr DWORD kRunMs = 30000;

// The product's lock as every run of it names it: "Global\OneSetup " and
// the product name in capitals.
std::string lockName(const std::string& product) {
  std::string name = "Global\\OneSetup " + product;
  CharUpperBuffA(&name[7], static_cast<DWORD>(name.size() - 7));
  return name;
}

// Repetitive content, so that every file is packed and its status is
// "Unpack file:".
PackageItem packed(const std::string& path, const std::string& seed, uint32_t flags = 0,
                   uint32_t attributes = FILE_ATTRIBUTE_ARCHIVE) {
  return file(path, repetitive(seed, 3000), flags, attributes);
}

std::vector<PackageItem> items() {
  return {packed("\\Readme.txt", "Read me. ", kFlagShortcut), dir("\\bin"),
          packed("\\bin\\Game.exe", "game code ", kFlagShortcut), dir("\\data"),
          packed("\\data\\level.dat", "level 1 ", 0, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY)};
}

// The log's lines without their "HH:MM:SS " time.
Strings logLines(const std::string& path) {
  Strings lines;
  const std::string text = readFile(path);
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::string line = text.substr(start, end - start);
    EXPECT_TRUE(line.size() > 9 && line[2] == ':' && line[5] == ':' && line[8] == ' ') << line;
    lines.push_back(line.size() > 9 ? line.substr(9) : line);
  }
  EXPECT_EQ(start, text.size()) << "last line not ended";
  return lines;
}

bool contains(const Strings& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// What an installation made, as far as it must not depend on how it ran:
// every file and folder with size and attributes, file dates (the
// uninstaller and its record are written at install time and keep theirs
// out), the record, the registration and the shortcuts.
struct Installed {
  Strings tree;
  std::string record;
  Strings values;
  Strings shortcuts;
  bool operator==(const Installed& o) const {
    return tree == o.tree && record == o.record && values == o.values && shortcuts == o.shortcuts;
  }
};

void PrintTo(const Installed& i, std::ostream* os) {
  *os << ::testing::PrintToString(i.tree) << ::testing::PrintToString(i.values) << ::testing::PrintToString(i.shortcuts)
      << "\n"
      << i.record;
}

class SilentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    product_ = "Silent " + name;
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    root_ = std::string(temp) + "silent-" + std::to_string(GetCurrentProcessId()) + "-" + name;
    tmp_ = root_ + "\\tmp";
    dir_ = root_ + "\\Some Dir\\With Blanks";
    group_ = programGroup(product_);
    clean();
    ASSERT_TRUE(CreateDirectoryA(root_.c_str(), nullptr)) << root_;
    ASSERT_TRUE(CreateDirectoryA(tmp_.c_str(), nullptr)) << tmp_;
    for (const char* var : {"TMP", "TEMP"}) {
      char value[MAX_PATH * 2];
      DWORD n = GetEnvironmentVariableA(var, value, sizeof value);
      saved_.push_back(n > 0 && n < sizeof value ? std::string(value, n) : std::string());
      SetEnvironmentVariableA(var, tmp_.c_str());
    }
    launcher_ = readFile(productProgram("launcher/launcher.exe"));
    ASSERT_FALSE(launcher_.empty()) << "launcher not built";
  }

  void TearDown() override {
    SetEnvironmentVariableA("TMP", saved_[0].empty() ? nullptr : saved_[0].c_str());
    SetEnvironmentVariableA("TEMP", saved_[1].empty() ? nullptr : saved_[1].c_str());
    clean();
  }

  void clean() {
    removeTree(root_);
    removeTree(group_);
    if (!proposed_.empty()) removeTree(proposed_);
    deleteUninstallKey(product_);
  }

  // `solidBlocks`: an LZMA package with blocks of about that many bytes.
  std::string package(std::vector<PackageItem> list, const char* name = "setup.exe", uint64_t solidBlocks = 0,
                      std::vector<EntryText> texts = {}) {
    PackageInput in;
    in.texts = std::move(texts);
    in.launcher.assign(launcher_.begin(), launcher_.end());
    in.info = "Silent test.";
    in.product = product_;
    in.items = std::move(list);
    std::vector<uint8_t> bytes = solidBlocks ? assembleSolidPackage(in, solidBlocks) : assemblePackage(in);
    std::string path = root_ + "\\" + name;
    EXPECT_TRUE(writeFile(path, std::string(bytes.begin(), bytes.end()))) << path;
    return path;
  }

  // Runs the command and expects that it showed nothing; its exit code.
  DWORD runSilently(const std::string& commandLine) {
    WatchedRun run;
    std::string error;
    EXPECT_TRUE(runWatched(commandLine, run, error)) << error;
    EXPECT_EQ(run.windows, Strings{}) << commandLine;
    return run.exitCode;
  }

  DWORD uninstallSilently(const std::string& extra) {
    const std::string quiet = uninstallValue(product_, "QuietUninstallString");
    EXPECT_EQ(quiet, uninstallValue(product_, "UninstallString") + " /S");
    return runSilently(quiet + extra);
  }

  Installed installed(const std::string& at) {
    Installed result;
    for (const TreeItem& item : walkTree(at)) {
      std::string line = item.relative + " " + std::to_string(item.size) + " " + std::to_string(item.attributes);
      const bool ownFile = item.relative == "\\Uninstall.exe" || item.relative == "\\Uninstall.inf";
      if (!item.directory && !ownFile)
        line += " " + std::to_string(item.written.dwHighDateTime) + ":" + std::to_string(item.written.dwLowDateTime);
      result.tree.push_back(line);
    }
    result.record = readFile(at + "\\Uninstall.inf");
    for (const char* value : {"DisplayName", "UninstallString", "QuietUninstallString"})
      result.values.push_back(uninstallValue(product_, value));
    for (const std::string& name : listNames(group_)) {
      LinkInfo link = readShortcut(group_ + "\\" + name);
      result.shortcuts.push_back(name + " -> " + link.target + " in " + link.workDir);
    }
    return result;
  }

  // Runs `pkg` silently into `dir` with the log at log(); its exit code.
  DWORD installInto(const std::string& pkg, const std::string& dir) {
    return runSilently("\"" + pkg + "\" /S /NOGROUP /LOG=" + log() + " /D=" + dir);
  }
  std::string log() const { return root_ + "\\log.txt"; }

  // Every file and folder under `dir`, with its attributes, and a file's
  // date and content: what a rollback must give back exactly.
  Strings snapshot(const std::string& dir) {
    Strings result;
    for (const TreeItem& item : walkTree(dir)) {
      std::string line = item.relative + " " + std::to_string(item.attributes);
      if (!item.directory)
        line += " " + std::to_string(item.written.dwHighDateTime) + ":" + std::to_string(item.written.dwLowDateTime) +
                " " + readFile(dir + item.relative);
      result.push_back(line);
    }
    return result;
  }

  std::string product_, root_, tmp_, dir_, group_, launcher_, proposed_;
  Strings saved_;
};

// No "/D=": the proposed directory, as the wizard would have kept it. The
// interactive install that follows into the same place makes the same.
TEST_F(SilentTest, SilentInstallShowsNothingAndMakesWhatTheWizardMakes) {
  const std::string pkg = package(items());
  InstallOutcome wizard;
  std::string error;
  {
    SCOPED_TRACE("wizard");
    ASSERT_TRUE(installThroughWizard(pkg, product_, {}, wizard, error)) << error;
  }
  proposed_ = wizard.directory;
  ASSERT_TRUE(isDirectory(proposed_));
  EXPECT_EQ(wizard.exitCode, 0u);
  const Installed interactive = installed(proposed_);

  removeTree(proposed_);
  removeTree(group_);
  deleteUninstallKey(product_);

  EXPECT_EQ(runSilently("\"" + pkg + "\" /S"), 0u);
  EXPECT_EQ(installed(proposed_), interactive);
  EXPECT_EQ(listNames(group_).size(), 3u);
  // The launcher's private folder is gone as after an interactive run.
  EXPECT_EQ(treePaths(tmp_), Strings{});
}

// Lower-case switches, a log name and a directory with blanks, no group;
// then the quiet uninstall command, which ends only once all is removed.
TEST_F(SilentTest, DirectoryWithBlanksNoGroupAndLogThenQuietUninstall) {
  const std::string pkg = package(items());
  const std::string log = root_ + "\\install log.txt";
  EXPECT_EQ(runSilently("\"" + pkg + "\" /s /nogroup \"/log=" + log + "\" /d=" + dir_), 0u);

  EXPECT_EQ(logLines(log),
            (Strings{"Package: " + pkg, "Directory: " + dir_, "Create directory:" + dir_, "Unpack file:Readme.txt",
                     "Create directory:\\bin", "Unpack file:Game.exe", "Create directory:\\data",
                     "Unpack file:level.dat", "Create uninstall", "Done", "Result: installed", "Exit code 0"}));
  EXPECT_FALSE(exists(group_));
  EXPECT_EQ(readFile(dir_ + "\\bin\\Game.exe"), repetitive("game code ", 3000));
  EXPECT_EQ(uninstallValue(product_, "UninstallString"), "\"" + dir_ + "\\uninstall.EXE\"");

  const std::string removalLog = root_ + "\\uninstall log.txt";
  EXPECT_EQ(uninstallSilently(" /LOG=\"" + removalLog + "\""), 0u);
  // Everything is gone the moment the command has ended; only the copies in
  // the temporary folder wait for the batch file.
  EXPECT_FALSE(exists(root_ + "\\Some Dir"));
  EXPECT_FALSE(keyExists(product_));
  EXPECT_TRUE(waitUninstallerGone(tmp_)) << ::testing::PrintToString(uninstallerLeftovers(tmp_));
  EXPECT_EQ(sorted(listNames(root_)), (Strings{"install log.txt", "setup.exe", "tmp", "uninstall log.txt"}));

  const Strings lines = logLines(removalLog);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Uninstall: " + product_);
  EXPECT_EQ(lines.back(), "Exit code 0");
  for (const char* path : {"\\Readme.txt", "\\bin\\Game.exe", "\\data\\level.dat"})
    EXPECT_TRUE(contains(lines, dir_ + path)) << path;
}

// A kept file outlives the quiet uninstall (logged as kept, the exit code
// 0), and a purge takes it too; the package's Programs and Features texts
// are the entry's values.
TEST_F(SilentTest, KeptFileStaysUntilAPurgeAndEntryTextsAreWritten) {
  const std::vector<EntryText> texts = {{"URLInfoAbout", "https://example.com/about?a=1&b=2"},
                                        {"HelpLink", "https://example.com/help"},
                                        {"URLUpdateInfo", "https://example.com/update"},
                                        {"Contact", "Help Desk <help@example.com>"}};
  std::vector<PackageItem> list = items();
  list.push_back(packed("\\data\\settings.ini", "setting=1 ", kFlagKeep | kFlagOnlyIfAbsent));
  const std::string pkg = package(list, "setup.exe", 0, texts);
  const std::string settings = dir_ + "\\data\\settings.ini";
  for (const bool purge : {false, true}) {
    SCOPED_TRACE(purge);
    // What the first uninstall kept is nobody's installation any more: the
    // purge is tried on a fresh one.
    removeTree(root_ + "\\Some Dir");
    ASSERT_EQ(installInto(pkg, dir_), 0u);
    for (const EntryText& text : texts) EXPECT_EQ(uninstallValue(product_, text.name.c_str()), text.value);
    const std::string removalLog = root_ + "\\removal.txt";
    DeleteFileA(removalLog.c_str());
    EXPECT_EQ(uninstallSilently(std::string(purge ? " /PURGE" : "") + " /LOG=" + removalLog), 0u);
    EXPECT_FALSE(keyExists(product_));
    EXPECT_TRUE(waitUninstallerGone(tmp_));
    EXPECT_EQ(
        treePaths(root_ + "\\Some Dir"),
        purge ? Strings{} : (Strings{"\\With Blanks\\", "\\With Blanks\\data\\", "\\With Blanks\\data\\settings.ini"}));
    EXPECT_EQ(contains(logLines(removalLog), "Kept: " + settings), !purge);
  }
}

// An LZMA package installs byte for byte through the wizard and silently:
// files in several blocks (one larger than a block), subfolders, an empty
// and an as-is file, and a no-overwrite file that leaves an earlier copy.
TEST_F(SilentTest, LzmaPackageInstallsThroughTheWizardAndSilently) {
  std::string big(300000, 0);
  uint32_t seed = 11;
  for (char& c : big) c = char((seed = seed * 1103515245u + 12345u) >> 16);
  std::vector<PackageItem> list = items();
  list.push_back(file("\\data\\big.bin", big));
  list.push_back(file("\\empty.txt", ""));
  list.push_back(file("\\raw.txt", "as it is", kFlagAsIs));
  list.push_back(file("\\data\\settings.ini", "new settings", kFlagOnlyIfAbsent));
  const std::string pkg = package(list, "setup.exe", 100000);
  auto expectInstalled = [&](const std::string& at, const std::string& settings) {
    EXPECT_EQ(readFile(at + "\\bin\\Game.exe"), repetitive("game code ", 3000));
    EXPECT_EQ(readFile(at + "\\data\\level.dat"), repetitive("level 1 ", 3000));
    EXPECT_EQ(readFile(at + "\\data\\big.bin"), big);
    EXPECT_TRUE(exists(at + "\\empty.txt"));
    EXPECT_EQ(readFile(at + "\\empty.txt"), "");
    EXPECT_EQ(readFile(at + "\\raw.txt"), "as it is");
    EXPECT_EQ(readFile(at + "\\data\\settings.ini"), settings);
  };
  InstallOutcome wizard;
  std::string error;
  ASSERT_TRUE(installThroughWizard(pkg, product_, {}, wizard, error)) << error;
  proposed_ = wizard.directory;
  EXPECT_EQ(wizard.exitCode, 0u);
  expectInstalled(proposed_, "new settings");

  for (const std::string& folder : {root_ + "\\Some Dir", dir_, dir_ + "\\data"})
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder;
  ASSERT_TRUE(writeFile(dir_ + "\\data\\settings.ini", "earlier"));
  EXPECT_EQ(installInto(pkg, dir_), 0u);
  expectInstalled(dir_, "earlier");
}

TEST_F(SilentTest, DamagedPackageRollsBackWithExitCode2AndBadStartsGive3) {
  PackageItem damaged = packed("\\data\\level.dat", "level 1 ");
  damaged.rawRecord = true;
  damaged.record = makePackedRecord(damaged.content);
  damaged.record[damaged.record.size() / 2] ^= 0x55;
  std::vector<PackageItem> list = items();
  list.back() = damaged;
  const std::string pkg = package(list);
  const std::string log = root_ + "\\log.txt";
  const Strings before = treePaths(root_);

  EXPECT_EQ(runSilently("\"" + pkg + "\" /S /LOG=" + log + " /D=" + dir_), 2u);
  const Strings lines = logLines(log);
  EXPECT_TRUE(contains(lines, product_ + " error: CRC-Checksum-error")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(contains(lines, "Abort"));
  EXPECT_EQ(lines.back(), "Exit code 2");
  Strings after = treePaths(root_);
  after.erase(std::remove(after.begin(), after.end(), "\\log.txt"), after.end());
  EXPECT_EQ(after, before);
  EXPECT_FALSE(keyExists(product_));
  EXPECT_FALSE(exists(group_));

  // A descriptor that fails its check, and a switch nobody knows: nothing
  // starts, and both say so with 3.
  std::string bytes = readFile(package(items(), "bad.exe"));
  bytes[bytes.size() - 12] ^= 0x55;
  ASSERT_TRUE(writeFile(root_ + "\\bad.exe", bytes));
  EXPECT_EQ(runSilently("\"" + root_ + "\\bad.exe\" /S /LOG=" + log), 3u);
  EXPECT_TRUE(contains(logLines(log), "error: Corrupt file!"));
  // A certificate table that the header names but that does not end the
  // file (a signed package cut short): the zero bytes at the end are no
  // trailer to read, whatever memory they would ask for.
  std::string cut = readFile(package(items(), "cut.exe"));
  auto word = [&cut](size_t at) {
    return uint32_t(uint8_t(cut[at])) | uint32_t(uint8_t(cut[at + 1])) << 8 | uint32_t(uint8_t(cut[at + 2])) << 16 |
           uint32_t(uint8_t(cut[at + 3])) << 24;
  };
  auto setWord = [&cut](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) cut[at + i] = char(v >> (8 * i));
  };
  const size_t optional = word(0x3C) + 24;
  const size_t security = optional + ((word(optional) & 0xFFFF) == 0x20B ? 112 : 96) + 4 * 8;
  setWord(security, uint32_t(cut.size()));
  setWord(security + 4, 4096);
  cut.append(64, '\0');
  ASSERT_TRUE(writeFile(root_ + "\\cut.exe", cut));
  EXPECT_EQ(runSilently("\"" + root_ + "\\cut.exe\" /S /LOG=" + log), 3u);
  EXPECT_TRUE(contains(logLines(log), "error: Corrupt file!")) << ::testing::PrintToString(logLines(log));
  EXPECT_EQ(runSilently("\"" + pkg + "\" /S /Q /D=" + dir_), 3u);
  EXPECT_FALSE(exists(dir_));
  EXPECT_FALSE(keyExists(product_));
}

// A program holds a file of the installation while the quiet uninstall
// runs, and lets it go once the log says that the run waits for it: the
// run goes on and ends with 0, everything gone. (Held for good, the file
// goes at the next restart: restart_replace.sh.)
TEST_F(SilentTest, QuietUninstallWaitsForAFileThatAProgramHolds) {
  // "/D=" in quotes whole, as callers that quote every argument with blanks
  // give it.
  EXPECT_EQ(runSilently("\"" + package(items()) + "\" /S \"/D=" + dir_ + "\""), 0u);
  const std::string held = dir_ + "\\bin\\Game.exe";
  HANDLE h = CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const std::string log = root_ + "\\uninstall.txt";
  const std::string waiting = "Waiting for " + held;
  ChildProcess run;
  ASSERT_TRUE(run.start(uninstallValue(product_, "QuietUninstallString") + " /LOG=" + log));
  const bool waited = waitFor([&] { return readFile(log).find(waiting) != std::string::npos; }, kRunMs);
  CloseHandle(h);
  ASSERT_TRUE(waited) << readFile(log);
  ASSERT_TRUE(run.wait(kRunMs));
  EXPECT_EQ(run.exitCode(), 0u);
  const Strings lines = logLines(log);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), waiting), 1) << ::testing::PrintToString(lines);
  EXPECT_TRUE(contains(lines, held)) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines.back(), "Exit code 0");
  EXPECT_FALSE(exists(root_ + "\\Some Dir"));
  EXPECT_FALSE(keyExists(product_));
  EXPECT_TRUE(waitUninstallerGone(tmp_));
}

// Installed on another drive than the temporary folder, the uninstaller
// cannot move its running file out of the installation, as it does on one
// drive. The quiet uninstall still removes everything and ends with 0; its
// own file and folder go once it has ended.
TEST_F(SilentTest, QuietUninstallFromAnotherDriveRemovesEverything) {
  ASSERT_GT(GetDriveTypeA(OTHER_DRIVE "\\"), 1u) << "run through ctest: its setup step maps " OTHER_DRIVE;
  const std::string dir = std::string(OTHER_DRIVE) + "\\Programs\\" + product_;
  EXPECT_EQ(runSilently("\"" + package(items()) + "\" /S \"/D=" + dir + "\""), 0u);
  ASSERT_TRUE(exists(dir + "\\Uninstall.exe"));
  const std::string log = root_ + "\\uninstall.txt";
  EXPECT_EQ(uninstallSilently(" /LOG=" + log), 0u);
  const Strings lines = logLines(log);
  EXPECT_TRUE(contains(lines, dir + "\\Uninstall.exe")) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines.back(), "Exit code 0");
  EXPECT_FALSE(exists(dir + "\\Readme.txt"));
  EXPECT_FALSE(keyExists(product_));
  EXPECT_FALSE(exists(group_));
  EXPECT_TRUE(waitUninstallerGone(tmp_)) << ::testing::PrintToString(uninstallerLeftovers(tmp_));
  EXPECT_TRUE(waitFor([&] { return !exists(std::string(OTHER_DRIVE) + "\\Programs"); }, 20000))
      << ::testing::PrintToString(treePaths(std::string(OTHER_DRIVE) + "\\Programs"));
}

// Without "/S" nothing changes: unknown arguments are ignored and the exit
// code is 0; a log, when asked for, is written all the same.
TEST_F(SilentTest, InteractiveRunIgnoresUnknownArgumentsAndEndsWith0) {
  const std::string log = root_ + "\\wizard log.txt";
  InstallChoice choice{dir_, true, "/bogus other \"/LOG=" + log + "\" /NOGROUP", {}};
  InstallOutcome outcome;
  std::string error;
  ASSERT_TRUE(installThroughWizard(package(items()), product_, choice, outcome, error)) << error;
  EXPECT_EQ(outcome.exitCode, 0u);
  // The box on the page decides, not the switch.
  EXPECT_TRUE(exists(group_));
  const Strings lines = logLines(log);
  EXPECT_TRUE(contains(lines, "Directory: " + dir_));
  EXPECT_TRUE(contains(lines, "Create program group"));
  EXPECT_EQ(lines.back(), "Result: installed");
}

// A file of `content`, dated 2001-09-09 and with `attributes`.
void userFile(const std::string& path, const std::string& content, DWORD attributes) {
  ASSERT_TRUE(writeFile(path, content)) << path;
  HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const ULONGLONG date = 126455328000000000ull;
  FILETIME written = {DWORD(date), DWORD(date >> 32)};
  SetFileTime(h, nullptr, nullptr, &written);
  CloseHandle(h);
  SetFileAttributesA(path.c_str(), attributes);
}

// The user's own files in the directory, which the run replaces and
// removes before an entry fails (a folder stands where it writes a file):
// the rollback puts each back with its bytes, attributes and date, and no
// kept copy stays behind.
TEST_F(SilentTest, RollbackGivesBackTheFilesItReplaced) {
  ASSERT_TRUE(CreateDirectoryA((root_ + "\\Some Dir").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(dir_.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((dir_ + "\\docs").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((dir_ + "\\docs\\Manual.txt").c_str(), nullptr));
  userFile(dir_ + "\\Readme.txt", "the user's own text\r\n", FILE_ATTRIBUTE_ARCHIVE);
  userFile(dir_ + "\\Locked.txt", "read-only and hidden", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  userFile(dir_ + "\\Old.txt", "to be removed", FILE_ATTRIBUTE_ARCHIVE);
  const Strings before = snapshot(dir_);

  const std::string pkg =
      package({file("\\Readme.txt", repetitive("package text ", 2000)),
               file("\\Locked.txt", "new", 0, FILE_ATTRIBUTE_READONLY), file("\\Old.txt", "", kFlagRemove),
               file("\\New.txt", "new"), file("\\docs\\Manual.txt", "cannot replace a folder")},
              "safety.exe");
  EXPECT_EQ(installInto(pkg, dir_), 2u);
  EXPECT_EQ(snapshot(dir_), before);
  EXPECT_FALSE(keyExists(product_));
}

// Version 1 installed, version 2 replaces, removes and adds files, then
// fails: files, record, uninstaller and entry are version 1's again. A
// completed version 2 then leaves no kept copy of version 1 behind.
TEST_F(SilentTest, FailedUpgradeLeavesTheEarlierInstallationAsItWas) {
  std::vector<PackageItem> v1 = {file("\\a.txt", "a1"), dir("\\sub"), file("\\sub\\b.txt", "b1"),
                                 file("\\ro.txt", "ro1", 0, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY),
                                 file("\\gone.txt", "g1")};
  ASSERT_EQ(installInto(package(v1, "v1.exe"), dir_), 0u);
  const Strings before = snapshot(dir_);
  const char* const names[] = {"DisplayName", "UninstallString", "QuietUninstallString", "InstallLocation",
                               "DisplayIcon"};
  const auto entry = [&] {
    Strings values;
    for (const char* name : names) values.push_back(name + (" " + uninstallValue(product_, name)));
    return values;
  };
  const Strings registered = entry();

  std::vector<PackageItem> v2 = {file("\\a.txt", "a2"), file("\\sub\\b.txt", "b2"),
                                 file("\\ro.txt", "ro2", 0, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY),
                                 file("\\gone.txt", "", kFlagRemove), file("\\c.txt", "c2")};
  std::vector<PackageItem> failing = v2;
  failing.push_back(file("\\sub", "a folder stands here"));
  EXPECT_EQ(installInto(package(failing, "v2bad.exe"), dir_), 2u);
  EXPECT_EQ(snapshot(dir_), before);
  EXPECT_EQ(entry(), registered);

  EXPECT_EQ(installInto(package(v2, "v2.exe"), dir_), 0u);
  EXPECT_EQ(readFile(dir_ + "\\sub\\b.txt"), "b2");
  EXPECT_FALSE(exists(dir_ + "\\gone.txt"));
  EXPECT_EQ(listNames(dir_, "~TQ*"), Strings{});
  EXPECT_EQ(listNames(dir_ + "\\sub", "~TQ*"), Strings{});
  SetFileAttributesA((dir_ + "\\ro.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A second run of the product waits for the first, here the test, which
// holds the product's lock. Silent: it says why in the log, waits, and goes
// on once the lock is free, or ends with 3 after a minute. Interactive: it
// asks Retry/Cancel before any window; Cancel ends with 0.
TEST_F(SilentTest, SecondRunWaitsForTheFirst) {
  const std::string pkg = package({file("\\a.txt", "a")}, "safety.exe");
  const std::string waiting = product_ + ": another installation of " + product_ + " is running";
  HANDLE lock = CreateMutexA(nullptr, TRUE, lockName(product_).c_str());
  ASSERT_TRUE(lock);
  const auto logSays = [&](const std::string& line) { return readFile(log()).find(line) != std::string::npos; };
  {
    SCOPED_TRACE("silent, the lock is released while it waits");
    ChildProcess run;
    ASSERT_TRUE(run.start("\"" + pkg + "\" /S /LOG=" + log() + " /D=" + dir_));
    ASSERT_TRUE(waitFor([&] { return logSays(waiting); }, kRunMs)) << readFile(log());
    EXPECT_FALSE(exists(dir_));
    ASSERT_TRUE(ReleaseMutex(lock));
    ASSERT_TRUE(run.wait(kRunMs));
    EXPECT_EQ(run.exitCode(), 0u);
    EXPECT_EQ(readFile(dir_ + "\\a.txt"), "a");
    // Back to the test: the run held it until it ended (abandoned, as a
    // process that ends holding it leaves it).
    const DWORD back = WaitForSingleObject(lock, kRunMs);
    ASSERT_TRUE(back == WAIT_OBJECT_0 || back == WAIT_ABANDONED) << back;
  }
  {
    SCOPED_TRACE("interactive");
    ChildProcess run;
    ASSERT_TRUE(run.start("\"" + pkg + "\""));
    HWND box = waitMessageBox(product_, kRunMs);
    ASSERT_TRUE(box) << lastDriverError();
    EXPECT_EQ(messageBoxText(box), "another installation of " + product_ + " is running");
    pressMessageBoxButton(box, IDRETRY);
    ASSERT_TRUE(waitWindowGone(box));
    box = waitMessageBox(product_, kRunMs);
    ASSERT_TRUE(box) << "Retry while the lock is held must ask again: " << lastDriverError();
    pressMessageBoxButton(box, IDCANCEL);
    ASSERT_TRUE(run.wait(kRunMs));
    EXPECT_EQ(run.exitCode(), 0u);
    EXPECT_FALSE(FindWindowA(nullptr, ("Install " + product_).c_str()));
  }
  {
    SCOPED_TRACE("silent, the lock stays held");
    removeTree(dir_);
    ChildProcess run;
    ASSERT_TRUE(run.start("\"" + pkg + "\" /S /LOG=" + log() + " /D=" + dir_));
    ASSERT_TRUE(run.wait(90000));
    EXPECT_EQ(run.exitCode(), 3u);
    EXPECT_TRUE(logSays(waiting)) << readFile(log());
    EXPECT_TRUE(logSays("Exit code 3"));
    EXPECT_FALSE(exists(dir_));
  }
  ReleaseMutex(lock);
  CloseHandle(lock);
}

// Opens `path` as a program that works on it does: others may read it,
// but not rename, replace or delete it while it is open. (A running exe
// itself may be renamed on Windows; a data file held like this may not, on
// Windows and under Wine alike.)
HANDLE holdOpen(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

// The renames that wait for the next restart with their source below
// `dir`, as "source -> target"; with `drop`, they are taken off the list.
Strings pendingRenamesIn(const std::string& dir, bool drop = false) {
  Strings found;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                    KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
    return {"no Session Manager key"};
  DWORD type = 0, size = 0;
  RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, nullptr, &size);
  std::vector<WCHAR> list(size / 2 + 2, 0), rest;
  if (size && RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type,
                               reinterpret_cast<BYTE*>(list.data()), &size) == ERROR_SUCCESS) {
    const auto narrow = [](const WCHAR* w) {
      char text[2 * MAX_PATH];
      WideCharToMultiByte(CP_ACP, 0, w, -1, text, sizeof text, nullptr, nullptr);
      return std::string(text);
    };
    for (size_t i = 0, end = size / 2; i < end;) {
      const WCHAR* source = &list[i];
      i += lstrlenW(source) + 1;
      if (i >= end) break;
      const WCHAR* target = &list[i];
      i += lstrlenW(target) + 1;
      if (narrow(source).find(dir + "\\") != std::string::npos)
        found.push_back(narrow(source) + " -> " + narrow(target));
      else rest.insert(rest.end(), source, target + lstrlenW(target) + 1);
    }
  }
  if (drop && !found.empty()) {
    rest.push_back(0);
    RegSetValueExW(key, L"PendingFileRenameOperations", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(rest.data()),
                   DWORD(rest.size() * 2));
  }
  RegCloseKey(key);
  return found;
}

// A program holds a file of the installation while the upgrade runs, and
// lets it go once the run says that it waits: the run goes on and ends
// with 0, the new file in place.
TEST_F(SilentTest, UpgradeWaitsForAFileThatAProgramHolds) {
  ASSERT_EQ(installInto(package({file("\\Readme.txt", "v1"), file("\\a.txt", "a1")}, "v1.exe"), dir_), 0u);
  HANDLE held = holdOpen(dir_ + "\\Readme.txt");
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const std::string pkg = package({file("\\Readme.txt", "v2"), file("\\a.txt", "a2")}, "v2.exe");
  const std::string waiting = "Waiting for Readme.txt: it is in use by another program";
  ChildProcess run;
  ASSERT_TRUE(run.start("\"" + pkg + "\" /S /LOG=" + log() + " /D=" + dir_));
  const bool waited = waitFor([&] { return readFile(log()).find(waiting) != std::string::npos; }, kRunMs);
  CloseHandle(held);
  ASSERT_TRUE(waited) << readFile(log());
  ASSERT_TRUE(run.wait(kRunMs));
  EXPECT_EQ(run.exitCode(), 0u);
  EXPECT_EQ(readFile(dir_ + "\\Readme.txt"), "v2");
  EXPECT_EQ(readFile(dir_ + "\\a.txt"), "a2");
  const Strings lines = logLines(log());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), waiting), 1) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines.back(), "Exit code 0");
  EXPECT_EQ(listNames(dir_, "~TQ*"), Strings{});
}

// Held for good: the run waits its 30 s, then the new file waits beside the
// target for the next restart. A run that fails after arranging that takes
// the arrangement back (the earlier installation stays exactly as it was);
// one that completes ends with 3010 and names the file.
TEST_F(SilentTest, FileHeldForGoodIsReplacedAtTheNextRestart) {
  ASSERT_EQ(
      installInto(package({file("\\Readme.txt", "v1"), dir("\\sub"), file("\\sub\\b.txt", "b1")}, "v1.exe"), dir_), 0u);
  const Strings before = snapshot(dir_);
  HANDLE held = holdOpen(dir_ + "\\Readme.txt");
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::vector<PackageItem> v2 = {file("\\Readme.txt", "v2"), file("\\sub\\b.txt", "b2")};
  {
    SCOPED_TRACE("a later entry fails");
    std::vector<PackageItem> failing = v2;
    failing.push_back(file("\\sub", "a folder stands here"));
    EXPECT_EQ(installInto(package(failing, "v2bad.exe"), dir_), 2u);
    const Strings lines = logLines(log());
    EXPECT_TRUE(contains(lines, "Replace at restart: Readme.txt")) << ::testing::PrintToString(lines);
    EXPECT_EQ(pendingRenamesIn(dir_, true), Strings{});
    EXPECT_EQ(snapshot(dir_), before);
  }
  {
    SCOPED_TRACE("completed");
    EXPECT_EQ(installInto(package(v2, "v2.exe"), dir_), 3010u);
    const Strings lines = logLines(log());
    EXPECT_TRUE(contains(lines, "Restart needed: " + dir_ + "\\Readme.txt")) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines.back(), "Exit code 3010");
    const Strings pending = pendingRenamesIn(dir_, true);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_NE(pending[0].find("\\~TQ"), std::string::npos) << pending[0];
    EXPECT_NE(pending[0].find(" -> !"), std::string::npos) << pending[0];
    EXPECT_EQ(pending[0].substr(pending[0].size() - dir_.size() - 11), dir_ + "\\Readme.txt");
    const Strings waiting = listNames(dir_, "~TQ*");
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(readFile(dir_ + "\\" + waiting[0]), "v2");
    EXPECT_EQ(readFile(dir_ + "\\sub\\b.txt"), "b2");
    EXPECT_NE(readFile(dir_ + "\\Uninstall.inf").find(dir_ + "\\Readme.txt"), std::string::npos);
  }
  CloseHandle(held);
}

// Interactive: the question names the file; Retry while it is still held
// asks again, Retry once it is free goes on; Cancel rolls back without a
// second box.
TEST_F(SilentTest, InteractiveUpgradeAsksAboutAHeldFile) {
  ASSERT_EQ(installInto(package({file("\\Readme.txt", "v1"), file("\\a.txt", "a1")}, "v1.exe"), dir_), 0u);
  const std::string text =
      "Can't replace Readme.txt: it is in use by another program.\n\nClose the program, then choose Retry. "
      "Cancel stops the installation.";
  HANDLE held = holdOpen(dir_ + "\\Readme.txt");
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::string asked;
  // The question about the held file, not a box that is on its way out.
  const auto question = [&] {
    HWND box = nullptr;
    waitFor([&] { return (box = waitMessageBox(product_, 0)) && messageBoxText(box).rfind("Can't", 0) == 0; }, kRunMs);
    return box;
  };
  const auto answer = [&](bool retry) {
    HWND box = question();
    if (!box) return;
    asked = messageBoxText(box);
    if (retry) {
      pressMessageBoxButton(box, IDRETRY);
      waitWindowGone(box);
      box = question();
      if (!box) return asked += " (not asked again)", void();
      CloseHandle(held);
      held = INVALID_HANDLE_VALUE;
    }
    pressMessageBoxButton(box, retry ? IDRETRY : IDCANCEL);
  };
  InstallOutcome outcome;
  std::string error;
  InstallChoice retry{dir_, false, "", [&] { answer(true); }};
  EXPECT_TRUE(installThroughWizard(package({file("\\Readme.txt", "v2"), file("\\a.txt", "a2")}, "v2.exe"), product_,
                                   retry, outcome, error))
      << error;
  EXPECT_EQ(asked, text);
  EXPECT_EQ(readFile(dir_ + "\\Readme.txt"), "v2");
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);

  const Strings before = snapshot(dir_);
  held = holdOpen(dir_ + "\\Readme.txt");
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  asked.clear();
  InstallChoice cancel{dir_, false, "/LOG=" + log(), [&] { answer(false); }};
  EXPECT_FALSE(installThroughWizard(package({file("\\a.txt", "a3"), file("\\Readme.txt", "v3")}, "v3.exe"), product_,
                                    cancel, outcome, error));
  CloseHandle(held);
  EXPECT_EQ(asked, text);
  EXPECT_EQ(outcome.status, "Abort");
  EXPECT_EQ(snapshot(dir_), before);
  const Strings lines = logLines(log());
  EXPECT_TRUE(contains(lines, product_ + " error: Can't create file!")) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines.back(), "Result: failed, rolled back");
}

// "/D=" made canonical before it is checked: what resolves to a drive root,
// the Windows folder or a system folder is refused with 3 and nothing
// written; the system's literal form of a plain folder is installed with
// plain paths in the record and the entry.
TEST_F(SilentTest, InstallationDirectoryIsCheckedInItsCanonicalForm) {
  char windows[MAX_PATH], system[MAX_PATH];
  ASSERT_GT(GetWindowsDirectoryA(windows, MAX_PATH), 0u);
  ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
  const std::string drive = std::string(windows).substr(0, 3);  // "C:\"
  const std::string refused = "Can't install to a drive root or system folder: ";
  const std::string pkg = package({file("\\SafetyProbe.txt", "x")}, "safety.exe");
  const std::string folders[] = {drive, std::string(windows) + "\\", std::string(system) + "\\"};
  for (const std::string& folder : folders) DeleteFileA((folder + "SafetyProbe.txt").c_str());
  const struct Case {
    std::string given;
    std::string logged;  // the refusal's log line after "product: "; "" installed
  } cases[] = {
      {drive + ".", refused + drive},
      {drive + "nothere\\..", refused + drive},
      {std::string(windows) + "\\.", refused + windows},
      {std::string(system) + "\\", refused + system},
      {"relative\\dir", "Not a full path: relative\\dir"},
      {"\\\\?\\" + root_ + "\\rootq", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    const DWORD code = installInto(pkg, c.given);
    if (!c.logged.empty()) {
      EXPECT_EQ(code, 3u);
      EXPECT_NE(readFile(log()).find(product_ + ": " + c.logged + "\r\n"), std::string::npos) << readFile(log());
      EXPECT_FALSE(keyExists(product_));
      continue;
    }
    const std::string plain = root_ + "\\rootq";
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(readFile(plain + "\\SafetyProbe.txt"), "x");
    EXPECT_EQ(uninstallValue(product_, "UninstallString"), "\"" + plain + "\\uninstall.EXE\"");
    EXPECT_EQ(readFile(plain + "\\Uninstall.inf").find("\\\\?\\"), std::string::npos);
  }
  for (const std::string& folder : folders) EXPECT_FALSE(exists(folder + "SafetyProbe.txt")) << folder;
}

}  // namespace
