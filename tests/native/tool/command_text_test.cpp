// The tool's text conversions on their own: the signing command split into
// words, user paths made entry paths, UTF-8 made code page 1252.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool/project.h"
#include "tool/sign_command.h"

namespace onesetup {
namespace {

using Words = std::vector<std::string>;

TEST(SignCommand, SplitsLikeAShellWithoutOne) {
  struct Case {
    const char* command;
    Words words;  // empty: refused
  };
  const Case cases[] = {
      {"sign -in {in} -out {out}", {"sign", "-in", "{in}", "-out", "{out}"}},
      {"  sign\t\t-a  ", {"sign", "-a"}},
      {"\"C:\\Program Files\\s.exe\" x", {"C:\\Program Files\\s.exe", "x"}},  // a lone \ stays
      {"\"a\\\"b\" 'c\\\"d'", {"a\"b", "c\\\"d"}},                            // \" inside "...", nothing inside '...'
      {"\"a\\\\\"", {"a\\"}},
      {"pre\"mid dle\"'post'", {"premid dlepost"}},                       // quoted and plain parts make one word
      {"x \"\"", {"x", ""}},                                              // an empty quoted word is a word
      {"$(rm -rf x); `y` | z", {"$(rm", "-rf", "x);", "`y`", "|", "z"}},  // no shell meaning
      {"", {}},
      {"   ", {}},
      {"sign \"open", {}},
      {"sign 'open", {}},
  };
  for (const Case& c : cases) {
    Words words;
    std::string error;
    const bool ok = splitCommand(c.command, words, error);
    EXPECT_EQ(ok, !c.words.empty()) << c.command;
    if (ok) {
      EXPECT_EQ(words, c.words) << c.command;
    } else {
      EXPECT_FALSE(error.empty()) << c.command;
    }
  }
}

TEST(SignCommand, PathsStandInForEveryPlaceholder) {
  const Words words = {"s", "-in={in}", "{out}{out}", "{IN}"};
  EXPECT_EQ(substitutePaths(words, "/a b/u.exe", "/o.exe"), (Words{"s", "-in=/a b/u.exe", "/o.exe/o.exe", "{IN}"}));
  EXPECT_TRUE(writesSeparateOutput(words));
  EXPECT_FALSE(writesSeparateOutput({"s", "{in}", "{ out}"}));
}

TEST(EntryPath, UserPathsBecomeEntryPaths) {
  struct Case {
    const char* given;
    bool directory;
    const char* want;
  };
  const Case cases[] = {
      {"a/b.txt", false, "\\a\\b.txt"},
      {"\\a\\b.txt", false, "\\a\\b.txt"},
      {"./a/b", false, "\\a\\b"},
      {"././a", false, "\\a"},
      {"a/", true, "\\a\\"},
      {"/a//", true, "\\a\\"},
      {"old", true, "\\old\\"},
      {"a/./b", false, "\\a\\.\\b"},  // only a leading ./ goes
      {"../x", false, "\\..\\x"},     // left for the safety check, which refuses it
  };
  for (const Case& c : cases) EXPECT_EQ(toEntryPath(c.given, c.directory), c.want) << c.given;
}

TEST(CodePage, Utf8BecomesCodePage1252) {
  struct Case {
    const char* text;
    const char* want;  // nullptr: refused
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xE9"},                            // é
      {"\xE2\x82\xAC \xC5\xA0 \xC5\xB8", "\x80 \x8A \x9F"},  // €, Š, Ÿ from the 0x80 row
      {"\xC2\x81", "\x81"},                                  // an unassigned byte's C1 control maps back to it
      {"caf\xE9", "caf\xE9"},                                // no UTF-8: taken as code page 1252 already
      {"\xE2\x80", "\xE2\x80"},                              // cut short: not UTF-8 either
      {"\xE4\xB8\xAD", nullptr},                             // 中: no code page 1252 form
      {"\xF0\x9F\x98\x80", nullptr},                         // outside the BMP
  };
  for (const Case& c : cases) {
    if (c.want) {
      EXPECT_EQ(toCodePage1252(c.text, "name"), c.want) << c.text;
    } else {
      EXPECT_THROW(toCodePage1252(c.text, "name"), CliError) << c.text;
    }
  }
}

}  // namespace
}  // namespace onesetup
