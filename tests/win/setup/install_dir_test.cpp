// The installation directory's canonical form and the refusals that are
// decided on it, for the spellings that the system resolves to another
// folder than they seem to name.
#include "setup/install_dir.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "temp_dir.h"

namespace onesetup {
namespace {

// These are the refusal texts checkInstallDir returns; EXPECT_STREQ compares them by content, so
// the wording must match exactly.
constexpr char kNotFull[] = "Not a full path:\n";
constexpr char kReserved[] = "Can't install to a drive root or system folder:\n";
constexpr char kFile[] = "Can't create Directory!\n";

TEST(InstallDir, CanonicalFormAndRefusals) {
  test::TempDir temp("installdir");
  const std::string t = temp.path();
  ASSERT_TRUE(test::writeText(temp / "file", "x"));
  char windows[MAX_PATH], system[MAX_PATH];
  ASSERT_GT(GetWindowsDirectoryA(windows, MAX_PATH), 0u);
  ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
  // The first three characters of the Windows directory give its drive root, for example "C:\"
  // from "C:\Windows".
  const std::string drive = std::string(windows).substr(0, 3);  // "C:\"
  const std::string w = windows;
  std::string lower = w;
  // This lowercase spelling of the Windows directory has to be refused too, so the system-folder
  // check cannot depend on letter case.
  CharLowerA(&lower[0]);

  const struct Case {
    std::string given;
    const char* refusal;    // nullptr: may be used
    std::string canonical;  // `dir` afterwards
    // Among the accepted cases, paths that do not exist yet expect -1 and the existing temp folder
    // expects -2.
    int32_t probe;          // when it may be used
  } cases[] = {
      {t + "\\new", nullptr, t + "\\new", -1},
      {t + "\\new\\", nullptr, t + "\\new", -1},
      {t + "\\a\\.\\..\\new\\.", nullptr, t + "\\new", -1},
      {t + "\\new. . ", nullptr, t + "\\new", -1},
      {t + "/fwd/new", nullptr, t + "\\fwd\\new", -1},
      {t, nullptr, t, -2},
      {"\\\\?\\" + t + "\\rootq", nullptr, t + "\\rootq", -1},
      {"\\\\.\\" + t + "\\rootq\\", nullptr, t + "\\rootq", -1},
      {t + "\\file", kFile, t + "\\file", 0},
      {drive, kReserved, drive, 0},
      {drive + ".", kReserved, drive, 0},
      {drive + "nothere\\..", kReserved, drive, 0},
      {drive + "..\\..", kReserved, drive, 0},
      {"\\\\?\\" + drive, kReserved, drive, 0},
      {w + "\\.", kReserved, w, 0},
      {lower + "\\", kReserved, lower, 0},
      {std::string(system), kReserved, system, 0},
      {"\\\\server\\share\\", kReserved, "\\\\server\\share", 0},
      {"\\\\server\\share\\dir\\..", kReserved, "\\\\server\\share", 0},
      {drive.substr(0, 2), kNotFull, drive.substr(0, 2), 0},
      {"relative\\dir", kNotFull, "relative\\dir", 0},
      {"\\rooted", kNotFull, "\\rooted", 0},
      {"", kNotFull, "", 0},
      {"\\\\?\\Volume{0}\\x", kNotFull, "\\\\?\\Volume{0}\\x", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    std::string dir = c.given;
    // Probe starts at 7, a value no case expects, so a call that never sets it fails the
    // comparison.
    int32_t probe = 7;
    // The directory is rewritten in place even when it is refused, so the canonical column is
    // checked for every case.
    const char* refusal = checkInstallDir(dir, probe);
    EXPECT_STREQ(refusal, c.refusal);
    EXPECT_EQ(dir, c.canonical);
    // Probe is compared only for accepted paths, because the cases state no expectation for
    // refusals.
    if (!refusal) {
      EXPECT_EQ(probe, c.probe);
    }
  }
}

}  // namespace
}  // namespace onesetup
