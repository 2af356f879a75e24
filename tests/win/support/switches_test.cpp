// The switches of an unattended run, as the setup program and the
// uninstaller read them from their command line.
#include <gtest/gtest.h>

#include <string>

#include "win/run_log.h"

namespace onesetup {
namespace {

TEST(Switches, ParsedFromTheCommandLine) {
  struct Case {
    const char* text;
    bool silent, noGroup, purge, hasDir;
    const char* dir;
    const char* log;
    const char* unknown;
  };
  const Case cases[] = {
      {"", false, false, false, false, "", "", ""},
      {"/S", true, false, false, false, "", "", ""},
      {"/s /nogroup /Purge", true, true, true, false, "", "", ""},
      // /D= takes the rest of the line, blanks and all, and ends the switches.
      {"/S /D=C:\\Program Files\\App /NOGROUP", true, false, false, true, "C:\\Program Files\\App /NOGROUP", "", ""},
      {"/D=C:\\App   ", false, false, false, true, "C:\\App", "", ""},  // trailing blanks go
      {"/D=\"C:\\My App\"", false, false, false, true, "C:\\My App", "", ""},
      {"\"/D=C:\\My App\"", false, false, false, true, "C:\\My App", "", ""},  // the whole argument quoted
      {"/d=", false, false, false, true, "", "", ""},
      {"/LOG=C:\\run.log /S", true, false, false, false, "", "C:\\run.log", ""},
      {"\"/LOG=C:\\my logs\\run.log\"", false, false, false, false, "", "C:\\my logs\\run.log", ""},
      {"/LOG= /S", true, false, false, false, "", "", "/LOG="},         // no file: not a log switch
      {"/SILENT /S -S", true, false, false, false, "", "", "/SILENT"},  // the first unknown is kept
      {"\"\" /S", true, false, false, false, "", "", "\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Switches s = parseSwitches(c.text);
    EXPECT_EQ(s.silent, c.silent);
    EXPECT_EQ(s.noGroup, c.noGroup);
    EXPECT_EQ(s.purge, c.purge);
    EXPECT_EQ(s.hasDir, c.hasDir);
    EXPECT_EQ(s.dir, c.dir);
    EXPECT_EQ(s.log, c.log);
    EXPECT_EQ(s.unknown, c.unknown);
  }
}

// The scope switches, and the one a run started again with administrator
// rights carries, in any letter case and before "/D=" only.
TEST(Switches, ScopeSwitches) {
  const Switches s = parseSwitches("/allusers /CurrentUser /Elevated /S /D=C:\\App /ALLUSERS");
  EXPECT_TRUE(s.allUsers && s.currentUser && s.elevated && s.silent);
  EXPECT_EQ(s.dir, "C:\\App /ALLUSERS");
  EXPECT_EQ(s.unknown, "");
  const Switches none = parseSwitches("/ALLUSER /D=C:\\App");
  EXPECT_FALSE(none.allUsers || none.currentUser || none.elevated);
  EXPECT_EQ(none.unknown, "/ALLUSER");
}

}  // namespace
}  // namespace onesetup
