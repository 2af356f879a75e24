// Uninstall record: the writer's exact bytes, duplicate removal by the
// comparison form, and the two readers' different line rules.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "format/uninstall_record.h"

namespace onesetup {
namespace {

using Lines = std::vector<std::string>;

std::string crlf(const Lines& lines) {
  std::string s;
  for (const std::string& line : lines) s += line + "\r\n";
  return s;
}

const Lines kExampleFiles = {
    "C:\\Games\\Example\\example.exe",
    "C:\\Games\\Example\\data\\level1.dat",
    "C:\\WINDOWS\\Start Menu\\Programs\\Example Game\\example.lnk",
    "C:\\WINDOWS\\Start Menu\\Programs\\Example Game\\Uninstall Example Game.lnk",
    "C:\\Games\\Example\\Uninstall.exe",
    "C:\\Games\\Example\\Uninstall.inf",
};
const Lines kExampleDirs = {
    "C:\\WINDOWS\\Start Menu\\Programs\\Example Game",
    "C:\\Games\\Example\\data",
    "C:\\Games\\Example",
};

TEST(UninstallRecordWriter, FirstInstallationExample) {
  // Directories come as the setup program creates them, some with a
  // trailing backslash.
  const std::string record = writeUninstallRecord(
      "Example Game", kExampleFiles,
      {"C:\\WINDOWS\\Start Menu\\Programs\\Example Game\\", "C:\\Games\\Example\\data\\", "C:\\Games\\Example"});
  Lines lines = {"KVT-Ver1.0", "Example Game"};
  lines.insert(lines.end(), kExampleFiles.begin(), kExampleFiles.end());
  lines.push_back("");
  lines.insert(lines.end(), kExampleDirs.begin(), kExampleDirs.end());
  EXPECT_EQ(record, crlf(lines));
}

// Carry the example over, add what a second run created (it created
// "extra" and spells some files differently), write again.
TEST(UninstallRecordWriter, SecondInstallationMergesInOldOrder) {
  const std::string first = writeUninstallRecord("Example Game", kExampleFiles, kExampleDirs);
  Lines files, dirs;
  ASSERT_TRUE(carryOverRecord(reinterpret_cast<const uint8_t*>(first.data()), first.size(), files, dirs));
  EXPECT_EQ(files, kExampleFiles);
  EXPECT_EQ(dirs, kExampleDirs);

  files.insert(files.end(), {"C:\\Games\\Example\\EXAMPLE.EXE", "C:\\Games\\Example\\extra\\new.dat",
                             "C:\\Games\\Example\\uninstall.exe", "C:\\Games\\Example\\Uninstall.inf"});
  dirs.insert(dirs.begin(), "C:\\Games\\Example\\extra\\");
  Lines expectedFiles(kExampleFiles);
  expectedFiles.push_back("C:\\Games\\Example\\extra\\new.dat");
  Lines expectedDirs = {"C:\\Games\\Example\\extra"};
  expectedDirs.insert(expectedDirs.end(), kExampleDirs.begin(), kExampleDirs.end());

  Lines lines = {"KVT-Ver1.0", "Example Game"};
  lines.insert(lines.end(), expectedFiles.begin(), expectedFiles.end());
  lines.push_back("");
  lines.insert(lines.end(), expectedDirs.begin(), expectedDirs.end());
  EXPECT_EQ(writeUninstallRecord("Example Game", files, dirs), crlf(lines));
}

TEST(UninstallRecordWriter, SectionsAreCleanedBeforeWriting) {
  const struct {
    const char* name;
    Lines files, dirs;
    Lines writtenFiles, writtenDirs;
  } cases[] = {
      {"duplicates differing in case stay at the first",
       {"C:\\A\\x.txt", "C:\\b", "c:\\a\\X.TXT"},
       {"C:\\D", "c:\\d\\"},
       {"C:\\A\\x.txt", "C:\\b"},
       {"C:\\D"}},
      {"0xE0-0xFF fold onto 0xC0-0xDF",
       {"C:\\\xC4", "C:\\\xE4", "C:\\\xF7", "C:\\\xD7", "C:\\\xFF", "C:\\\xDF"},
       {},
       {"C:\\\xC4", "C:\\\xF7", "C:\\\xFF"},
       {}},
      {"only a-z and 0xE0-0xFF fold",
       {"C:\\[", "C:\\{", "C:\\@", "C:\\`", "C:\\\xB5", "C:\\\x95"},
       {},
       {"C:\\[", "C:\\{", "C:\\@", "C:\\`", "C:\\\xB5", "C:\\\x95"},
       {}},
      {"the same path in both sections stays in both", {"C:\\x"}, {"C:\\x"}, {"C:\\x"}, {"C:\\x"}},
      {"one trailing backslash is removed from directories only",
       {"C:\\f\\"},
       {"C:\\d\\\\", "C:\\e\\"},
       {"C:\\f\\"},
       {"C:\\d\\", "C:\\e"}},
      {"empty paths are left out", {"", "C:\\f"}, {"\\", "C:\\d"}, {"C:\\f"}, {"C:\\d"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Lines lines = {"KVT-Ver1.0", "P"};
    lines.insert(lines.end(), c.writtenFiles.begin(), c.writtenFiles.end());
    lines.push_back("");
    lines.insert(lines.end(), c.writtenDirs.begin(), c.writtenDirs.end());
    EXPECT_EQ(writeUninstallRecord("P", c.files, c.dirs), crlf(lines));
  }
}

TEST(UninstallRecordWriter, SameRecordPathFoldsAsTheComparisonForm) {
  const struct {
    const char *a, *b;
    bool same;
  } cases[] = {
      {"C:\\A\\x.txt", "c:\\a\\X.TXT", true},
      {"C:\\\xC4", "C:\\\xE4", true},
      {"C:\\\xD7", "C:\\\xF7", true},
      {"C:\\[", "C:\\{", false},
      {"C:\\\xB5", "C:\\\x95", false},
      {"C:\\a", "C:\\ab", false},
      {"", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(sameRecordPath(c.a, c.b), c.same);
    EXPECT_EQ(sameRecordPath(c.b, c.a), c.same);
    EXPECT_EQ(recordComparisonForm(c.a) == recordComparisonForm(c.b), c.same);
  }
}

// Long lists with duplicates scattered far apart, in several spellings:
// the first spelling of each path stays where it was, in the original
// order, as a plain first-seen scan keeps it.
TEST(UninstallRecordWriter, LongListsKeepFirstSpellingsInOrder) {
  std::mt19937 random(7);
  Lines list;
  for (int i = 0; i < 3000; ++i) {
    std::string path = "C:\\dir" + std::to_string(random() % 400) + "\\file.txt";
    for (char& c : path) {
      if (random() % 2) c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    list.push_back(path);
  }
  Lines expected;
  for (const std::string& path : list) {
    bool seen = false;
    for (const std::string& earlier : expected)
      seen = seen || recordComparisonForm(earlier) == recordComparisonForm(path);
    if (!seen) expected.push_back(path);
  }
  ASSERT_EQ(expected.size(), 400u);
  Lines result = list;
  removeDuplicatePaths(result);
  EXPECT_EQ(result, expected);
}

TEST(UninstallRecordReaders, LineRules) {
  const std::string magic = "KVT-Ver1.0";
  const struct {
    const char* name;
    std::string bytes;
    // The uninstaller's reading.
    std::string product;
    Lines files, dirs;
    // The setup program's carry-over.
    Lines carriedFiles, carriedDirs;
  } cases[] = {
      {"CR LF as written",
       magic + "\r\nP\r\nC:\\a\r\nC:\\b\r\n\r\nC:\\d\r\n",
       "P",
       {"C:\\a", "C:\\b"},
       {"C:\\d"},
       {"C:\\a", "C:\\b"},
       {"C:\\d"}},
      // Two line-end bytes in a row are one line end to the carry-over reader,
      // which thus reads the directories as files.
      {"LF only",
       magic + "\nP\nC:\\a\nC:\\b\n\nC:\\d\n",
       "P",
       {"C:\\a", "C:\\b"},
       {"C:\\d"},
       {"C:\\a", "C:\\b", "C:\\d"},
       {}},
      {"CR only",
       magic + "\rP\rC:\\a\rC:\\b\r\rC:\\d\r",
       "P",
       {"C:\\a", "C:\\b"},
       {"C:\\d"},
       {"C:\\a", "C:\\b", "C:\\d"},
       {}},
      {"NUL ends a line",
       magic + '\0' + "P" + '\0' + "C:\\a" + '\0' + '\0' + "C:\\d" + '\0',
       "P",
       {"C:\\a"},
       {"C:\\d"},
       {"C:\\a"},
       {"C:\\d"}},
      // The uninstaller trims spaces (a line of spaces ends a section); the
      // carry-over reader takes lines unchanged.
      {"spaces",
       magic + "\r\nP\r\n  C:\\a b  \r\n   \r\nC:\\d \r\n",
       "P",
       {"C:\\a b"},
       {"C:\\d"},
       {"  C:\\a b  ", "   ", "C:\\d "},
       {}},
      {"tabs stay", magic + "\r\nP\r\n\tC:\\a\r\n", "P", {"\tC:\\a"}, {}, {"\tC:\\a"}, {}},
      {"only the header", magic + "\r\nP\r\n", "P", {}, {}, {}, {}},
      {"only the header, no line end", magic + "\r\nP", "P", {}, {}, {}, {}},
      {"ends after the file section", magic + "\r\nP\r\nC:\\a\r\n", "P", {"C:\\a"}, {}, {"C:\\a"}, {}},
      {"what follows the directory section is ignored",
       magic + "\r\nP\r\n\r\nC:\\d\r\n\r\nC:\\junk\r\n",
       "P",
       {},
       {"C:\\d"},
       {},
       {"C:\\d"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.end());  // exactly sized, for ASan
    UninstallRecord record;
    ASSERT_EQ(readUninstallRecord(bytes.data(), bytes.size(), record), RecordRead::kOk);
    EXPECT_EQ(record.product, c.product);
    EXPECT_EQ(record.files, c.files);
    EXPECT_EQ(record.dirs, c.dirs);
    std::string product;
    ASSERT_EQ(readRecordHeader(bytes.data(), bytes.size(), product), RecordRead::kOk);
    EXPECT_EQ(product, c.product);
    Lines files, dirs;
    ASSERT_TRUE(carryOverRecord(bytes.data(), bytes.size(), files, dirs));
    EXPECT_EQ(files, c.carriedFiles);
    EXPECT_EQ(dirs, c.carriedDirs);
  }
}

TEST(UninstallRecordReaders, MagicMustMatchExactly) {
  const std::string rest = "\r\nP\r\nC:\\a\r\n\r\nC:\\d\r\n";
  const std::string cases[] = {
      "KVT-Ver1.0 " + rest,        "kvt-ver1.0" + rest,
      "KVT-VER1.0" + rest,         "\xEF\xBB\xBF KVT-Ver1.0" + rest,
      " KVT-Ver1.0" + rest,        "KVT-Ver1." + rest,
      "KVT-Ver1.00" + rest,        "",
      "\r\nKVT-Ver1.0" + rest,     "\xEF\xBB\xBF\xEF\xBB\xBFKVT-Ver1.0" + rest,
      "\xEF\xBBKVT-Ver1.0" + rest,
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c.substr(0, 12));
    const std::vector<uint8_t> bytes(c.begin(), c.end());
    std::string product = "unchanged";
    EXPECT_EQ(readRecordHeader(bytes.data(), bytes.size(), product), RecordRead::kBadMagic);
    UninstallRecord record;
    EXPECT_EQ(readUninstallRecord(bytes.data(), bytes.size(), record), RecordRead::kBadMagic);
    EXPECT_TRUE(record.files.empty());
    Lines files = {"kept"}, dirs;
    EXPECT_FALSE(carryOverRecord(bytes.data(), bytes.size(), files, dirs));
    EXPECT_EQ(files, Lines{"kept"});
    EXPECT_TRUE(dirs.empty());
  }
}

// The uninstaller deletes the registry key that the product name ends and
// the record lies in a folder users can write: a name that is no plain name
// (the Uninstall key itself, a parent, another key) is refused by both of its
// readers. The carry-over reader does not use the name.
TEST(UninstallRecordReaders, ProductNameMustBePlain) {
  const std::string rest = "\r\nC:\\a\r\n\r\nC:\\d\r\n";
  const std::string names[] = {"", " P ", "P.", "..", "\\", "Other\\..\\..", "a/b", "a\tb", std::string(201, 'p')};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string text = "KVT-Ver1.0\r\n" + name + rest;
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    std::string product;
    EXPECT_EQ(readRecordHeader(bytes.data(), bytes.size(), product), RecordRead::kBadProductName);
    UninstallRecord record;
    EXPECT_EQ(readUninstallRecord(bytes.data(), bytes.size(), record), RecordRead::kBadProductName);
    EXPECT_TRUE(record.files.empty());
    EXPECT_TRUE(record.dirs.empty());
    Lines files, dirs;
    EXPECT_TRUE(carryOverRecord(bytes.data(), bytes.size(), files, dirs));
    EXPECT_EQ(files, Lines{"C:\\a"});
  }
  // Only the magic line: the empty name.
  const std::string magicOnly = "KVT-Ver1.0\r\n";
  std::string product;
  EXPECT_EQ(readRecordHeader(reinterpret_cast<const uint8_t*>(magicOnly.data()), magicOnly.size(), product),
            RecordRead::kBadProductName);
}

// A marked package's record: UTF-8 after a byte-order mark, which every
// reader takes off and reports; duplicates are found with the caller's
// comparison, as the byte rule of ANSI records knows no UTF-8 letters.
TEST(UninstallRecordReaders, Utf8Form) {
  const std::string product =
      "\xC5\x81\xC3\xB3"
      "d\xC5\xBA";                                                                 // Łódź
  const std::string upper = "C:\\\xC5\x81\\a.txt", lower = "c:\\\xC5\x82\\A.TXT";  // Ł, ł
  // Folds ASCII and Ł/ł only: enough to see whose rule is used.
  const PathCompare fold = [](const std::string& a, const std::string& b) {
    auto form = [](std::string s) {
      for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] >= 'a' && s[i] <= 'z') s[i] = char(s[i] - 0x20);
        if (s[i] == '\xC5' && i + 1 < s.size() && s[i + 1] == '\x82') s[i + 1] = '\x81';
      }
      return s;
    };
    return form(a).compare(form(b));
  };
  const std::string ansi = writeUninstallRecord(product, {upper, lower}, {});
  EXPECT_EQ(ansi.compare(0, 10, kRecordMagic), 0);
  const std::string text = writeUninstallRecord(product, {upper, lower}, {"C:\\\xC5\x81\\"}, true, fold);
  EXPECT_EQ(text, "\xEF\xBB\xBFKVT-Ver1.0\r\n" + product + "\r\n" + upper + "\r\n\r\nC:\\\xC5\x81\r\n");

  const std::vector<uint8_t> bytes(text.begin(), text.end());
  UninstallRecord record;
  ASSERT_EQ(readUninstallRecord(bytes.data(), bytes.size(), record), RecordRead::kOk);
  EXPECT_TRUE(record.utf8);
  EXPECT_EQ(record.product, product);
  EXPECT_EQ(record.files, Lines{upper});
  std::string header;
  bool utf8 = false;
  ASSERT_EQ(readRecordHeader(bytes.data(), bytes.size(), header, &utf8), RecordRead::kOk);
  EXPECT_TRUE(utf8);
  Lines files, dirs;
  ASSERT_TRUE(carryOverRecord(bytes.data(), bytes.size(), files, dirs, &utf8));
  EXPECT_TRUE(utf8);
  EXPECT_EQ(dirs, Lines{"C:\\\xC5\x81"});
  // An ANSI record says so: its bytes are the caller's to convert.
  const std::vector<uint8_t> old(ansi.begin(), ansi.end());
  ASSERT_TRUE(carryOverRecord(old.data(), old.size(), files, dirs, &utf8));
  EXPECT_FALSE(utf8);
  ASSERT_EQ(readUninstallRecord(old.data(), old.size(), record), RecordRead::kOk);
  EXPECT_FALSE(record.utf8);

  // In a UTF-8 record, a line that is not UTF-8 makes the record unusable;
  // the carry-over, which skips the name, leaves the lists as they were.
  const std::string mark = "\xEF\xBB\xBFKVT-Ver1.0\r\n";
  const struct {
    std::string bytes;
    bool carried;
  } cases[] = {
      {mark + "P\xE9\r\nC:\\a\r\n", true},
      {mark + "P\r\nC:\\a\r\nC:\\caf\xE9\r\n", false},
      {mark + "P\r\n\r\nC:\\\xED\xA0\x80\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::vector<uint8_t> b(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(readUninstallRecord(b.data(), b.size(), record), RecordRead::kBadUtf8);
    Lines kept = {"kept"}, keptDirs;
    EXPECT_EQ(carryOverRecord(b.data(), b.size(), kept, keptDirs), c.carried);
    EXPECT_EQ(kept, c.carried ? Lines({"kept", "C:\\a"}) : Lines{"kept"});
  }
}

// A per-user installation's record ends with its scope line after the
// directory section's empty line, where the readers that came before it
// stop: the carry-over and the uninstaller read the same sections as from
// a machine record, and only the uninstaller's reader tells the scope.
TEST(UninstallRecordReaders, PerUserLine) {
  struct Case {
    const char* name;
    Lines dirs;
  };
  for (const Case& c : {Case{"with directories", kExampleDirs}, Case{"without directories", {}}}) {
    SCOPED_TRACE(c.name);
    const std::string machine = writeUninstallRecord("Example Game", kExampleFiles, c.dirs);
    const std::string user =
        writeUninstallRecord("Example Game", kExampleFiles, c.dirs, false, compareRecordPaths, true);
    EXPECT_EQ(user, machine + "\r\nScope: user\r\n");
    for (const std::string* record : {&machine, &user}) {
      const auto* data = reinterpret_cast<const uint8_t*>(record->data());
      UninstallRecord read;
      ASSERT_EQ(readUninstallRecord(data, record->size(), read), RecordRead::kOk);
      EXPECT_EQ(read.files, kExampleFiles);
      EXPECT_EQ(read.dirs, c.dirs);
      EXPECT_EQ(read.perUser, record == &user);
      Lines files, dirs;
      ASSERT_TRUE(carryOverRecord(data, record->size(), files, dirs));
      EXPECT_EQ(files, kExampleFiles);
      EXPECT_EQ(dirs, c.dirs);
    }
  }
  // Only the line itself, in its place, says per user.
  UninstallRecord read;
  for (const std::string tail : {"\r\nscope: user\r\n", "\r\nScope: user \r\n", "Scope: user\r\n"}) {
    const std::string record = crlf({"KVT-Ver1.0", "P", "C:\\P\\a", "", "C:\\P"}) + tail;
    ASSERT_EQ(readUninstallRecord(reinterpret_cast<const uint8_t*>(record.data()), record.size(), read),
              RecordRead::kOk);
    EXPECT_FALSE(read.perUser) << tail;
  }
}

// Files that stay are named again in the trailer, after the scope line that
// readers before them look for; the sections read as without them.
TEST(UninstallRecordReaders, KeepLines) {
  const Lines kept = {"C:\\P\\settings.ini"};
  for (const bool perUser : {false, true}) {
    SCOPED_TRACE(perUser);
    const std::string plain =
        writeUninstallRecord("Example Game", kExampleFiles, kExampleDirs, false, compareRecordPaths, perUser);
    const std::string record =
        writeUninstallRecord("Example Game", kExampleFiles, kExampleDirs, false, compareRecordPaths, perUser, kept);
    EXPECT_EQ(record, plain + (perUser ? "" : "\r\n") + "Keep: C:\\P\\settings.ini\r\n");
    const auto* data = reinterpret_cast<const uint8_t*>(record.data());
    UninstallRecord read;
    ASSERT_EQ(readUninstallRecord(data, record.size(), read), RecordRead::kOk);
    EXPECT_EQ(read.files, kExampleFiles);
    EXPECT_EQ(read.dirs, kExampleDirs);
    EXPECT_EQ(read.perUser, perUser);
    EXPECT_EQ(read.kept, kept);
    Lines files, dirs;
    ASSERT_TRUE(carryOverRecord(data, record.size(), files, dirs));
    EXPECT_EQ(files, kExampleFiles);
    EXPECT_EQ(dirs, kExampleDirs);
  }
  // The scope counts only as the trailer's first line; unknown lines pass.
  UninstallRecord read;
  const std::string record =
      crlf({"KVT-Ver1.0", "P", "C:\\P\\a", "", "C:\\P", "", "Keep:  C:\\P\\a ", "Later: x", "Scope: user"});
  ASSERT_EQ(readUninstallRecord(reinterpret_cast<const uint8_t*>(record.data()), record.size(), read), RecordRead::kOk);
  EXPECT_FALSE(read.perUser);
  EXPECT_EQ(read.kept, Lines{"C:\\P\\a"});
}

}  // namespace
}  // namespace onesetup
