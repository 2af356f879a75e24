// Where a record's paths lie: the spelling tricks that must not carry a path
// out of the installation, and the ordinary spellings that must stay in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/record_scope.h"

namespace onesetup {
namespace {

using Strings = std::vector<std::string>;

// Lead bytes of code page 932, where the second byte of "\x95\x5c" is a
// backslash that separates nothing.
bool leadByte932(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

std::string canonicalText(const std::string& path, LeadByteTest lead = nullptr) {
  CanonicalPath canonical;
  if (!canonicalPath(path, lead, canonical)) return "(none)";
  return pathText(canonical, canonical.names.size());
}

TEST(RecordScopeCanonical, Spellings) {
  struct Case {
    const char* path;
    const char* canonical;
  };
  const Case cases[] = {
      {"C:\\Games\\Example", "C:\\GAMES\\EXAMPLE"},
      {"c:/games//example\\", "C:\\GAMES\\EXAMPLE"},
      {"C:\\Games\\.\\Example\\data\\..", "C:\\GAMES\\EXAMPLE"},
      {"C:\\Inst\\..\\Victim", "C:\\VICTIM"},
      {"C:\\", "C:\\"},
      {"C:\\x\\..", "C:\\"},
      {"\\\\Server\\Share\\a\\..\\b", "\\\\SERVER\\SHARE\\B"},
      {"C:\\Spiele\\\xC4pfel", "C:\\SPIELE\\\xC4PFEL"},  // only ASCII letters fold
      {"C:\\a b\\ c", "C:\\A B\\ C"},                    // inner and leading blanks are names
      // Not absolute, or read by Windows as something else.
      {"", "(none)"},
      {"Games\\Example", "(none)"},
      {"C:Games", "(none)"},
      {"C:", "(none)"},
      {"\\Games", "(none)"},
      {"\\??\\C:\\Games", "(none)"},
      {"\\\\?\\C:\\Games", "(none)"},
      {"\\\\.\\C:\\Games", "(none)"},
      {"\\\\Server", "(none)"},
      {"\\\\\\Server\\Share", "(none)"},
      {"\\\\Server\\\\Share", "(none)"},
      {"\\\\Server\\..\\x", "(none)"},
      {"C:\\..\\Windows", "(none)"},
      {"C:\\a\\..\\..\\Windows", "(none)"},
      {"C:\\Inst\\x.\\y", "(none)"},
      {"C:\\Inst\\...\\y", "(none)"},
      {"C:\\Inst\\.. \\y", "(none)"},
      {"C:\\Inst\\x ", "(none)"},
      {"C:\\Inst\\x:stream", "(none)"},
      {"C:\\Inst\\*", "(none)"},
      {"C:\\Inst\\a\tb", "(none)"},
      {"C:\\Inst\\a|b", "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(canonicalText(c.path), c.canonical);
  }
  EXPECT_EQ(canonicalText(std::string("C:\\Inst\\a\0b", 11)), "(none)");
}

TEST(RecordScopeCanonical, TwoByteCharacters) {
  // "\x95\x5c" is one character: its backslash neither ends a name nor is
  // folded, and the ".." after it removes the whole name.
  EXPECT_EQ(canonicalText("C:\\a\x95\\b\\c", leadByte932), "C:\\A\x95\\B\\C");
  EXPECT_EQ(canonicalText("C:\\a\x95\\b\\..\\c", leadByte932), "C:\\C");
  // Letters inside a two-byte character are bytes, not letters.
  EXPECT_EQ(canonicalText("C:\\\x95\x61", leadByte932), "C:\\\x95\x61");
  // A lead byte at the very end opens a character that never comes.
  EXPECT_EQ(canonicalText("C:\\a\x95", leadByte932), "(none)");
  // Without the code page the same bytes split differently.
  EXPECT_EQ(canonicalText("C:\\a\x95\\b\\..\\c"), "C:\\A\x95\\C");
}

TEST(RecordScope, InsideTheInstallationOrBelowAProgramsFolder) {
  const RecordScope scope(
      "C:\\Games\\Example\\",
      {"C:\\Users\\Ann\\Start Menu\\Programs\\", "C:\\ProgramData\\Start Menu\\Programs", "relative\\ignored"},
      nullptr);
  struct Case {
    const char* path;
    bool inside;
    Strings between;
  };
  const Case cases[] = {
      {"C:\\Games\\Example", true, {}},
      {"c:\\games\\example\\Uninstall.exe", true, {}},
      {"C:\\Games\\Example\\data\\maps\\first.map",
       true,
       {"C:\\GAMES\\EXAMPLE\\DATA", "C:\\GAMES\\EXAMPLE\\DATA\\MAPS"}},
      {"C:\\Games\\Example\\data\\..\\x", true, {}},
      {"C:\\Users\\Ann\\Start Menu\\Programs\\Example\\Game.lnk",
       true,
       {"C:\\USERS\\ANN\\START MENU\\PROGRAMS\\EXAMPLE"}},
      {"C:\\ProgramData\\Start Menu\\Programs\\Example", true, {}},
      // The parent levels that create path made, and other places.
      {"C:\\Games", false, {}},
      {"C:\\", false, {}},
      {"C:\\Games\\Example2\\x", false, {}},
      {"C:\\Games\\Exampl", false, {}},
      {"C:\\Games\\Example\\..\\Victim", false, {}},
      {"C:\\Games\\Example\\..\\Example\\..\\Victim\\important.txt", false, {}},
      {"D:\\Games\\Example\\x", false, {}},
      {"\\\\Host\\C$\\Games\\Example\\x", false, {}},
      {"Games\\Example\\x", false, {}},
      {"C:\\Games\\Example\\x:stream", false, {}},
      // A Programs folder itself is no program group.
      {"C:\\Users\\Ann\\Start Menu\\Programs", false, {}},
      {"C:\\ProgramData\\Start Menu\\Programs\\..", false, {}},
      {"C:\\Users\\Ann\\Start Menu\\Programs\\..\\Startup\\x.lnk", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Strings between = {"stale"};
    EXPECT_EQ(scope.contains(c.path, &between), c.inside);
    if (c.inside) {
      EXPECT_EQ(between, c.between);
    }
  }
}

TEST(RecordScope, WithoutAnInstallationDirectoryOnlyProgramGroupsAreInside) {
  const RecordScope scope("", {"C:\\Programs"}, nullptr);
  EXPECT_FALSE(scope.contains("C:\\Games\\Example\\x"));
  EXPECT_TRUE(scope.contains("C:\\Programs\\Group\\x.lnk"));
  const RecordScope rooted("C:\\", {}, nullptr);
  EXPECT_TRUE(rooted.contains("C:\\anything"));
  EXPECT_FALSE(rooted.contains("D:\\anything"));
}

// On a desktop only the shortcut files right in it are an installation's,
// and they count with the program groups (a later installation owns them).
TEST(RecordScope, DesktopShortcutFilesOnly) {
  const RecordScope scope("C:\\Games\\Example", {"C:\\Programs"}, nullptr,
                          {"C:\\Users\\Ann\\Desktop\\", "C:\\Public\\Desktop"});
  const struct {
    const char* path;
    bool inside;
  } cases[] = {
      {"C:\\Users\\Ann\\Desktop\\Example.lnk", true},
      {"c:\\public\\desktop\\Example Game.LNK", true},
      {"C:\\Users\\Ann\\Desktop", false},
      {"C:\\Users\\Ann\\Desktop\\.lnk", true},
      {"C:\\Users\\Ann\\Desktop\\report.docx", false},
      {"C:\\Users\\Ann\\Desktop\\Folder\\x.lnk", false},
      {"C:\\Users\\Ann\\Desktop\\x.lnk.txt", false},
      {"C:\\Users\\Ann\\Desktop\\..\\Documents\\x.lnk", false},
      {"C:\\Users\\Ann\\x.lnk", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<std::string> between = {"stale"};
    EXPECT_EQ(scope.contains(c.path, &between), c.inside);
    EXPECT_EQ(scope.inProgramGroup(c.path), c.inside);
    if (c.inside) {
      EXPECT_TRUE(between.empty());
    }
  }
  EXPECT_FALSE(RecordScope("C:\\Games\\Example", {}, nullptr).contains("C:\\Users\\Ann\\Desktop\\Example.lnk"));
}

// Outside the installation, only the levels above it may go (when empty):
// an edited record must not reach any other empty folder on the machine.
TEST(RecordScope, LevelsAboveTheInstallation) {
  const RecordScope scope("C:\\Games\\Example", {"C:\\Programs"}, nullptr);
  struct Case {
    const char* path;
    bool above;
  };
  const Case cases[] = {
      {"C:\\Games", true},
      {"c:\\games\\", true},
      {"C:\\Games\\Example\\..\\..\\Games", true},
      {"C:\\", false},  // the root is nobody's level
      {"C:\\Games\\Example", false},
      {"C:\\Games\\Example\\data", false},
      {"C:\\victim_e", false},
      {"C:\\Games\\Other", false},
      {"C:\\Gam", false},
      {"D:\\Games", false},
      {"C:\\Programs", false},
      {"Games", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(scope.isAboveInstallDir(c.path), c.above);
  }
  EXPECT_FALSE(RecordScope("", {}, nullptr).isAboveInstallDir("C:\\Games"));
}

TEST(RecordScope, SamePath) {
  EXPECT_TRUE(RecordScope::samePath("C:\\Old\\", "c:/old", nullptr));
  EXPECT_TRUE(RecordScope::samePath("C:\\New\\x\\..", "C:\\NEW", nullptr));
  EXPECT_FALSE(RecordScope::samePath("C:\\Old", "C:\\New", nullptr));
  EXPECT_FALSE(RecordScope::samePath("C:\\Old", "D:\\Old", nullptr));
  EXPECT_FALSE(RecordScope::samePath("", "", nullptr));
  EXPECT_FALSE(RecordScope::samePath("Old", "Old", nullptr));
}

TEST(RecordScope, TwoByteNamesDoNotLeaveTheInstallation) {
  // To Windows in code page 932, "a\x95\\b" is one name, so "..\..\"
  // after it climbs out of the installation; read byte by byte it would
  // climb only to the installation.
  const std::string escape = "C:\\Inst\\a\x95\\b\\..\\..\\Victim\\x.txt";
  EXPECT_FALSE(RecordScope("C:\\Inst", {}, leadByte932).contains(escape));
  EXPECT_TRUE(RecordScope("C:\\Inst", {}, leadByte932).contains("C:\\Inst\\a\x95\\b\\x.txt"));
}

}  // namespace
}  // namespace onesetup
