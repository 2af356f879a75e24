// Install descriptor: next word / next line at the limit, line-end variants,
// cut-short descriptors, and the limits and paths that are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "format/descriptor.h"

namespace onesetup {
namespace {

// Packs `v` as four bytes, lowest byte first, the way the descriptor stores its words; word(22),
// for example, gives the bytes 16 00 00 00.
std::string word(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = char(v >> (8 * i));
  return s;
}

// The 24 bytes that follow an entry's path line, in the order the parser reads them: flags, date,
// size, data offset, data end, attributes. The checks below confirm this order. words(0x20, 1, 2,
// 3, 4, 5) reads back as attributes 5, and in another entry the second word comes back as the
// date.
std::string words(uint32_t flags, uint32_t date, uint32_t size, uint32_t offset, uint32_t end, uint32_t attributes) {
  return word(flags) + word(date) + word(size) + word(offset) + word(end) + word(attributes);
}

// Copies the test bytes into a buffer of exactly their size. A std::string keeps a NUL after its
// last byte, so a parser that read one byte too far would go unnoticed there but not here.
DescriptorError parse(const std::string& bytes, Descriptor& out) {
  std::vector<uint8_t> exact(bytes.begin(), bytes.end());  // exactly sized, for ASan
  return parseDescriptor(exact.data(), exact.size(), out);
}

// A descriptor written by serializeDescriptor must read back field for field. The one shortcut
// flag sets shortcutWanted.
TEST(Descriptor, RoundTripThroughTheWriter) {
  Descriptor in;
  in.info = "Welcome.\r\nSecond line.";
  in.product = "Example Game";
  in.entries = {
      {"\\data\\", kFlagDirectory, 1000, 0, 0, 0, kDirAttributes},
      {"\\data\\level1.dat", kFlagFileMark | kFlagOnlyIfAbsent, 2000, 5, 100, 150, kFileAttributes},
      {"\\example.exe", kFlagFileMark | kFlagShortcut, 3000, 9, 151, 200, kFileAttributes},
      {"\\empty.txt", kFlagFileMark | kFlagAsIs, 4000, 0, 201, 200, kFileAttributes},  // empty record
  };
  const std::vector<uint8_t> bytes = serializeDescriptor(in);
  // The writer's layout: the info length word, the info text with no line end, the product line,
  // then each entry's path line followed by its words. 22 is the length of "Welcome.\r\nSecond
  // line." (8 + 2 + 12).
  const std::string expectedStart = word(22) + in.info + "Example Game\r\n\\data\\\r\n" + word(kFlagDirectory);
  ASSERT_GE(bytes.size(), expectedStart.size());
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + expectedStart.size()), expectedStart);

  Descriptor out;
  ASSERT_EQ(parseDescriptor(bytes.data(), bytes.size(), out), DescriptorError::kNone);
  EXPECT_EQ(out.info, in.info);
  EXPECT_EQ(out.product, in.product);
  // Only the third entry carries kFlagShortcut; the parser derives shortcutWanted from the
  // entries' flags.
  EXPECT_TRUE(out.shortcutWanted);
  ASSERT_EQ(out.entries.size(), in.entries.size());
  for (size_t i = 0; i < in.entries.size(); ++i) {
    SCOPED_TRACE(in.entries[i].path);
    const Entry& a = in.entries[i];
    const Entry& b = out.entries[i];
    EXPECT_EQ(b.path, a.path);
    EXPECT_EQ(b.flags, a.flags);
    EXPECT_EQ(b.date, a.date);
    EXPECT_EQ(b.size, a.size);
    EXPECT_EQ(b.dataOffset, a.dataOffset);
    EXPECT_EQ(b.dataEnd, a.dataEnd);
    EXPECT_EQ(b.attributes, a.attributes);
  }

  // Clearing the flag on the only entry that has it must turn shortcutWanted off. Because `out` is
  // reused, this also shows that the parser resets the field rather than keeping the earlier true.
  in.entries[2].flags = kFlagFileMark;
  const std::vector<uint8_t> noShortcut = serializeDescriptor(in);
  ASSERT_EQ(parseDescriptor(noShortcut.data(), noShortcut.size(), out), DescriptorError::kNone);
  EXPECT_FALSE(out.shortcutWanted);
}

// Shortcut names follow their entry's words (after a solid entry's CRC),
// the group's name is an entry of its own, last, that the reader takes out;
// without either the bytes are as they always were.
TEST(Descriptor, ShortcutNamesAndTheGroup) {
  Descriptor in;
  in.product = "P";
  in.group = "Games";
  // With kFlagShortcutNames, two lines follow the entry's words: the shortcut name, then the
  // desktop name. Here the first line is left empty.
  Entry named{"\\a.exe", kFlagFileMark | kFlagShortcut | kFlagDesktopShortcut | kFlagShortcutNames, 1, 2, 3, 4, 5};
  named.desktopName = "Desk";
  in.entries = {named, {"\\b.txt", kFlagFileMark | kFlagDesktopShortcut, 1, 2, 3, 4, 5}};
  const std::vector<uint8_t> bytes = serializeDescriptor(in);
  // The second entry has a desktop flag but no names flag, so no name lines follow it. The group
  // is written last as the path line "\Games" with the kFlagGroupName words, all other words zero.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), word(0) + "P\r\n\\a.exe\r\n" + words(named.flags, 1, 2, 3, 4, 5) +
                                                         "\r\nDesk\r\n\\b.txt\r\n" +
                                                         words(kFlagFileMark | kFlagDesktopShortcut, 1, 2, 3, 4, 5) +
                                                         "\\Games\r\n" + words(kFlagGroupName, 0, 0, 0, 0, 0));
  Descriptor out;
  ASSERT_EQ(parseDescriptor(bytes.data(), bytes.size(), out), DescriptorError::kNone);
  EXPECT_EQ(out.group, "Games");
  // The group entry is removed from the list, so only the two real entries remain.
  ASSERT_EQ(out.entries.size(), 2u);
  EXPECT_EQ(out.entries[0].shortcutName, "");
  EXPECT_EQ(out.entries[0].desktopName, "Desk");
  EXPECT_TRUE(out.shortcutWanted);  // a desktop shortcut alone asks for the box too

  // No info text: the length word is 0 and the product line follows at once.
  const std::string head = word(0) + "P\r\n";
  const struct {
    const char* name;
    std::string bytes;
  } bad[] = {
      {"name with a separator", head + "\\a\r\n" + words(kFlagShortcutNames, 0, 0, 0, 0, 0) + "x\\y\r\n\r\n"},
      {"desktop name of a device", head + "\\a\r\n" + words(kFlagShortcutNames, 0, 0, 0, 0, 0) + "\r\nNUL\r\n"},
      {"name with a reserved character", head + "\\a\r\n" + words(kFlagShortcutNames, 0, 0, 0, 0, 0) + "a*\r\n"},
      {"group in a folder", head + "\\G\\H\r\n" + words(kFlagGroupName, 0, 0, 0, 0, 0)},
      {"group of a folder's form", head + "\\G\\\r\n" + words(kFlagGroupName, 0, 0, 0, 0, 0)},
  };
  // Every bad name, and either bad group form, is refused as an unsafe path, like a bad entry
  // path.
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseDescriptor(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), out),
              DescriptorError::kUnsafePath);
  }
}

// The run box's text follows its entry's words and shortcut names; an
// empty line is the default text. A setup program before the flag reads
// the line as an entry path, which is not one.
TEST(Descriptor, RunLine) {
  Descriptor in;
  in.product = "P";
  // The lines after the words come in this order: shortcut name, desktop name, run text.
  Entry viewer{"\\v.exe", kFlagFileMark | kFlagShortcutNames | kFlagRun, 1, 2, 3, 4, 5};
  viewer.shortcutName = "View";
  viewer.runText = "Start the viewer";
  in.entries = {viewer, {"\\w.exe", kFlagFileMark | kFlagRun, 1, 2, 3, 4, 5}};
  const std::vector<uint8_t> bytes = serializeDescriptor(in);
  // The first entry writes "View", an empty desktop name, then the run text. The second has only
  // kFlagRun, so a single empty line follows its words; it reads back as an empty runText, which
  // stands for the default text.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), word(0) + "P\r\n\\v.exe\r\n" + words(viewer.flags, 1, 2, 3, 4, 5) +
                                                         "View\r\n\r\nStart the viewer\r\n" + "\\w.exe\r\n" +
                                                         words(kFlagFileMark | kFlagRun, 1, 2, 3, 4, 5) + "\r\n");
  Descriptor out;
  ASSERT_EQ(parseDescriptor(bytes.data(), bytes.size(), out), DescriptorError::kNone);
  ASSERT_EQ(out.entries.size(), 2u);
  EXPECT_EQ(out.entries[0].shortcutName, "View");
  EXPECT_EQ(out.entries[0].runText, "Start the viewer");
  EXPECT_EQ(out.entries[1].runText, "");

  // The same bytes without the flag: the text line is a path that is none.
  std::string old(bytes.begin(), bytes.end());
  // The first four bytes of the words are the flags word. rfind finds the last entry's flags,
  // which differ from the first entry's, and they are replaced by kFlagFileMark alone.
  const std::string flags = words(kFlagFileMark | kFlagRun, 1, 2, 3, 4, 5).substr(0, 4);
  old.replace(old.rfind(flags), 4, words(kFlagFileMark, 0, 0, 0, 0, 0).substr(0, 4));
  // Without kFlagRun, the trailing empty line is read as the next entry's path. An empty path line
  // is refused, as the Limits test also shows.
  EXPECT_EQ(parseDescriptor(reinterpret_cast<const uint8_t*>(old.data()), old.size(), out),
            DescriptorError::kUnsafePath);
}

TEST(Descriptor, LineEnds) {
  const struct {
    const char* name;
    std::string end;
  } cases[] = {{"CR LF", "\r\n"}, {"LF", "\n"}, {"CR", "\r"}, {"LF CR", "\n\r"}, {"NUL", std::string(1, '\0')}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& end = c.end;
    // Info length 2 holds "hi". The first entry is a file with attributes 5. The second is a
    // folder, marked by its trailing backslash and flags 0x10, with date 6.
    const std::string bytes = word(2) + "hi" + "Product" + end + "\\a.txt" + end + words(0x20, 1, 2, 3, 4, 5) +
                              "\\b\\" + end + words(0x10, 6, 0, 0, 0, 7);
    Descriptor d;
    ASSERT_EQ(parse(bytes, d), DescriptorError::kNone);
    EXPECT_EQ(d.product, "Product");
    ASSERT_EQ(d.entries.size(), 2u);
    EXPECT_EQ(d.entries[0].path, "\\a.txt");
    EXPECT_EQ(d.entries[0].attributes, 5u);
    EXPECT_EQ(d.entries[1].path, "\\b\\");
    EXPECT_EQ(d.entries[1].date, 6u);
  }
}

// Descriptors that stop early still parse. A line may end at the end of the bytes, and words that
// are missing read as 0.
TEST(Descriptor, ShortAndCutDescriptors) {
  const struct {
    const char* name;
    std::string bytes;
    std::string info;
    std::string product;
    std::vector<Entry> entries;
  } cases[] = {
      {"no entries", word(0) + "P\r\n", "", "P", {}},
      {"product line ends at the limit", word(1) + "iP", "i", "P", {}},
      {"info length 0",
       word(0) + "P\r\n\\x" + "\r\n" + words(0x20, 1, 2, 3, 4, 5),
       "",
       "P",
       {{"\\x", 0x20, 1, 2, 3, 4, 5}}},
      {"fewer than 4 bytes: no info, the bytes are the product", "AB", "", "AB", {}},
      {"last entry followed by 8 bytes",
       word(0) + "P\r\n\\x\r\n" + word(0x20) + word(77),
       "",
       "P",
       {{"\\x", 0x20, 77, 0, 0, 0, 0}}},
      {"last entry without words", word(0) + "P\r\n\\x\r\n", "", "P", {{"\\x", 0, 0, 0, 0, 0, 0}}},
      {"last entry without a line end", word(0) + "P\r\n\\x", "", "P", {{"\\x", 0, 0, 0, 0, 0, 0}}},
      // A missing word leaves the cursor, so stray bytes start one more entry.
      {"3 stray bytes after the last word",
       word(0) + "P\r\n\\x\r\n" + word(0x20) + "\\yz",
       "",
       "P",
       {{"\\x", 0x20, 0, 0, 0, 0, 0}, {"\\yz", 0, 0, 0, 0, 0, 0}}},
  };
  // In every case here the parse succeeds, and the entries match field for field, including words
  // filled with zero.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Descriptor d;
    ASSERT_EQ(parse(c.bytes, d), DescriptorError::kNone);
    EXPECT_EQ(d.info, c.info);
    EXPECT_EQ(d.product, c.product);
    ASSERT_EQ(d.entries.size(), c.entries.size());
    for (size_t i = 0; i < c.entries.size(); ++i) {
      EXPECT_EQ(d.entries[i].path, c.entries[i].path);
      EXPECT_EQ(d.entries[i].flags, c.entries[i].flags);
      EXPECT_EQ(d.entries[i].date, c.entries[i].date);
      EXPECT_EQ(d.entries[i].size, c.entries[i].size);
      EXPECT_EQ(d.entries[i].dataOffset, c.entries[i].dataOffset);
      EXPECT_EQ(d.entries[i].dataEnd, c.entries[i].dataEnd);
      EXPECT_EQ(d.entries[i].attributes, c.entries[i].attributes);
    }
  }
}

TEST(Descriptor, Limits) {
  const std::string head = word(0) + "P\r\n";
  // Data offset 100 and data end 199 give a 100-byte record. The data end is the last byte itself,
  // as the cases below show: an end one below the offset means an empty record, and an equal end
  // means one byte.
  const std::string entry = words(0x20, 0, 0, 100, 199, 0x2020);
  const struct {
    const char* name;
    std::string bytes;
    DescriptorError result;
  } cases[] = {
      {"info length beyond the bytes that follow", word(4) + "abc", DescriptorError::kInfoTooLong},
      {"info length exactly the bytes that follow", word(3) + "abcP", DescriptorError::kNone},
      {"info length 64,000", word(64000) + std::string(64000, 'i') + "P\r\n", DescriptorError::kInfoTooLong},
      {"info length 63,999", word(63999) + std::string(63999, 'i') + "P\r\n", DescriptorError::kNone},
      {"info length with the top bit set", word(0x80000004u) + "abcd", DescriptorError::kInfoTooLong},
      {"product line of 64,000 bytes", word(0) + std::string(64000, 'p'), DescriptorError::kLineTooLong},
      {"product line of 63,999 bytes", word(0) + std::string(63999, 'p') + "\r\n", DescriptorError::kBadProductName},
      {"product name of 200 bytes", word(0) + std::string(200, 'p') + "\r\n", DescriptorError::kNone},
      {"product name of 201 bytes", word(0) + std::string(201, 'p') + "\r\n", DescriptorError::kBadProductName},
      {"empty descriptor", "", DescriptorError::kBadProductName},
      {"empty product line", word(0) + "\r\n\\f\r\n" + entry, DescriptorError::kBadProductName},
      {"product name that is a subkey path", word(0) + "..\\..\r\n", DescriptorError::kBadProductName},
      {"path line of 64,000 bytes", head + "\\" + std::string(63999, 'f') + "\r\n" + entry,
       DescriptorError::kLineTooLong},
      {"path line of 63,999 bytes", head + "\\" + std::string(63998, 'f') + "\r\n" + entry, DescriptorError::kNone},
      {"data end below data offset", head + "\\f\r\n" + words(0x20, 0, 0, 100, 98, 0), DescriptorError::kBadDataRange},
      {"data end far below data offset", head + "\\f\r\n" + words(0x21, 0, 0, 0xFFFFFFFFu, 0, 0),
       DescriptorError::kBadDataRange},
      {"empty record: data end one below data offset", head + "\\f\r\n" + words(0x21, 0, 0, 100, 99, 0),
       DescriptorError::kNone},
      {"one-byte record", head + "\\f\r\n" + words(0x21, 0, 1, 100, 100, 0), DescriptorError::kNone},
      {"no data: both 0", head + "\\d\\\r\n" + words(0x10, 0, 0, 0, 0, 0x2010), DescriptorError::kNone},
      {"unsafe path", head + "\\..\\f\r\n" + entry, DescriptorError::kUnsafePath},
      {"unsafe path on a remove entry", head + "\\a\\..\\..\\\r\n" + words(0x58, 0, 0, 0, 0, 0),
       DescriptorError::kUnsafePath},
      {"empty path line", head + "\r\n" + entry, DescriptorError::kUnsafePath},
      {"stray bytes that are no path", head + "\\x\r\n" + word(0x20) + "ab", DescriptorError::kUnsafePath},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Descriptor d;
    EXPECT_EQ(parse(c.bytes, d), c.result);
  }
}

// The product name is a folder name and the last component of a registry
// key: one plain name, nothing that reaches another folder or key.
TEST(Descriptor, PlainProductNames) {
  const struct {
    std::string name;
    bool plain;
  } cases[] = {
      {"P", true},
      {"Example Game", true},
      {"Caf\xE9 & Co. (v2)", true},
      {"a.b", true},
      {".hidden", true},
      {"a  b", true},
      {std::string(200, 'x'), true},
      {"", false},
      {std::string(201, 'x'), false},
      {".", false},
      {"..", false},
      {"Tool.", false},
      {" Tool", false},
      {"Tool ", false},
      {"\tTool", false},
      {"Tool\t", false},
      {"a\nb", false},
      {std::string("a\0b", 3), false},
      {"a\x1F", false},
      {"a\x7F", false},
      {"\\", false},
      {"Software\\Other", false},
      {"a/b", false},
      {"C:", false},
      {"a*", false},
      {"a?", false},
      {"\"a\"", false},
      {"<a>", false},
      {"a|b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isPlainProductName(c.name), c.plain) << c.name;
  }
}

// A safe path starts with exactly one backslash, and a trailing backslash marks a folder. Every
// component must be non-empty and must not be only dots or end in a dot or space. Drive letters,
// colons and server prefixes are refused.
TEST(Descriptor, SafeEntryPaths) {
  const struct {
    const char* path;
    bool safe;
  } cases[] = {
      {"\\a", true},
      {"\\data\\maps\\first.map", true},
      {"\\data\\maps\\", true},
      {"\\..a\\b..c\\.c", true},
      {"\\CONFIG\\console.txt\\nul2\\COM10\\LPTX\\aux_", true},  // near device names
      {"\\caf\xE9 \xB9", true},
      {"\\a b\\c", true},
      {"\\a/b", true},
      {"", false},
      {"\\", false},
      {"a\\b", false},
      {"/a", false},
      {"C:\\Windows\\x", false},
      {"\\C:x", false},
      {"\\a\\b:stream", false},
      {"\\\\server\\share\\x", false},
      {"\\\\?\\C:\\x", false},
      {"\\/server/share", false},
      {"\\.", false},
      {"\\..", false},
      {"\\..\\x", false},
      {"\\a\\..\\..\\x", false},
      {"\\a\\.\\b", false},
      {"\\a/../b", false},
      {"\\a\\..", false},
      {"\\a\\..\\", false},
      {"\\...\\x", false},
      {"\\.. \\x", false},
      {"\\ \\x", false},
      {"\\a\\\\b", false},
      {"\\a\\\\", false},
      // Devices, in any folder and with any extension; the platform would
      // open the device instead of creating a file.
      {"\\CON", false},
      {"\\nul.txt", false},
      {"\\aux\\x", false},
      {"\\a\\Prn\\", false},
      {"\\com1.log", false},
      {"\\LPT9", false},
      {"\\x\\com\xB9", false},
      {"\\LPT\xC2\xB2.txt", false},  // the same superscript digits in UTF-8
      {"\\com\xC2\xB3", false},
      {"\\com\xC2\xB4", true},  // an acute accent is no digit
      {"\\\xE6\x97\xA5\xE6\x9C\xAC\\\xC5\x81ukasz.txt", true},
      {"\\NUL .txt", false},
      {"\\conout$", false},
      // Names the platform cannot create as given.
      {"\\a\x01"
       "b",
       false},
      {"\\a\\b\x1F", false},
      {"\\tab\there", false},
      {"\\a.\\b", false},
      {"\\a\\b.", false},
      {"\\a \\b", false},
      {"\\a\\b \\", false},
      {"\\a?", false},
      {"\\a*b", false},
      {"\\a<b>", false},
      {"\\a|b", false},
      {"\\\"a\"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isSafeEntryPath(c.path), c.safe) << c.path;
  }
}

// A marked descriptor: the mark comes off the info text and sets utf8, and
// every text must then be well-formed UTF-8; an unmarked one keeps taking
// any byte above 0x7F as a letter of the ANSI code page.
TEST(Descriptor, Utf8Mark) {
  // A marked descriptor's info length counts the four-byte mark: 4 + the 6 bytes of the two
  // characters gives word(10).
  Descriptor in;
  in.utf8 = true;
  in.info = "\xE6\x97\xA5\xE6\x9C\xAC";  // 日本
  in.product =
      "\xC5\x81\xC3\xB3"
      "d\xC5\xBA";  // Łódź
  in.entries = {{"\\\xE3\x83\x95\\", kFlagDirectory, 0, 0, 0, 0, kDirAttributes}};
  const std::vector<uint8_t> bytes = serializeDescriptor(in);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), word(10) + std::string("\xEF\xBB\xBF\0", 4));
  Descriptor out;
  ASSERT_EQ(parseDescriptor(bytes.data(), bytes.size(), out), DescriptorError::kNone);
  EXPECT_TRUE(out.utf8);
  EXPECT_EQ(out.info, in.info);
  EXPECT_EQ(out.product, in.product);
  EXPECT_EQ(out.entries.at(0).path, in.entries[0].path);
  // Without utf8 the writer leaves out only the four mark bytes.
  in.utf8 = false;
  EXPECT_EQ(serializeDescriptor(in).size(), bytes.size() - 4);

  const std::string mark("\xEF\xBB\xBF\0", 4);
  const std::string entry = words(0x20, 0, 0, 100, 199, 0x2020);
  auto marked = [&](const std::string& info, const std::string& product, const std::string& path) {
    // The info length word always counts the mark plus the info text; the product line and one
    // entry follow.
    return word(uint32_t(mark.size() + info.size())) + mark + info + product + "\r\n" + path + "\r\n" + entry;
  };
  const struct {
    const char* name;
    std::string bytes;
    DescriptorError result;
  } cases[] = {
      {"marked, all well-formed", marked("i", "P", "\\\xF0\x9F\x98\x80"), DescriptorError::kNone},
      {"mark alone as the info text", marked("", "P", "\\f"), DescriptorError::kNone},
      // Builders before the mark kept an info file's own byte-order mark:
      // without the NUL after it, the package is read as it always was.
      {"an earlier builder's byte-order mark", word(4) + "\xEF\xBB\xBFi" + "P\r\n\\caf\xE9\r\n" + entry,
       DescriptorError::kNone},
      {"code page 1252 letter in a marked path", marked("i", "P", "\\caf\xE9"), DescriptorError::kBadUtf8},
      {"cut short in the info text", marked("\xE6\x97", "P", "\\f"), DescriptorError::kBadUtf8},
      {"overlong form in the product name", marked("i", "\xC0\xAF", "\\f"), DescriptorError::kBadUtf8},
      {"surrogate in a path", marked("i", "P", "\\\xED\xA0\x80"), DescriptorError::kBadUtf8},
      {"beyond U+10FFFF in a path", marked("i", "P", "\\\xF4\x90\x80\x80"), DescriptorError::kBadUtf8},
      {"stray continuation byte in a path", marked("i", "P", "\\a\x80"), DescriptorError::kBadUtf8},
      {"marked device name", marked("i", "P", "\\COM\xC2\xB9"), DescriptorError::kUnsafePath},
      {"unmarked: the same bytes are letters", word(3) + "i\xE9\xED" + "P\xC0\r\n\\caf\xE9\r\n" + entry,
       DescriptorError::kNone},
      {"only two bytes of the mark", word(2) + "\xEF\xBB" + "P\r\n\\caf\xE9\r\n" + entry, DescriptorError::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Descriptor d;
    EXPECT_EQ(parse(c.bytes, d), c.result);
  }
  Descriptor plain;
  // Half a mark is ordinary info text: utf8 stays false and both bytes are kept in info.
  ASSERT_EQ(parse(word(2) + "\xEF\xBB" + "P\r\n", plain), DescriptorError::kNone);
  EXPECT_FALSE(plain.utf8);
  EXPECT_EQ(plain.info, "\xEF\xBB");
  Descriptor earlier;
  // Without the NUL the bytes are no mark. All four bytes stay in info, and utf8 stays false.
  ASSERT_EQ(parse(word(4) + "\xEF\xBB\xBFi" + "P\r\n", earlier), DescriptorError::kNone);
  EXPECT_FALSE(earlier.utf8);
  EXPECT_EQ(earlier.info, "\xEF\xBB\xBFi");
}

// The scope header: a machine descriptor has none (its bytes are those of
// every earlier package), the others put it first, in front of a block
// table too; a scope word nobody knows is a newer format, and a reader
// before scopes sees an info length it refuses.
TEST(Descriptor, ScopeHeader) {
  Descriptor in;
  in.info = "Hi";
  in.product = "Tool";
  in.entries = {{"\\a.txt", kFlagFileMark, 1, 3, 100, 150, kFileAttributes}};
  const std::vector<uint8_t> machine = serializeDescriptor(in);
  // A machine-scope package begins directly with the info length, with no header in front.
  EXPECT_EQ(std::string(machine.begin(), machine.begin() + 6), word(2) + "Hi");

  struct Case {
    PackageScope scope;
    bool solid;
  };
  for (const Case c : {Case{PackageScope::kUser, false}, Case{PackageScope::kEither, false},
                       Case{PackageScope::kUser, true}, Case{PackageScope::kMachine, true}}) {
    // The trace label is the scope times ten plus 1 for solid.
    SCOPED_TRACE(int(c.scope) * 10 + c.solid);
    Descriptor scoped = in;
    scoped.scope = c.scope;
    if (c.solid) {
      // A solid entry has offset and end 0 and a contentCrc; contentCrc comes back only for solid
      // entries.
      scoped.blocks = {{200, 300, 7, 0x1234}};
      scoped.entries[0] = {"\\a.txt", kFlagFileMark | kFlagSolid, 1, 7, 0, 0, kFileAttributes};
      scoped.entries[0].contentCrc = 0xABCD;
    }
    const std::vector<uint8_t> bytes = serializeDescriptor(scoped);
    // The same descriptor with its scope set to machine, built by a lambda called on the spot, is
    // the reference for the bytes after the header.
    std::vector<uint8_t> plain = serializeDescriptor([&] {
      Descriptor d = scoped;
      d.scope = PackageScope::kMachine;
      return d;
    }());
    if (c.scope == PackageScope::kMachine) {
      EXPECT_EQ(bytes, plain);
    } else {
      // The header, then the descriptor as a machine package's.
      const std::string header = word(kScopeMark) + word(uint32_t(c.scope));
      // Any other scope adds exactly 8 bytes, the mark word and the scope word, in front of bytes
      // that are otherwise identical.
      ASSERT_EQ(bytes.size(), plain.size() + 8);
      EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), header);
      EXPECT_TRUE(std::equal(plain.begin(), plain.end(), bytes.begin() + 8));
    }
    Descriptor out;
    ASSERT_EQ(parseDescriptor(bytes.data(), bytes.size(), out), DescriptorError::kNone);
    EXPECT_EQ(out.scope, c.scope);
    EXPECT_EQ(out.blocks.size(), c.solid ? 1u : 0u);
    ASSERT_EQ(out.entries.size(), 1u);
    EXPECT_EQ(out.entries[0].contentCrc, c.solid ? 0xABCDu : 0u);
  }

  Descriptor out;
  const std::string rest = word(2) + "HiTool\r\n";
  // Of the scope words shown, only 1 is accepted; 0, 3 and a scope word that is missing are all
  // kNewerFormat.
  EXPECT_EQ(parse(word(kScopeMark) + word(0) + rest, out), DescriptorError::kNewerFormat);
  EXPECT_EQ(parse(word(kScopeMark) + word(3) + rest, out), DescriptorError::kNewerFormat);
  EXPECT_EQ(parse(word(kScopeMark), out), DescriptorError::kNewerFormat);  // cut short: no scope word
  EXPECT_EQ(parse(word(kScopeMark) + word(1) + rest, out), DescriptorError::kNone);
  // What a reader before scopes takes for the info length.
  EXPECT_GE(kScopeMark, kMaxLine);
}

// The Programs-and-Features texts ride in a header of their own between
// the scope header and the block table; a descriptor without them keeps its
// bytes, and a reader before the header meets an info length it refuses.
TEST(Descriptor, TextsHeader) {
  Descriptor in;
  in.info = "Hi";
  in.product = "Tool";
  in.scope = PackageScope::kUser;
  in.blocks = {{200, 300, 7, 0x1234}};
  // kFlagKeep must survive the round trip. contentCrc is never set here, so it reads back as 0.
  in.entries = {{"\\a.txt", kFlagFileMark | kFlagSolid | kFlagKeep, 1, 7, 0, 0, kFileAttributes}};
  const std::vector<uint8_t> plain = serializeDescriptor(in);
  in.texts = {{"URLInfoAbout", "https://example.com/a b"}, {"Contact", "Help Desk"}};
  const std::vector<uint8_t> bytes = serializeDescriptor(in);
  // The texts block is the mark word, a count word, then one "name=value" line per text. It sits
  // after the 8-byte scope header, which is why the check starts at byte 8.
  const std::string texts =
      word(kTextsMark) + word(2) + "URLInfoAbout=https://example.com/a b\r\nContact=Help Desk\r\n";
  ASSERT_EQ(bytes.size(), plain.size() + texts.size());
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 8 + texts.size()), texts);
  Descriptor out;
  ASSERT_EQ(parseDescriptor(bytes.data(), bytes.size(), out), DescriptorError::kNone);
  ASSERT_EQ(out.texts.size(), 2u);
  EXPECT_EQ(out.texts[1].name, "Contact");
  EXPECT_EQ(out.texts[1].value, "Help Desk");
  EXPECT_EQ(out.scope, PackageScope::kUser);
  ASSERT_EQ(out.entries.size(), 1u);
  EXPECT_EQ(out.entries[0].flags & kFlagKeep, kFlagKeep);
  EXPECT_EQ(out.entries[0].contentCrc, 0u);
  EXPECT_GE(kTextsMark, kMaxLine);

  struct Case {
    const char* name;
    std::string header;
    DescriptorError error;
  };
  const std::string rest = word(2) + "HiTool\r\n";
  for (const Case& c : {
           // A count of 0 is refused, as is a count that is larger than the lines present or a
           // name that appears twice.
           Case{"no texts", word(kTextsMark) + word(0), DescriptorError::kBadText},
           Case{"cut short", word(kTextsMark) + word(2) + "Contact=x\r\n", DescriptorError::kBadText},
           Case{"no equals", word(kTextsMark) + word(1) + "Contact\r\n", DescriptorError::kBadText},
           Case{"twice", word(kTextsMark) + word(2) + "Contact=x\r\nContact=y\r\n", DescriptorError::kBadText},
           Case{"control", word(kTextsMark) + word(1) + "HelpLink=a\tb\r\n", DescriptorError::kBadText},
           Case{"unknown name", word(kTextsMark) + word(1) + "Comments=x\r\n", DescriptorError::kNewerFormat},
           Case{"empty value", word(kTextsMark) + word(1) + "HelpLink=\r\n", DescriptorError::kNone},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse(c.header + rest, out), c.error);
  }
  // A marked descriptor's texts are UTF-8 like its other texts.
  const std::string marked = word(6) + std::string("\xEF\xBB\xBF\0Hi", 6) + "Tool\r\n";
  EXPECT_EQ(parse(word(kTextsMark) + word(1) + "Contact=\xC3\xA9\r\n" + marked, out), DescriptorError::kNone);
  // The texts block comes before the mark, yet it is judged by the mark: the single byte 0xE9
  // fails only when the info that follows is marked.
  EXPECT_EQ(parse(word(kTextsMark) + word(1) + "Contact=\xE9\r\n" + marked, out), DescriptorError::kBadUtf8);
  EXPECT_EQ(parse(word(kTextsMark) + word(1) + "Contact=\xE9\r\n" + rest, out), DescriptorError::kNone);
}

}  // namespace
}  // namespace onesetup
