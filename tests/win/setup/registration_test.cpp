// Carry-over of an earlier record and the uninstall registration: the
// uninstaller file, the record byte for byte, and the registry values.
// Linked with a small fixture as the embedded uninstaller image.
#include "setup/registration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/packed_record.h"
#include "setup/install_lists.h"
#include "win/registry.h"
#include "temp_dir.h"

// These are packed record bytes defined outside this file; unpackedFixture unpacks them so that
// the written Uninstall.exe can be compared byte for byte.
extern const unsigned char kUninstallerRecord[];
extern const unsigned kUninstallerRecordSize;

namespace onesetup {
namespace {

using test::TempDir;
using Paths = std::vector<std::string>;

const char kProduct[] = "OneSetup Registration Test";

// The install lists are globals and the uninstall key outlives the process, so both are cleared
// before and after each test, which keeps one test from seeing another's state.
class RegistrationTest : public ::testing::Test {
 protected:
  TempDir dir{"registration"};
  void SetUp() override {
    clearInstallLists();
    regDeleteTree(HKEY_LOCAL_MACHINE, uninstallKey(kProduct).c_str());
  }
  void TearDown() override {
    clearInstallLists();
    regDeleteTree(HKEY_LOCAL_MACHINE, uninstallKey(kProduct).c_str());
  }
};

// carryOverEarlierRecord takes the lines before the empty line as files and those after it as
// directories, verbatim with their spaces, and sets the carried counts to how many it took. The
// magic line must match exactly, in case and without a trailing space, or nothing is read. With
// bare LF endings the empty line is not recognised, so every path lands among the files.
TEST_F(RegistrationTest, CarryOverReadsBothSectionsOfAGoodRecordOnly) {
  const std::string d = dir.path();
  struct Case {
    const char* name;
    const char* content;  // nullptr: no record at all
    Paths files, dirs;
  } cases[] = {
      {"CR LF record",
       "KVT-Ver1.0\r\nOld\r\nC:\\a\\f1\r\n C:\\a\\f2 \r\n\r\nC:\\a\\d\\\r\nC:\\a\r\n",
       {"C:\\a\\f1", " C:\\a\\f2 "},
       {"C:\\a\\d\\", "C:\\a"}},
      {"header only", "KVT-Ver1.0\r\nOld\r\n", {}, {}},
      {"LF only: the separator line is lost", "KVT-Ver1.0\nOld\nC:\\f\n\nC:\\d\n", {"C:\\f", "C:\\d"}, {}},
      {"magic in other case", "kvt-ver1.0\r\nOld\r\nC:\\f\r\n", {}, {}},
      {"magic with trailing space", "KVT-Ver1.0 \r\nOld\r\nC:\\f\r\n", {}, {}},
      {"no record", nullptr, {}, {}},
  };
  for (const Case& c : cases) {
    clearInstallLists();
    DeleteFileA((d + "\\Uninstall.inf").c_str());
    if (c.content) {
      ASSERT_TRUE(test::writeText(d + "\\Uninstall.inf", c.content));
    }
    carryOverEarlierRecord(d);
    EXPECT_EQ(gInstalledFiles, c.files) << c.name;
    EXPECT_EQ(gCreatedDirs, c.dirs) << c.name;
    EXPECT_EQ(gCarriedFiles, c.files.size()) << c.name;
    EXPECT_EQ(gCarriedDirs, c.dirs.size()) << c.name;
  }
}

// Returns the fixture's unpacked content, or a marker text that makes a failed unpack show up in
// the comparison.
std::string unpackedFixture() {
  Unpacker unpacker;
  const uint8_t* content = unpacker.unpackRecord(kUninstallerRecord, kUninstallerRecordSize);
  if (!content) return "<fixture does not unpack>";
  std::string bytes(reinterpret_cast<const char*>(content), size_t(unpacker.unpackedSize()));
  unpacker.releaseResult();
  return bytes;
}

// The record lists the files in order and drops a later path that differs only in letter case. It
// then appends Uninstall.exe and Uninstall.inf, followed by an empty line and the directories.
TEST_F(RegistrationTest, WritesUninstallerRecordAndRegistryValues) {
  const std::string d = dir / "Example";
  createPath(d);
  createPath(d + "\\data");
  gCreatedDirs.insert(gCreatedDirs.begin(), d + "\\data\\bin\\");  // as a directory entry adds it
  gInstalledFiles = {d + "\\game.exe", d + "\\DATA\\x.dat", d + "\\data\\X.DAT"};

  registerUninstall(d, kProduct);

  const std::string program = test::readText(d + "\\Uninstall.exe");
  EXPECT_GT(program.size(), 100u);
  EXPECT_EQ(program, unpackedFixture());
  EXPECT_EQ(test::readText(d + "\\Uninstall.inf"),
            "KVT-Ver1.0\r\n"
            "OneSetup Registration Test\r\n" +
                d + "\\game.exe\r\n" + d + "\\DATA\\x.dat\r\n" +  // a later spelling in other case goes
                d + "\\Uninstall.exe\r\n" + d +
                "\\Uninstall.inf\r\n"
                "\r\n" +
                d + "\\data\\bin\r\n" +  // one trailing backslash removed
                d + "\\data\r\n" + d + "\r\n");
  const std::string key = uninstallKey(kProduct);
  EXPECT_EQ(regRead(HKEY_LOCAL_MACHINE, key.c_str(), "DisplayName"), kProduct);
  // The quoted command spells the file name in a different letter case; Windows file names ignore
  // case.
  EXPECT_EQ(regRead(HKEY_LOCAL_MACHINE, key.c_str(), "UninstallString"), "\"" + d + "\\uninstall.EXE\"");
}

// The first run's record holds first.exe, Uninstall.exe and Uninstall.inf as files, plus one
// directory, hence the counts 3 and 1. Adding first.exe again does not duplicate it, and the new
// file and directory join the carried lists.
TEST_F(RegistrationTest, SecondInstallationMergesWithTheEarlierRecord) {
  const std::string d = dir / "Example";
  createPath(d);
  gInstalledFiles = {d + "\\first.exe"};
  registerUninstall(d, kProduct);

  // The second run, as the install engine drives it.
  clearInstallLists();
  carryOverEarlierRecord(d);
  EXPECT_EQ(gCarriedFiles, 3u);
  EXPECT_EQ(gCarriedDirs, 1u);
  createPath(d);  // exists: nothing new
  createPath(d + "\\addon");
  gInstalledFiles.push_back(d + "\\first.exe");
  gInstalledFiles.push_back(d + "\\addon\\second.dat");
  registerUninstall(d, kProduct);

  EXPECT_EQ(test::readText(d + "\\Uninstall.inf"),
            "KVT-Ver1.0\r\n"
            "OneSetup Registration Test\r\n" +
                d + "\\first.exe\r\n" + d + "\\Uninstall.exe\r\n" + d + "\\Uninstall.inf\r\n" + d +
                "\\addon\\second.dat\r\n"
                "\r\n" +
                d + "\\addon\r\n" + d + "\r\n");
}

// Neither file can be written into a directory that does not exist. Both paths are still added to
// the file list, and the registry values are still set.
TEST_F(RegistrationTest, MissingDirectoryStillWritesTheRegistryValues) {
  const std::string d = dir / "never created";
  registerUninstall(d, kProduct);
  EXPECT_FALSE(test::exists(d + "\\Uninstall.exe"));
  EXPECT_FALSE(test::exists(d + "\\Uninstall.inf"));
  EXPECT_EQ(gInstalledFiles, (Paths{d + "\\Uninstall.exe", d + "\\Uninstall.inf"}));
  EXPECT_EQ(regRead(HKEY_LOCAL_MACHINE, uninstallKey(kProduct).c_str(), "UninstallString"),
            "\"" + d + "\\uninstall.EXE\"");
}

}  // namespace
}  // namespace onesetup
