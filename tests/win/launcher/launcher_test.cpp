// The launcher as the user starts it, with the probe program embedded where
// the setup program goes. Each run gets its own temporary folder (TMP), so
// the "~TQ" names it makes and removes can be counted exactly.
#include <gtest/gtest.h>

#include "tests/win/driver/gui_driver.h"
#include "tests/win/support/scratch.h"

namespace onesetup::test {
namespace {

constexpr DWORD kRunMs = 20000;

class Launcher : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = dir_.path() + "temp folder\\";
    CreateDirectoryA(temp_.c_str(), nullptr);
    CreateDirectoryA((dir_.path() + "package dir").c_str(), nullptr);
    report_ = dir_.path() + "report.txt";
    SetEnvironmentVariableA("ONESETUP_PROBE_OUT", report_.c_str());
    SetEnvironmentVariableA("TMP", temp_.c_str());
    SetEnvironmentVariableA("TEMP", temp_.c_str());
  }
  void TearDown() override {
    for (const char* name : {"ONESETUP_PROBE_OUT", "ONESETUP_PROBE_DELAY_MS", "TMP", "TEMP"})
      SetEnvironmentVariableA(name, nullptr);
  }
  // Copies a launcher build to a path with blanks, as a downloaded package.
  std::string install(const char* build) {
    std::string path = dir_.path() + "package dir\\My Package 1.0.exe";
    EXPECT_TRUE(CopyFileA((testProgramDir() + build).c_str(), path.c_str(), FALSE));
    return path;
  }
  std::vector<std::string> tempNames() { return listNames(temp_, "~TQ*"); }
  // The one message box of a start that failed: its text, once it is
  // confirmed; "<none>" when none came.
  std::string confirmFailure(const ChildProcess& launcher) {
    HWND box = waitMessageBox("error", 10000, launcher.pid());
    if (!box) return "<none>";
    const std::string text = messageBoxText(box);
    pressMessageBoxButton(box, IDOK);
    return text;
  }

  ScratchDir dir_{"onesetup launcher"};
  std::string temp_;
  std::string report_;
};

TEST_F(Launcher, StartsSetupWithItsOwnPathAndArgumentsAndCleansUp) {
  std::string package = install("launcher_with_probe.exe");
  SetEnvironmentVariableA("ONESETUP_PROBE_DELAY_MS", "600");
  SetEnvironmentVariableA("ONESETUP_PROBE_EXIT", "7");
  ChildProcess launcher;
  ASSERT_TRUE(launcher.start("\"" + package + "\" /S \"C:\\other path\"", dir_.path().c_str()));

  // While the setup program runs, the temporary folder holds T alone, a
  // folder of the launcher's own with nothing but the setup file, T's name
  // followed by ".exe".
  std::vector<std::string> names, inside;
  waitFor(
      [&] {
        names = tempNames();
        inside = names.size() == 1 ? listNames(temp_ + names[0]) : std::vector<std::string>{};
        return !inside.empty();
      },
      5000);
  ASSERT_EQ(names.size(), 1u) << ::testing::PrintToString(names);
  const std::string folder = temp_ + names[0];
  EXPECT_TRUE(isDirectory(folder)) << folder;
  ASSERT_EQ(inside.size(), 1u) << ::testing::PrintToString(inside);
  EXPECT_EQ(lstrcmpiA((names[0] + ".exe").c_str(), inside[0].c_str()), 0) << names[0] << " / " << inside[0];

  ASSERT_TRUE(launcher.wait(kRunMs)) << lastDriverError();
  SetEnvironmentVariableA("ONESETUP_PROBE_EXIT", nullptr);
  // The setup program's exit code is the launcher's.
  EXPECT_EQ(launcher.exitCode(), 7u);
  ProbeReport report = readProbeReport(report_, 0);
  ASSERT_TRUE(report.present);
  EXPECT_EQ(report.firstArgument, package);
  // The launcher's own arguments follow the quoted path as they were given.
  const std::string tail = "\"" + package + "\" /S \"C:\\other path\"";
  ASSERT_GE(report.commandLine.size(), tail.size());
  EXPECT_EQ(report.commandLine.substr(report.commandLine.size() - tail.size()), tail);
  // It runs in its own folder, not in the launcher's current directory nor
  // in the temporary folder, where others may have left DLLs.
  EXPECT_EQ(lstrcmpiA(report.currentDir.c_str(), folder.c_str()), 0) << report.currentDir;
  EXPECT_EQ(report.show, SW_SHOWNORMAL);
  EXPECT_TRUE(tempNames().empty());
}

TEST_F(Launcher, KeepsRetryingWhileTheTemporaryNameIsHeld) {
  std::string package = install("launcher_with_probe.exe");
  SetEnvironmentVariableA("ONESETUP_PROBE_DELAY_MS", "300");
  ChildProcess launcher;
  ASSERT_TRUE(launcher.start("\"" + package + "\""));

  // T is first reserved as a file, then made a folder.
  std::vector<std::string> names;
  waitFor(
      [&] {
        names = tempNames();
        return names.size() == 1 && isDirectory(temp_ + names[0]);
      },
      5000);
  ASSERT_EQ(names.size(), 1u) << ::testing::PrintToString(names);
  // Held without delete sharing, the folder T cannot go; the launcher must
  // keep trying after the setup program has ended rather than give up.
  HANDLE holder = CreateFileA((temp_ + names[0]).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(readProbeReport(report_, kRunMs).present);
  EXPECT_FALSE(launcher.wait(700));
  CloseHandle(holder);
  ASSERT_TRUE(launcher.wait(kRunMs)) << lastDriverError();
  EXPECT_EQ(launcher.exitCode(), 0u);
  EXPECT_TRUE(tempNames().empty());
}

// A start that fails says why in one message box and ends with 0, unless
// the caller asked for a silent run ("/S" in either case, not inside "/D="):
// then without a word, with 3, so that it can tell that nothing ran.
TEST_F(Launcher, DamagedRecordStartsNothingAndRemovesTheName) {
  std::string package = install("launcher_damaged.exe");
  const struct {
    const char* arguments;
    DWORD exitCode;
  } cases[] = {{"", 0}, {" /x", 0}, {" /s", 3}, {" \"/LOG=C:\\a b\" /S /D=C:\\x", 3}, {" /D=C:\\a /S", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    ChildProcess launcher;
    ASSERT_TRUE(launcher.start("\"" + package + "\"" + c.arguments));
    if (c.exitCode == 0) {
      EXPECT_EQ(confirmFailure(launcher), "The setup program in this file is damaged.");
    }
    ASSERT_TRUE(launcher.wait(kRunMs)) << lastDriverError();
    EXPECT_TRUE(c.exitCode == 0 || !waitMessageBox("error", 0, launcher.pid()));
    EXPECT_EQ(launcher.exitCode(), c.exitCode);
    EXPECT_FALSE(readProbeReport(report_, 300).present);
    EXPECT_TRUE(tempNames().empty());
  }
}

// Nobody else can fill the launcher's fresh folder, so the setup file is
// made to fail by its length: with a temporary folder of 235 characters, T
// (11 more) is still a valid folder, but the setup file in it (27 more in
// all) is longer than any ANSI path may be.
TEST_F(Launcher, SetupFileThatCannotBeCreatedStartsNothingAndRemovesTheFolder) {
  std::string package = install("launcher_with_probe.exe");
  constexpr size_t kTempLength = 235;
  ASSERT_LT(dir_.path().size() + 1, kTempLength);
  std::string deep = dir_.path() + std::string(kTempLength - dir_.path().size() - 1, 'd') + "\\";
  ASSERT_EQ(deep.size(), kTempLength);
  ASSERT_TRUE(CreateDirectoryA(deep.c_str(), nullptr)) << deep;
  SetEnvironmentVariableA("TMP", deep.c_str());
  SetEnvironmentVariableA("TEMP", deep.c_str());
  ChildProcess launcher;
  ASSERT_TRUE(launcher.start("\"" + package + "\""));
  // Windows refuses to create the file; Wine's wide calls create it but
  // cannot start it. Either way the box names the setup file.
  const std::string text = confirmFailure(launcher);
  EXPECT_TRUE(text.find("Cannot write the setup program to this file:\n" + deep + "~TQ") == 0 ||
              text.find("Cannot start the setup program:\n" + deep + "~TQ") == 0)
      << text;
  ASSERT_TRUE(launcher.wait(kRunMs)) << lastDriverError();
  EXPECT_EQ(launcher.exitCode(), 0u);
  EXPECT_FALSE(readProbeReport(report_, 300).present);
  EXPECT_TRUE(listNames(deep).empty()) << ::testing::PrintToString(listNames(deep));
}

TEST_F(Launcher, WithoutATemporaryNameEndsAtOnceWritingNothing) {
  std::string package = install("launcher_with_probe.exe");
  std::string missing = dir_.path() + "no temp\\";
  SetEnvironmentVariableA("TMP", missing.c_str());
  SetEnvironmentVariableA("TEMP", missing.c_str());
  ChildProcess launcher;
  ASSERT_TRUE(launcher.start("\"" + package + "\"", dir_.path().c_str()));
  EXPECT_EQ(confirmFailure(launcher).find("Cannot create a temporary file in this folder:\n" + missing), 0u);
  ASSERT_TRUE(launcher.wait(kRunMs)) << lastDriverError();
  EXPECT_EQ(launcher.exitCode(), 0u);
  EXPECT_FALSE(readProbeReport(report_, 300).present);
  // Not ".exe" in the folder it was started from.
  EXPECT_TRUE(listNames(dir_.path(), "*.exe").empty());
  EXPECT_TRUE(listNames(dir_.path(), ".exe").empty());
}

}  // namespace
}  // namespace onesetup::test
