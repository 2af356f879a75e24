// The file and process helpers on a real (Wine) system.
#include "win/files.h"
#include "win/process.h"

#include <gtest/gtest.h>

#include "tests/win/driver/gui_driver.h"
#include "tests/win/support/scratch.h"

namespace onesetup {
namespace {

using test::ProbeReport;
using test::ScratchDir;

// A drive letter that no drive uses, as "X:".
std::string unmappedDrive() {
  // Bit 0 of the mask is drive A. The loop tries Y down to E and returns the first letter that no
  // drive uses, or empty text when all of them are taken.
  DWORD used = GetLogicalDrives();
  for (char letter = 'Y'; letter > 'D'; --letter)
    if (!(used & (1u << (letter - 'A')))) return std::string(1, letter) + ":";
  return std::string();
}

// probeFileSize gives a file's size, -1 for anything missing (an empty name, a missing file or
// folder, an unused drive) and -2 for a folder or a drive root. This holds with or without one
// trailing backslash and in either letter case.
TEST(ProbeFileSize, TellsMissingDirectoryAndFileApart) {
  ScratchDir dir("onesetup probe");
  std::string empty = dir.path() + "empty.txt";
  std::string sized = dir.path() + "sized.bin";
  std::string held = dir.path() + "held open.bin";
  ASSERT_TRUE(test::writeFile(empty, ""));
  ASSERT_TRUE(test::writeFile(sized, std::string(1234, 'x')));
  ASSERT_TRUE(test::writeFile(held, "12345"));
  // Held by "another program" that shares nothing: the probe opens nothing,
  // so it still sees the size.
  HANDLE holder = CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  // dir.path() ends in a backslash; this drops it to test the bare folder name.
  std::string folder = dir.path().substr(0, dir.path().size() - 1);
  std::string noDrive = unmappedDrive();
  ASSERT_FALSE(noDrive.empty());

  struct Case {
    std::string name;
    int32_t want;
  } cases[] = {
      {"", -1},
      {dir.path() + "missing.txt", -1},
      {dir.path() + "missing dir\\", -1},
      {empty, 0},
      {sized, 1234},
      {held, 5},
      {folder, -2},
      {dir.path(), -2},  // one trailing backslash is ignored
      {"C:", -2},
      {"C:\\", -2},
      {"c:", -2},
      {noDrive, -1},
      {noDrive + "\\", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(probeFileSize(c.name.c_str()), c.want) << '"' << c.name << '"';
  EXPECT_EQ(probeFileSize(""), -1);
  CloseHandle(holder);
}

// ownPath names the running test executable, which exists with a nonzero size. tempFolder names a
// folder and ends in a backslash.
TEST(OwnPathAndTempFolder, NameThisProgramAndEndWithBackslash) {
  std::string self = ownPath();
  EXPECT_GT(probeFileSize(self.c_str()), 0) << self;
  EXPECT_NE(self.find("support_tests.exe"), std::string::npos) << self;
  std::string temp = tempFolder();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), '\\');
  EXPECT_EQ(probeFileSize(temp.c_str()), -2) << temp;
}

// Each call creates an empty file named ~TQ...TMP in the given folder, so the second call cannot
// pick the name the first one took. deleteFile returns nonzero when it removed the file and zero
// when the file was already gone.
TEST(TempFileName, CreatesDistinctEmptyFilesThatReserveTheName) {
  ScratchDir dir("onesetup tempname");
  std::string a = tempFileName(dir.path().c_str());
  std::string b = tempFileName(dir.path().c_str());
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_NE(a, b);
  for (const std::string& name : {a, b}) {
    // rfind at position 0 is a prefix check.
    EXPECT_EQ(name.rfind(dir.path() + "~TQ", 0), 0u) << name;
    EXPECT_EQ(lstrcmpiA(name.substr(name.size() - 4).c_str(), ".TMP"), 0) << name;
    EXPECT_EQ(probeFileSize(name.c_str()), 0) << name;
  }
  EXPECT_NE(deleteFile(a.c_str()), 0);
  EXPECT_EQ(deleteFile(a.c_str()), 0);  // already gone
  EXPECT_EQ(probeFileSize(a.c_str()), -1);
}

// A folder that does not exist gives empty text, and no ~TQ file appears in its parent either.
TEST(TempFileName, GivesEmptyTextAndNoFileForMissingFolder) {
  ScratchDir dir("onesetup tempname missing");
  std::string missing = dir.path() + "not there\\";
  EXPECT_EQ(tempFileName(missing.c_str()), "");
  EXPECT_EQ(probeFileSize(missing.c_str()), -1);
  EXPECT_TRUE(test::listNames(dir.path(), "*~TQ*").empty());
}

// runProgram with the probe program standing in for the started program.
class RunProgram : public ::testing::Test {
 protected:
  // The probe is copied into a folder whose name has a space. It writes its report to the path in
  // ONESETUP_PROBE_OUT, which the started program inherits from this process. The current
  // directory is saved because some tests change it.
  void SetUp() override {
    probe_ = dir_.path() + "bin dir\\probe.exe";
    CreateDirectoryA((dir_.path() + "bin dir").c_str(), nullptr);
    ASSERT_TRUE(CopyFileA((test::testProgramDir() + "run_probe.exe").c_str(), probe_.c_str(), FALSE));
    report_ = dir_.path() + "report.txt";
    SetEnvironmentVariableA("ONESETUP_PROBE_OUT", report_.c_str());
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(sizeof cwd, cwd);
    savedCwd_ = cwd;
  }
  // Restores the directory and clears the variables, so later tests start the probe without a
  // delay.
  void TearDown() override {
    SetCurrentDirectoryA(savedCwd_.c_str());
    SetEnvironmentVariableA("ONESETUP_PROBE_DELAY_MS", nullptr);
    SetEnvironmentVariableA("ONESETUP_PROBE_OUT", nullptr);
  }
  // Runs and waits for the probe's report; closes the handle the call left open.
  ProbeReport run(const char* program, const char* params, const char* workDir, int options) {
    uintptr_t r = runProgram(program, params, workDir, options);
    ProbeReport report = test::readProbeReport(report_, 10000);
    // Only a value above 32 is treated as a process handle to wait on and close.
    if (r > 32) {
      WaitForSingleObject(reinterpret_cast<HANDLE>(r), 10000);
      CloseHandle(reinterpret_cast<HANDLE>(r));
    }
    // The report is deleted so that the next call cannot read a stale one.
    DeleteFileA(report_.c_str());
    return report;
  }

  ScratchDir dir_{"onesetup run"};
  std::string probe_;
  std::string report_;
  std::string savedCwd_;
};

// With kRunWait the call returns only after the probe's 400 ms delay, with the handle already
// signalled. The quoted parameter arrives as one argument without its quotes, the empty working
// folder becomes the program's folder, and the window is shown normally.
TEST_F(RunProgram, WaitsShownInTheProgramsFolder) {
  SetEnvironmentVariableA("ONESETUP_PROBE_DELAY_MS", "400");
  DWORD start = GetTickCount();
  uintptr_t handle = runProgram(probe_.c_str(), "\"C:\\a b\\c.exe\"", "", kRunWait);
  DWORD took = GetTickCount() - start;
  ASSERT_NE(handle, 0u);
  // Returned only after the program ended: the report is already there.
  EXPECT_GE(took, 400u);
  EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 0), WAIT_OBJECT_0);
  CloseHandle(reinterpret_cast<HANDLE>(handle));
  ProbeReport report = test::readProbeReport(report_, 0);
  ASSERT_TRUE(report.present);
  EXPECT_EQ(report.firstArgument, "C:\\a b\\c.exe");
  EXPECT_EQ(report.currentDir, dir_.path() + "bin dir");
  EXPECT_EQ(report.show, SW_SHOWNORMAL);
}

// kRunHidden returns before the probe's 1500 ms delay is over, with a live handle. Passing no
// parameters leaves the probe with no argument.
TEST_F(RunProgram, HiddenReturnsAtOnce) {
  SetEnvironmentVariableA("ONESETUP_PROBE_DELAY_MS", "1500");
  DWORD start = GetTickCount();
  uintptr_t handle = runProgram(probe_, "", "", kRunHidden);
  EXPECT_LT(GetTickCount() - start, 1500u);
  ASSERT_NE(handle, 0u);
  // -1 means the report file does not exist yet.
  EXPECT_EQ(probeFileSize(report_.c_str()), -1);  // still asleep
  ASSERT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 10000), WAIT_OBJECT_0);
  CloseHandle(reinterpret_cast<HANDLE>(handle));
  ProbeReport report = test::readProbeReport(report_, 5000);
  ASSERT_TRUE(report.present);
  EXPECT_EQ(report.show, SW_HIDE);
  EXPECT_EQ(report.firstArgument, "<none>");
}

// A given working folder wins. Otherwise the folder of the program path is used, unless the path
// has no backslash or only a leading one; in those cases the caller's current directory is kept.
TEST_F(RunProgram, WorkingDirectoryComesFromTheCallerOrThePath) {
  std::string other = dir_.path() + "other dir";
  CreateDirectoryA(other.c_str(), nullptr);
  // A copy at the drive root: "\root.exe" has its only backslash first.
  std::string rootCopy = "C:\\onesetup_probe_" + std::to_string(GetCurrentProcessId()) + ".exe";
  ASSERT_TRUE(CopyFileA(probe_.c_str(), rootCopy.c_str(), FALSE));
  // Dropping C: leaves a path whose only backslash is its first character.
  std::string rootRelative = rootCopy.substr(2);

  struct Case {
    const char* what;
    std::string program;
    std::string workDir;
    std::string callerDir;
    std::string want;
  } cases[] = {
      {"given folder wins", probe_, other, dir_.path(), other},
      {"folder of the path", probe_, "", other, dir_.path() + "bin dir"},
      {"no backslash: caller's", "probe.exe", "", dir_.path() + "bin dir", dir_.path() + "bin dir"},
      {"first-character backslash: caller's", rootRelative, "", other, other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(SetCurrentDirectoryA(c.callerDir.c_str()));
    ProbeReport report = run(c.program.c_str(), "", c.workDir.c_str(), kRunWait);
    ASSERT_TRUE(report.present);
    EXPECT_EQ(report.currentDir, c.want);
  }
  DeleteFileA(rootCopy.c_str());
}

// Both calls give 0 for a program that cannot be started, well within the five-second bound.
TEST_F(RunProgram, MissingProgramGivesZeroWithoutWaitingOrAsking) {
  // Without SEE_MASK_FLAG_NO_UI the shell would put up an error box here and
  // the call would never return under the null display driver.
  DWORD start = GetTickCount();
  EXPECT_EQ(runProgram((dir_.path() + "no such.exe").c_str(), "", "", kRunWait), 0u);
  EXPECT_LT(GetTickCount() - start, 5000u);
  EXPECT_EQ(runProgramWide(nullptr, L"", L"", kRunWait), 0u);
}

}  // namespace
}  // namespace onesetup
