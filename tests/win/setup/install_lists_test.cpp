// Create path: every missing level is made and recorded, newest first;
// nothing that already existed is ever recorded.
#include "setup/install_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_dir.h"

namespace onesetup {
namespace {

using test::TempDir;
using Paths = std::vector<std::string>;

// The global install lists are cleared before and after each test, so entries from one test never
// show up in another.
class CreatePathTest : public ::testing::Test {
 protected:
  TempDir dir{"createpath"};
  void SetUp() override { clearInstallLists(); }
  void TearDown() override { clearInstallLists(); }
};

// The cases share one folder and one set of lists and run in order, so each expectation holds what
// earlier cases recorded. For example, the second case puts only "x" in front of the three levels
// from the first, and the third adds nothing.
TEST_F(CreatePathTest, CreatesMissingLevelsNewestFirst) {
  const std::string base = dir.path();
  struct Case {
    const char* name;
    std::string path;
    Paths recorded;  // in list order, new entries in front of what was there
  } cases[] = {
      {"three new levels",
       base + "\\new\\levels\\deep",
       {base + "\\new\\levels\\deep", base + "\\new\\levels", base + "\\new"}},
      {"one more, with trailing backslash",
       base + "\\new\\levels\\deep\\x\\",
       {base + "\\new\\levels\\deep\\x", base + "\\new\\levels\\deep", base + "\\new\\levels", base + "\\new"}},
      {"existing path records nothing",
       base + "\\new\\levels",
       {base + "\\new\\levels\\deep\\x", base + "\\new\\levels\\deep", base + "\\new\\levels", base + "\\new"}},
  };
  for (const Case& c : cases) {
    // createPath returns 1 in every case here, including when nothing new is made.
    EXPECT_EQ(createPath(c.path), 1) << c.name;
    EXPECT_EQ(gCreatedDirs, c.recorded) << c.name;
  }
  // The comparison uses equality rather than a bit test, so the deepest level must exist as a
  // directory with no other attribute set.
  EXPECT_EQ(GetFileAttributesA((base + "\\new\\levels\\deep\\x").c_str()), DWORD(FILE_ATTRIBUTE_DIRECTORY));
  // Making directories never adds anything to the installed-files list.
  EXPECT_TRUE(gInstalledFiles.empty());
}

TEST_F(CreatePathTest, NewLevelsGoInFrontOfCarriedEntries) {
  // Entries already in the list keep their order behind the newly made level.
  gCreatedDirs = {"C:\\carried\\one", "C:\\carried"};
  createPath(dir / "fresh");
  EXPECT_EQ(gCreatedDirs, (Paths{dir / "fresh", "C:\\carried\\one", "C:\\carried"}));
}

TEST_F(CreatePathTest, LevelThatIsAFileBlocksTheDeeperOnes) {
  ASSERT_TRUE(test::writeText(dir / "file", "x"));
  // The call still returns 1, yet nothing is made below the file and the file keeps its content.
  EXPECT_EQ(createPath(dir / "file\\sub\\deeper"), 1);
  EXPECT_TRUE(gCreatedDirs.empty());
  EXPECT_FALSE(test::exists(dir / "file\\sub"));
  EXPECT_EQ(test::readText(dir / "file"), "x");
}

TEST_F(CreatePathTest, DriveRootAndListsReset) {
  // A drive root, with or without its backslash, records nothing.
  EXPECT_EQ(createPath("C:\\"), 1);
  EXPECT_EQ(createPath("C:"), 1);
  EXPECT_TRUE(gCreatedDirs.empty());

  gInstalledFiles = {"a"};
  gCreatedDirs = {"b"};
  gCarriedFiles = 1;
  gCarriedDirs = 1;
  // Besides emptying both lists, clearInstallLists sets both carried counters back to 0.
  clearInstallLists();
  EXPECT_TRUE(gInstalledFiles.empty());
  EXPECT_TRUE(gCreatedDirs.empty());
  EXPECT_EQ(gCarriedFiles, 0u);
  EXPECT_EQ(gCarriedDirs, 0u);
}

}  // namespace
}  // namespace onesetup
