// The layer's text rules: UTF-8 through UTF-16 and back without loss, names
// compared as the file system compares them (every script's letter case,
// nothing else), and a long path handed to the system in its literal form.
#include <gtest/gtest.h>

#include <string>

#include "tests/win/support/scratch.h"
#include "win/files.h"
#include "win/text.h"

namespace onesetup {
namespace {

TEST(Text, RoundTripsEveryPlaneAndMarksWhatIsNotUtf8) {
  const std::string texts[] = {"", "plain", "Prodüct 製品", "Ελληνικά Кириллица", "\xF0\x9F\x98\x80 outside the BMP"};
  for (const std::string& text : texts) EXPECT_EQ(narrow(wide(text)), text) << text;
  EXPECT_EQ(wide("\xF0\x9F\x98\x80").size(), 2u);  // a surrogate pair
  // A stray byte is no character: it must not vanish and join its neighbours
  // into another name.
  EXPECT_EQ(std::wstring(wide("a\xFF"
                              "b")
                             .c_str()),
            std::wstring(L"a\xFFFD"
                         L"b"));
}

TEST(Text, NamesCompareOrdinallyIgnoringCaseInEveryScript) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"C:\\Program Files\\App", "c:\\PROGRAM FILES\\app", true},
      {"Prodüct", "PRODÜCT", true},
      {"Ελληνικά", "ΕΛΛΗΝΙΚΆ", true},
      {"Кириллица", "КИРИЛЛИЦА", true},
      {"Łódź", "ŁÓDŹ", true},
      {"製品", "製品", true},
      // Ordinal: no folding of forms or accents, no locale's rules.
      {"Prodüct", "Product", false},
      {"strasse", "straße", false},
      {"e\xCC\x81", "\xC3\xA9", false},  // decomposed and composed é
      {"a", "ab", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sameName(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(nameKey(c.a) == nameKey(c.b), c.same) << c.a << " / " << c.b;
  }
}

// The owned UTF-16 text: joined without loss, ordered by code unit with a
// prefix first (the order of names on a system without the ordinal call).
TEST(Text, WideTextJoinsAndOrders) {
  const WideText joined = L"\\??\\" + wide("C:\\Dïr");
  EXPECT_EQ(std::wstring(joined.c_str()), L"\\??\\C:\\D\u00EFr");
  EXPECT_EQ(joined.size(), 10u);
  const struct {
    const char* a;
    const char* b;
    int order;
  } cases[] = {{"", "", 0}, {"", "a", -1}, {"ab", "a", 1}, {"a", "b", -1}, {"\xEF\xBF\xBF", "a", 1}, {"Dïr", "Dïr", 0}};
  for (const auto& c : cases) EXPECT_EQ(wide(c.a).compare(wide(c.b)), c.order) << c.a << " / " << c.b;
}

// Paths from MAX_PATH on reach the system in their literal form, a share's
// with the UNC prefix in place of its first backslash; shorter ones as they are.
TEST(Files, LongPathsTakeTheLiteralForm) {
  const std::string tail(300, 'x');
  const struct {
    std::string path;
    std::string system;
  } cases[] = {
      {"C:\\short", "C:\\short"},
      {"C:\\" + tail, "\\\\?\\C:\\" + tail},
      {"\\\\server\\share\\" + tail, "\\\\?\\UNC\\server\\share\\" + tail},
      {"\\\\?\\C:\\" + tail, "\\\\?\\C:\\" + tail},
  };
  for (const auto& c : cases) EXPECT_EQ(narrow(systemPath(c.path)), c.system) << c.path.substr(0, 20);
}

// A file deeper than MAX_PATH inside a folder: made, found, read and
// removed through the layer.
TEST(Files, PathsLongerThanMaxPathWork) {
  test::ScratchDir scratch("long paths");
  std::string path = scratch.path() + "Dïr";
  std::string deep = path;
  for (int i = 0; i < 6; ++i) deep += "\\" + std::string(50, static_cast<char>('a' + i));
  ASSERT_GT(deep.size(), 300u);
  std::string level = path;
  ASSERT_TRUE(createDirectory(level.c_str())) << level;
  for (size_t at = path.size() + 1; at <= deep.size(); ++at) {
    if (at != deep.size() && deep[at] != '\\') continue;
    level = deep.substr(0, at);
    ASSERT_TRUE(createDirectory(level.c_str())) << level.size();
  }
  const std::string file = deep + "\\файл.txt";
  {
    ScopedHandle out(createFile(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    ASSERT_TRUE(out.valid());
  }
  EXPECT_EQ(probeFileSize(file), 0);
  EXPECT_NE(fileAttributes(file.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(moveFile(file.c_str(), (file + ".moved").c_str(), 0));
  EXPECT_TRUE(deleteFile((file + ".moved").c_str()));
  for (std::string d = deep; d.size() > path.size(); d = d.substr(0, d.rfind('\\')))
    EXPECT_TRUE(removeDirectory(d.c_str())) << d.size();
  EXPECT_TRUE(removeDirectory(path.c_str()));
}

}  // namespace
}  // namespace onesetup
