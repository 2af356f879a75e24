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

// The builder's texts are UTF-8; what is not UTF-8 was written in code page
// 1252 and is converted, but a lone surrogate stands for no character.
TEST(TextForm, TextsBecomeUtf8) {
  struct Case {
    const char* text;
    const char* want;  // nullptr: refused
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"\xE4\xB8\xAD \xF0\x9F\x98\x80", "\xE4\xB8\xAD \xF0\x9F\x98\x80"},  // 中 and one beyond the BMP stay
      {"caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},                        // no UTF-8: code page 1252's é, €
      {"\xE2\x80", "\xC3\xA2\xE2\x82\xAC"},                                // cut short: not UTF-8 either
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},  // an overlong "/" is no UTF-8, so never a separator
      {"a\xED\xA0\x80"
       "b",
       nullptr},                  // a high surrogate alone
      {"\xED\xB0\x80", nullptr},  // a low one
  };
  for (const Case& c : cases) {
    if (c.want) {
      EXPECT_EQ(toUtf8Text(c.text, "name"), c.want) << c.text;
    } else {
      EXPECT_THROW(toUtf8Text(c.text, "name"), CliError) << c.text;
    }
  }
}

}  // namespace
}  // namespace onesetup
