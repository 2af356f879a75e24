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

  ScratchDir dir_{"onesetup launcher"};
  std::string temp_;
  std::string report_;
};

TEST_F(Launcher, StartsSetupWithItsOwnPathOnlyAndCleansUp) {
  std::string package = install("launcher_with_probe.exe");
  SetEnvironmentVariableA("ONESETUP_PROBE_DELAY_MS", "600");
  ChildProcess launcher;
  ASSERT_TRUE(launcher.start("\"" + package + "\" /S \"C:\\other path\"", dir_.path().c_str()));

  // While the setup program runs, T and T + ".exe" lie side by side.
  std::vector<std::string> during;
  for (DWORD start = GetTickCount(); during.size() < 2 && GetTickCount() - start < 5000;) {
    Sleep(20);
    during = tempNames();
  }
  ASSERT_EQ(during.size(), 2u);
  EXPECT_EQ(lstrcmpiA((during[0] + ".exe").c_str(), during[1].c_str()), 0)
      << during[0] << " / " << during[1];

  ASSERT_TRUE(launcher.wait(kRunMs)) << lastDriverError();
  EXPECT_EQ(launcher.exitCode(), 0u);
  ProbeReport report = readProbeReport(report_, 0);
  ASSERT_TRUE(report.present);
  EXPECT_EQ(report.firstArgument, package);
  // The launcher's own arguments stay behind.
  EXPECT_EQ(report.commandLine.find("/S"), std::string::npos) << report.commandLine;
  EXPECT_EQ(report.commandLine.find("other path"), std::string::npos) << report.commandLine;
  EXPECT_NE(report.commandLine.find("\"" + package + "\""), std::string::npos) << report.commandLine;
  EXPECT_EQ(lstrcmpiA(report.currentDir.c_str(), temp_.substr(0, temp_.size() - 1).c_str()), 0)
      << report.currentDir;
  EXPECT_EQ(report.show, SW_SHOWNORMAL);
  EXPECT_TRUE(tempNames().empty());
}

TEST_F(Launcher, KeepsRetryingWhileTheTemporaryNameIsHeld) {
  std::string package = install("launcher_with_probe.exe");
  SetEnvironmentVariableA("ONESETUP_PROBE_DELAY_MS", "300");
  ChildProcess launcher;
  ASSERT_TRUE(launcher.start("\"" + package + "\""));

  std::vector<std::string> names;
  for (DWORD start = GetTickCount(); names.empty() && GetTickCount() - start < 5000;) {
    Sleep(10);
    names = tempNames();
  }
  ASSERT_FALSE(names.empty());
  // Held without delete sharing, T cannot go; the launcher must keep trying
  // after the setup program has ended rather than give up.
  HANDLE holder = CreateFileA((temp_ + names[0]).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(readProbeReport(report_, kRunMs).present);
  EXPECT_FALSE(launcher.wait(700));
  CloseHandle(holder);
  ASSERT_TRUE(launcher.wait(kRunMs)) << lastDriverError();
  EXPECT_EQ(launcher.exitCode(), 0u);
  EXPECT_TRUE(tempNames().empty());
}

TEST_F(Launcher, DamagedRecordStartsNothingAndRemovesTheName) {
  std::string package = install("launcher_damaged.exe");
  ChildProcess launcher;
  ASSERT_TRUE(launcher.start("\"" + package + "\""));
  ASSERT_TRUE(launcher.wait(kRunMs)) << lastDriverError();
  EXPECT_EQ(launcher.exitCode(), 0u);
  EXPECT_FALSE(readProbeReport(report_, 300).present);
  EXPECT_TRUE(tempNames().empty());
}

// The system picks T by counting up from a number that follows the clock
// (one a millisecond), skipping names in use. Asking for a name here gives
// the count now. The setup file's name of every T of a span of seconds
// ahead is held open by "another program"; the launcher is started as the
// clock enters that span, so whichever T it gets, creating the setup file
// fails.
TEST_F(Launcher, HeldSetupFileStartsNothingRemovesTheNameAndLeavesThatFile) {
  std::string package = install("launcher_with_probe.exe");
  char first[MAX_PATH] = "";
  const DWORD start = GetTickCount();
  const UINT now = GetTempFileNameA(temp_.c_str(), "~TQ", 0, first);
  ASSERT_NE(now, 0u);
  // Holding the names takes a few seconds under Wine; the span leaves the
  // launcher ample time to reach the call.
  constexpr UINT kLead = 8000, kSpan = 3000;
  std::vector<HANDLE> held;
  std::vector<std::string> setupFiles;
  for (UINT step = kLead; step <= kLead + kSpan; ++step) {
    UINT unique = (now + step) & 0xFFFF;
    if (unique == 0) continue;
    char name[MAX_PATH] = "";
    GetTempFileNameA(temp_.c_str(), "~TQ", unique, name);  // the name only, made by nobody
    const std::string setupFile = std::string(name) + ".exe";
    ASSERT_TRUE(writeFile(setupFile, "another program's")) << setupFile;
    HANDLE h = CreateFileA(setupFile.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << setupFile;
    held.push_back(h);
    setupFiles.push_back(setupFile);
  }
  const DWORD ready = GetTickCount() - start;
  if (ready >= kLead) {
    for (HANDLE h : held) CloseHandle(h);
    // A machine this slow cannot set the case up; that says nothing about the launcher.
    GTEST_SKIP() << "holding the names took " << ready << " ms, longer than the lead";
  }
  Sleep(kLead - ready + 20);
  ChildProcess launcher;
  ASSERT_TRUE(launcher.start("\"" + package + "\""));
  const bool ended = launcher.wait(kRunMs);
  for (HANDLE h : held) CloseHandle(h);
  ASSERT_TRUE(ended) << lastDriverError();
  EXPECT_EQ(launcher.exitCode(), 0u);
  EXPECT_FALSE(readProbeReport(report_, 300).present);
  // Only the name asked for here is left besides the held files: T is gone.
  std::vector<std::string> names = tempNames();
  EXPECT_EQ(names.size(), setupFiles.size() + 1);
  EXPECT_TRUE(exists(first));
  for (const std::string& setupFile : setupFiles)
    ASSERT_EQ(readFile(setupFile), "another program's") << setupFile;
}

TEST_F(Launcher, WithoutATemporaryNameEndsAtOnceWritingNothing) {
  std::string package = install("launcher_with_probe.exe");
  std::string missing = dir_.path() + "no temp\\";
  SetEnvironmentVariableA("TMP", missing.c_str());
  SetEnvironmentVariableA("TEMP", missing.c_str());
  ChildProcess launcher;
  ASSERT_TRUE(launcher.start("\"" + package + "\"", dir_.path().c_str()));
  ASSERT_TRUE(launcher.wait(kRunMs)) << lastDriverError();
  EXPECT_EQ(launcher.exitCode(), 0u);
  EXPECT_FALSE(readProbeReport(report_, 300).present);
  // Not ".exe" in the folder it was started from.
  EXPECT_TRUE(listNames(dir_.path(), "*.exe").empty());
  EXPECT_TRUE(listNames(dir_.path(), ".exe").empty());
}

}  // namespace
}  // namespace onesetup::test
