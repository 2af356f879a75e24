// The code page 1252 table: every byte has one UTF-16 unit and back, and
// the letter-case rule is the one Windows applies to file names.
#include <gtest/gtest.h>

#include <string>

#include "format/code_page.h"

namespace onesetup {
namespace {

TEST(CodePage1252, EveryByteRoundTrips) {
  for (int b = 0; b < 256; ++b) {
    uint8_t back = 0;
    ASSERT_TRUE(cp1252FromUnit(cp1252ToUnit(uint8_t(b)), back)) << b;
    EXPECT_EQ(back, b);
  }
  uint8_t out;
  EXPECT_FALSE(cp1252FromUnit(0x0100, out));  // Ā
  EXPECT_FALSE(cp1252FromUnit(0x20AD, out));  // next to €
  EXPECT_EQ(fromCodePage1252("\x80\xE9"), "\xE2\x82\xAC\xC3\xA9");
}

TEST(CodePage1252, FoldsCaseAsWindowsComparesNames) {
  EXPECT_EQ(foldCase1252("abc\xE9\x9A\x9E\x9C\xFF"), "ABC\xC9\x8A\x8E\x8C\x9F");  // é š ž œ ÿ
  EXPECT_EQ(foldCase1252("\xDF\xB5\xF7"), "\xDF\xB5\xF7");  // ß µ ÷ have no capital in the code page
  for (const uint8_t c : {0x00, 0x1F, 0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D}) EXPECT_TRUE(isControl1252(c)) << int(c);
  for (const uint8_t c : {0x20, 0x80, 0x9F, 0xA0, 0xFF}) EXPECT_FALSE(isControl1252(c)) << int(c);
}

}  // namespace
}  // namespace onesetup
