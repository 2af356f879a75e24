// Delete tree never follows a link out of the tree it deletes. The links are
// Linux symbolic links that the ctest setup step makes (see CMakeLists.txt);
// Wine shows a link to a directory as a directory with the reparse-point
// attribute.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "uninstaller/removal.h"

namespace {

std::string fixture(const char* relative) {
  std::string path = std::string("Z:") + LINK_FIXTURE + "/" + relative;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void expectOutsideIntact() {
  EXPECT_TRUE(exists(fixture("outside/keep.txt")));
  EXPECT_TRUE(exists(fixture("outside/deep/keep.txt")));
}

TEST(UninstallerDeleteTree, LinkInsideTheTreeIsNotFollowed) {
  const DWORD attrs = GetFileAttributesA(fixture("tree/sub/dirlink").c_str());
  ASSERT_NE(attrs, INVALID_FILE_ATTRIBUTES) << "run through ctest: its setup step makes the links";
  ASSERT_TRUE(attrs & FILE_ATTRIBUTE_REPARSE_POINT) << "this Wine does not show links as such";

  onesetup::deleteTree(fixture("tree"));

  expectOutsideIntact();
  EXPECT_FALSE(exists(fixture("tree/sub/file.txt")));
  // Wine cannot remove a Linux link as a directory, so the link and the
  // folders above it may stay here; on Windows they go.
}

TEST(UninstallerDeleteTree, ListedDirectoryThatIsALinkIsNotFollowed) {
  const DWORD attrs = GetFileAttributesA(fixture("toplink").c_str());
  ASSERT_NE(attrs, INVALID_FILE_ATTRIBUTES) << "run through ctest: its setup step makes the links";
  ASSERT_TRUE(attrs & FILE_ATTRIBUTE_REPARSE_POINT);
  onesetup::deleteTree(fixture("toplink"));
  onesetup::deleteTree(fixture("toplink") + "\\");
  expectOutsideIntact();
}

// A link inside the installation leads out of it: a path spelt through it
// is out of scope, whatever its spelling says.
TEST(UninstallerRemovalScope, PathThroughALinkInTheInstallationIsOutside) {
  const std::string install = fixture("scope/install");
  const DWORD attrs = GetFileAttributesA((install + "\\escape").c_str());
  ASSERT_NE(attrs, INVALID_FILE_ATTRIBUTES) << "run through ctest: its setup step makes the links";
  ASSERT_TRUE(attrs & FILE_ATTRIBUTE_REPARSE_POINT);

  const onesetup::RecordScope scope = onesetup::removalScope(install, {});
  EXPECT_TRUE(onesetup::inRemovalScope(scope, install + "\\escape"));  // removed as a link
  EXPECT_FALSE(onesetup::inRemovalScope(scope, install + "\\escape\\keep.txt"));

  struct Log final : onesetup::RemovalLog {
    void line(const std::string& text) override { lines.push_back(text); }
    std::vector<std::string> lines;
  } log;
  onesetup::removalPass({install + "\\escape\\keep.txt"}, {install + "\\escape\\deep"}, 0, scope, log);
  expectOutsideIntact();
  EXPECT_EQ(log.lines, (std::vector<std::string>{"-- " + install + "\\escape\\keep.txt", "  "}));
}

// Wine shows a Linux link to a file as a plain file, and deleting that
// deletes the target. A listed file that resolves elsewhere stays, logged
// with "-- ", and so does its target; so does one met in a deleted tree.
// (On Windows the link shows as a reparse point and goes itself.)
TEST(UninstallerRemovalPass, LinkToAFileOutsideIsNotFollowed) {
  const std::string install = fixture("scope/install");
  const DWORD attrs = GetFileAttributesA((install + "\\filelink.txt").c_str());
  ASSERT_NE(attrs, INVALID_FILE_ATTRIBUTES) << "run through ctest: its setup step makes the links";

  struct Log final : onesetup::RemovalLog {
    void line(const std::string& text) override { lines.push_back(text); }
    std::vector<std::string> lines;
  } log;
  const onesetup::RecordScope scope = onesetup::removalScope(install, {});
  {
    // Silent, neither the link nor a file outside is left to the restart,
    // which would delete the link's target, or the file, unasked.
    static std::vector<std::string> arranged;
    onesetup::RemovalContext silent;
    silent.deleteAtRestart = [](const std::string& path) {
      arranged.push_back(path);
      return true;
    };
    const std::string target = fixture("outside/target.txt");
    EXPECT_EQ(
        onesetup::removalPass({install + "\\filelink.txt", target}, {}, 1, scope, log, {300, 100, true}, silent).stayed,
        2);
    EXPECT_EQ(arranged, std::vector<std::string>{});
    EXPECT_EQ(log.lines, (std::vector<std::string>{"-- " + install + "\\filelink.txt", "-- " + target, "  "}));
    log.lines.clear();
  }
  EXPECT_EQ(onesetup::removalPass({install + "\\filelink.txt", install + "\\plain.txt"}, {}, 1, scope, log).stayed, 1);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"-- " + install + "\\filelink.txt", install + "\\plain.txt", "  "}));
  EXPECT_FALSE(exists(install + "\\plain.txt"));
  EXPECT_TRUE(exists(fixture("outside/target.txt")));

  onesetup::deleteTree(fixture("tree2"));
  EXPECT_TRUE(exists(fixture("outside/target.txt")));
}

}  // namespace
