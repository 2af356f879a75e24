// Unattended runs through the real package: "/S" with and without "/D=",
// "/NOGROUP", "/LOG=", the exit codes of the launcher and of the registered
// quiet uninstall command, and that no window of any program involved ever
// becomes visible. As in the cycle tests, TMP and TEMP point at a folder of
// the test's own.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "builder/package_writer.h"
#include "builder/record_writer.h"
#include "format/descriptor.h"
#include "tests/win/cycle/cycle_driver.h"
#include "tests/win/cycle/package_items.h"
#include "tests/win/driver/gui_driver.h"

namespace {

using namespace onesetup;
using namespace onesetup::cycle;
using namespace onesetup::test;
using Strings = std::vector<std::string>;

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
  *os << ::testing::PrintToString(i.tree) << ::testing::PrintToString(i.values)
      << ::testing::PrintToString(i.shortcuts) << "\n" << i.record;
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
    launcher_ = readFile(windowsPath(ONESETUP_LAUNCHER));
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
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, uninstallKey(product_).c_str());
  }

  std::string package(std::vector<PackageItem> list, const char* name = "setup.exe") {
    PackageInput in;
    in.launcher.assign(launcher_.begin(), launcher_.end());
    in.info = "Silent test.";
    in.product = product_;
    in.items = std::move(list);
    std::vector<uint8_t> bytes = assemblePackage(in);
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
      std::string line = item.relative + " " + std::to_string(item.size) + " " +
                         std::to_string(item.attributes);
      const bool ownFile = item.relative == "\\Uninstall.exe" || item.relative == "\\Uninstall.inf";
      if (!item.directory && !ownFile)
        line += " " + std::to_string(item.written.dwHighDateTime) + ":" +
                std::to_string(item.written.dwLowDateTime);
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
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, uninstallKey(product_).c_str());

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
            (Strings{"Package: " + pkg, "Directory: " + dir_, "Create directory:" + dir_,
                     "Unpack file:Readme.txt", "Create directory:\\bin", "Unpack file:Game.exe",
                     "Create directory:\\data", "Unpack file:level.dat", "Create uninstall", "Done",
                     "Result: installed", "Exit code 0"}));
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
    return uint32_t(uint8_t(cut[at])) | uint32_t(uint8_t(cut[at + 1])) << 8 |
           uint32_t(uint8_t(cut[at + 2])) << 16 | uint32_t(uint8_t(cut[at + 3])) << 24;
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

TEST_F(SilentTest, FileHeldOpenMakesQuietUninstallEndWith2AndIsNamedInTheLog) {
  // "/D=" in quotes whole, as callers that quote every argument with blanks
  // give it.
  EXPECT_EQ(runSilently("\"" + package(items()) + "\" /S \"/D=" + dir_ + "\""), 0u);
  const std::string held = dir_ + "\\bin\\Game.exe";
  HANDLE h = CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const std::string log = root_ + "\\uninstall.txt";
  EXPECT_EQ(uninstallSilently(" /LOG=" + log), 2u);
  CloseHandle(h);
  const Strings lines = logLines(log);
  EXPECT_TRUE(contains(lines, "-- " + held)) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines.back(), "Exit code 2");
  EXPECT_FALSE(exists(dir_ + "\\Readme.txt"));
  EXPECT_FALSE(keyExists(product_));
  EXPECT_TRUE(waitUninstallerGone(tmp_));
}

// Without "/S" nothing changes: unknown arguments are ignored and the exit
// code is 0; a log, when asked for, is written all the same.
TEST_F(SilentTest, InteractiveRunIgnoresUnknownArgumentsAndEndsWith0) {
  const std::string log = root_ + "\\wizard log.txt";
  InstallChoice choice{dir_, true, "/bogus other \"/LOG=" + log + "\" /NOGROUP"};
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

}  // namespace
