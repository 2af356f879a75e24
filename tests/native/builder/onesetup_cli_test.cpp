// The onesetup command end to end on a small fixture folder: build, list,
// verify, extract, reproducibility, damage detection, hostile packages,
// launcher images and source folders.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <utime.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "package/package_reader.h"
#include "package/package_writer.h"
#include "pe/version_resource.h"
#include "format/bytes.h"
#include "format/crc32.h"
#include "tests/native/builder/cli_fixture.h"
#include "tests/native/builder/package_fixture.h"
#include "tests/native/builder/shell_run.h"
#include "tests/native/builder/test_files.h"

namespace fs = std::filesystem;

namespace onesetup {
namespace {

TEST_F(OnesetupCli, BuildListVerifyExtractRoundTrip) {
  Result b = build("setup.exe");
  ASSERT_EQ(b.code, 0) << b.output;
  const fs::path pkg = dir_ / "setup.exe";

  // What the builder writes carries no note, so --strict passes it too.
  Result v = run("verify --strict " + pkg.string());
  EXPECT_EQ(v.code, 0) << v.output;
  EXPECT_EQ(v.output.find("note"), std::string::npos) << v.output;

  Result l = run("list " + pkg.string());
  ASSERT_EQ(l.code, 0) << l.output;
  EXPECT_NE(l.output.find("Product: Test Product"), std::string::npos) << l.output;
  EXPECT_NE(l.output.find("file, shortcut"), std::string::npos);
  EXPECT_NE(l.output.find("file, no overwrite"), std::string::npos);
  EXPECT_NE(l.output.find("Version FileVersion: 2.3.4.5"), std::string::npos) << l.output;

  // Layout and order as the setup program reads them.
  const Bytes file = readBytes(pkg);
  PackageView view;
  std::string error;
  ASSERT_TRUE(readPackageDescriptor(file, view, error)) << error;
  EXPECT_EQ(view.descriptor.info, "Line one\r\nLine two\r\n");
  const Bytes launcher = readBytes(FIXTURE_LAUNCHER);
  // The pad byte and up to 7 more zero bytes make the file a multiple of 8
  // bytes long, so that a code signer need not pad it.
  EXPECT_EQ(file.size() % 8, 0u);
  struct Want {
    const char* path;
    uint32_t flags;
    uint32_t attributes;
  };
  const Want want[] = {
      {"\\old\\gone.txt", 0x28, 0},
      {"\\old\\", 0x58, 0},
      {"\\Program.txt", 0x120, 0x2020},
      {"\\bin\\", 0x10, 0x2010},
      {"\\bin\\data.bin", 0x20, 0x2020},
      {"\\empty.dat", 0x21, 0x2020},
      {"\\sub\\", 0x10, 0x2010},
      {"\\sub\\deeper\\", 0x10, 0x2010},
      {"\\sub\\deeper\\notes.txt", 0x20, 0x2020},
      {"\\sub\\settings.ini", 0x24, 0x2020},
  };
  ASSERT_EQ(view.descriptor.entries.size(), std::size(want));
  uint32_t next = 0;  // records follow each other from the first on
  for (size_t i = 0; i < std::size(want); ++i) {
    const Entry& e = view.descriptor.entries[i];
    SCOPED_TRACE(want[i].path);
    EXPECT_EQ(e.path, want[i].path);
    EXPECT_EQ(e.flags, want[i].flags);
    EXPECT_EQ(e.attributes, want[i].attributes);
    EXPECT_EQ(e.date, (e.flags & kFlagRemove) ? 0u : 1000000000u);
    if (isFileEntry(e)) {
      if (next == 0) {
        ASSERT_GE(e.dataOffset, launcher.size() + 1);
        ASSERT_LE(e.dataOffset, launcher.size() + 8);
        for (size_t at = launcher.size(); at < e.dataOffset; ++at) EXPECT_EQ(file[at], 0x00) << at;
        next = e.dataOffset;
      }
      EXPECT_EQ(e.dataOffset, next);
      next = e.dataEnd + 1;
    } else {
      EXPECT_EQ(e.dataOffset, 0u);
      EXPECT_EQ(e.dataEnd, 0u);
    }
  }
  EXPECT_EQ(next, view.descriptorOffset);

  Result x = run("extract --strict " + pkg.string() + " " + (dir_ / "out").string());
  ASSERT_EQ(x.code, 0) << x.output;
  EXPECT_EQ(x.output.find("note"), std::string::npos) << x.output;
  for (const char* f : {"Program.txt", "sub/deeper/notes.txt", "sub/settings.ini", "empty.dat", "bin/data.bin"})
    EXPECT_EQ(readBytes(dir_ / "out" / f), readBytes(dir_ / "src" / f)) << f;
  EXPECT_TRUE(fs::exists(dir_ / "out/empty.dat"));
}

// Names and texts outside code page 1252 go in as UTF-8 and mark the
// package; list, verify and extract read them back as they were given.
TEST_F(OnesetupCli, UnicodeNamesAndTexts) {
  const std::string folder = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // 日本語
  const std::string file = "\xC5\x81ukasz \xF0\x9F\x98\x80.txt";      // Łukasz 😀.txt
  const std::string product =
      "\xC5\x81\xC3\xB3"
      "d\xC5\xBA Tool";  // Łódź Tool
  writeText(dir_ / "src" / folder / file, "hello");
  // A byte-order mark in the info file is no part of the text.
  writeText(dir_ / "info.txt", "\xEF\xBB\xBF\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n");  // Привет
  Result b = build("u.exe", "--product '" + product + "' --shortcut '" + folder + "/" + file + "'");
  ASSERT_EQ(b.code, 0) << b.output;
  const fs::path pkg = dir_ / "u.exe";

  PackageView view;
  std::string error;
  ASSERT_TRUE(readPackageDescriptor(readBytes(pkg), view, error)) << error;
  EXPECT_TRUE(view.descriptor.utf8);
  EXPECT_EQ(view.descriptor.product, product);
  EXPECT_EQ(view.descriptor.info, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\n");
  const std::string entryPath = "\\" + folder + "\\" + file;
  bool shortcut = false;
  for (const Entry& e : view.descriptor.entries)
    shortcut = shortcut || (e.path == entryPath && (e.flags & kFlagShortcut));
  EXPECT_TRUE(shortcut);

  Result l = run("list " + pkg.string(), "LC_ALL=C.UTF-8");
  EXPECT_NE(l.output.find("Product: " + product), std::string::npos) << l.output;
  EXPECT_NE(l.output.find(entryPath), std::string::npos) << l.output;
  Result v = run("verify --strict " + pkg.string());
  EXPECT_EQ(v.code, 0) << v.output;
  Result x = run("extract " + pkg.string() + " " + (dir_ / "out").string());
  ASSERT_EQ(x.code, 0) << x.output;
  EXPECT_EQ(readBytes(dir_ / "out" / folder / file), readBytes(dir_ / "src" / folder / file));

  // Unpaired surrogates and a project file that is not UTF-8 are refused.
  writeText(dir_ / "src/half\xED\xA0\x80.txt", "x");
  Result surrogate = build("s.exe");
  EXPECT_EQ(surrogate.code, 3) << surrogate.output;
  EXPECT_NE(surrogate.output.find("unpaired surrogate"), std::string::npos) << surrogate.output;
  fs::remove(dir_ / "src/half\xED\xA0\x80.txt");
  writeText(dir_ / "latin.ini", "[package]\nproduct = Caf\xE9\nsource = src\n");
  Result latin = run("build " + (dir_ / "latin.ini").string() + " --launcher " + FIXTURE_LAUNCHER + " -o " +
                     (dir_ / "l.exe").string());
  EXPECT_EQ(latin.code, 3) << latin.output;
  EXPECT_NE(latin.output.find("latin.ini:2: not UTF-8"), std::string::npos) << latin.output;
}

// A package of ASCII names and texts is byte for byte what the builder made
// before it knew UTF-8 (the SHA-256 of that builder's output), so packages
// rebuilt from unchanged sources do not change. The launcher is a frozen
// copy of the fixture launcher, so no compiler update moves the bytes.
TEST_F(OnesetupCli, AsciiPackageAsBeforeUtf8) {
  const fs::path frozen = fs::path(__FILE__).parent_path() / "fixture/ascii_launcher.exe";
  const fs::path root = dir_ / "ascii";
  writeText(root / "src/Readme.txt", "hello\r\n");
  std::string numbers = "1";
  for (int i = 2; i <= 400; ++i) numbers += "\n" + std::to_string(i);
  writeText(root / "src/sub/data.txt", numbers);
  writeText(root / "src/empty.dat", "");
  writeText(root / "info.txt", "Welcome.\nSecond line.\n");
  writeText(root / "p.ini",
            "[package]\nproduct = Ascii Product\ninfo = info.txt\nsource = src\ndate = 1000000000\n"
            "[entries]\nshortcut = Readme.txt\nremove_file = old/gone.txt\n"
            "[version]\nfile_version = 1.2.3.4\ncomments = plain\n");
  const Result b = run("build " + (root / "p.ini").string() + " --launcher " + frozen.string() + " -q -o " +
                       (root / "a.exe").string());
  ASSERT_EQ(b.code, 0) << b.output;
  const Result sum = runShell("sha256sum " + (root / "a.exe").string());
  EXPECT_EQ(sum.output.substr(0, 64), "1d043fae92d85a3223ac1b77889d0d9548725cf1b0849664e652fca22a47fb38");
}

// Named shortcuts, desktop shortcuts and the group's name reach the
// descriptor (and `list`); a name no file could have stops the build.
TEST_F(OnesetupCli, ShortcutNamesAndTheGroup) {
  const std::string build = "build " + (dir_ / "project.ini").string() + " --launcher " + FIXTURE_LAUNCHER + " -q";
  const std::string out = (dir_ / "named.exe").string();
  const Result b = run(build +
                       " --group 'Test Games' --shortcut 'Program.txt | Read Me First' --shortcut 'sub/settings.ini'"
                       " --desktop-shortcut 'Program.txt|  Desk Name ' --desktop-shortcut bin/data.bin -o " +
                       out);
  ASSERT_EQ(b.code, 0) << b.output;
  const Result l = run("list " + out);
  ASSERT_EQ(l.code, 0) << l.output;
  EXPECT_NE(l.output.find("Program group: Test Games\n"), std::string::npos) << l.output;
  EXPECT_NE(l.output.find("\\Program.txt (shortcut \"Read Me First\") (desktop shortcut \"Desk Name\")"),
            std::string::npos)
      << l.output;
  EXPECT_NE(l.output.find("file, desktop shortcut"), std::string::npos) << l.output;
  EXPECT_EQ(run("verify " + out).code, 0);

  // The product's own name is the default group, and says nothing.
  const Result same = run(build + " --group 'Test Product' -o " + (dir_ / "same.exe").string());
  ASSERT_EQ(same.code, 0) << same.output;
  EXPECT_EQ(run("list " + (dir_ / "same.exe").string()).output.find("Program group"), std::string::npos);

  const struct {
    const char* args;
    const char* message;
  } bad[] = {
      {"--group 'a\\b'", "group name"},
      {"--group 'x?'", "group name"},
      {"--group CON", "group name"},
      {"--group ' . '", "group name"},
      {"--shortcut 'Program.txt | '", "shortcut name"},
      {"--shortcut 'Program.txt | a/b'", "shortcut name"},
      {"--shortcut 'Program.txt | LPT1.txt'", "shortcut name"},
      {"--desktop-shortcut 'Program.txt | what?'", "desktop_shortcut name"},
      {"--desktop-shortcut 'Program.txt | x|y'", "desktop_shortcut name"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.args);
    const Result r = run(build + " " + c.args + " -o " + (dir_ / "bad.exe").string());
    EXPECT_EQ(r.code, 2) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
  }
}

// The program that the last page starts reaches the descriptor with its
// box's text; a path of no file or a text that breaks the line stops the build.
TEST_F(OnesetupCli, RunAtTheEnd) {
  const std::string build = "build " + (dir_ / "project.ini").string() + " --launcher " + FIXTURE_LAUNCHER + " -q";
  const std::string out = (dir_ / "run.exe").string();
  const Result b = run(build + " --run 'bin/data.bin |  Start the data ' -o " + out);
  ASSERT_EQ(b.code, 0) << b.output;
  const Result l = run("list " + out);
  EXPECT_NE(l.output.find("file, run"), std::string::npos) << l.output;
  EXPECT_NE(l.output.find("\\bin\\data.bin (run box \"Start the data\")"), std::string::npos) << l.output;
  EXPECT_EQ(run("verify " + out).code, 0);
  const Result plain = run(build + " --run Program.txt -o " + out);
  ASSERT_EQ(plain.code, 0) << plain.output;
  EXPECT_NE(run("list " + out).output.find("file, shortcut, run"), std::string::npos);

  const struct {
    const char* args;
    const char* message;
  } bad[] = {
      {"--run missing.exe", "run missing.exe names no file"},
      {"--run 'bin | Go'", "run bin names no file"},
      {"--run \"$(printf 'Program.txt | a\\tb')\"", "run holds the control character"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.args);
    const Result r = run(build + " " + c.args + " -o " + (dir_ / "bad.exe").string());
    EXPECT_EQ(r.code, 3) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
  }
}

// Packages made by the test's own writer: every kind that the setup
// program installs is read, verified with its note and extracted byte for
// byte; every fault fails verify with 1 and extract with 5, and extract
// then leaves the target folder as it was.
TEST_F(OnesetupCli, PackagesOfAnIndependentWriter) {
  using test::Checksum;
  using test::FixtureEntry;
  const Bytes alpha = {'a', 'l', 'p', 'h', 'a', ' ', 'f', 'i', 'l', 'e', '\r', '\n'};
  const Bytes beta = {'b', 'e', 't', 'a'};  // stored: P = U
  const Bytes gamma = {'r', 'a', 'w', 0, 1, 2};
  const uint32_t kDate = 1000000000;  // 2001-09-09 01:46:40
  auto base = [&] {
    test::PackageFixture f;
    f.product = "Table Product";
    f.info = "Hello\r\n";
    f.records = {test::jcRecord(alpha), test::storedRecord(beta), gamma};
    FixtureEntry remove{"\\old.txt", 0x28};
    FixtureEntry folder{"\\dir\\", 0x10, kDate, 0, 0x2010};
    FixtureEntry a{"\\a.txt", 0x20, kDate, uint32_t(alpha.size()), 0x2020, 0};
    FixtureEntry b{"\\dir\\b.bin", 0x24, kDate, uint32_t(beta.size()), 0x2020, 1};
    FixtureEntry c{"\\Caf\xE9.raw", 0x21, kDate, uint32_t(gamma.size()), 0x2021, 2};
    FixtureEntry empty{"\\empty.dat", 0x21, kDate, 0, 0x2020, -1, true, 65, 64};
    f.entries = {remove, folder, a, b, c, empty};
    return f;
  };
  const std::vector<std::pair<fs::path, Bytes>> files = {
      {"a.txt", alpha}, {"dir/b.bin", beta}, {"Caf\xE9.raw", gamma}, {"empty.dat", {}}};

  struct Case {
    const char* name;
    std::function<void(test::PackageFixture&)> change;
    int list, verify, extract;  // exit codes; a fault row's extract writes nothing
    const char* finding;        // in verify's output (a note when verify gives 0)
  };
  const Case cases[] = {
      {"as the format describes it", [](test::PackageFixture&) {}, 0, 0, 0, nullptr},
      {"stream without content checksum",
       [&](test::PackageFixture& f) { f.records[0] = test::jcRecord(alpha, Checksum::kZero); }, 0, 0, 0,
       "note: entry \\a.txt: JC stream without content checksum"},
      {"descriptor stream without content checksum",
       [](test::PackageFixture& f) { f.descriptorChecksum = Checksum::kZero; }, 0, 0, 0,
       "note: descriptor record: JC stream without content checksum"},
      {"size field differs", [](test::PackageFixture& f) { f.entries[2].size = 99; }, 0, 0, 0,
       "note: entry \\a.txt: size field 99 differs from the content size 12"},
      {"spare bytes after a data record", [](test::PackageFixture& f) { f.records[0].resize(f.records[0].size() + 3); },
       0, 0, 0, "note: entry \\a.txt: 3 spare bytes after the packed record"},
      {"spare bytes in the descriptor record", [](test::PackageFixture& f) { f.descriptorSpare = 2; }, 0, 0, 0,
       "note: descriptor record: 2 spare bytes after the packed record"},
      {"two entries share a record",
       [&](test::PackageFixture& f) {
         f.entries.push_back({"\\dir\\copy.txt", 0x20, kDate, uint32_t(alpha.size()), 0x2020, 0});
       },
       0, 0, 0, "note: entry \\dir\\copy.txt: shares its data record with \\a.txt"},
      {"records in another order than the entries",
       [](test::PackageFixture& f) {
         std::swap(f.records[0], f.records[1]);
         f.entries[2].record = 1;
         f.entries[3].record = 0;
       },
       0, 0, 0, "note: entry \\dir\\b.bin: data record stored before that of \\a.txt"},
      {"CRC mismatch", [](test::PackageFixture& f) { f.records[0][20] ^= 0x40; }, 0, 1, 5,
       "entry \\a.txt: CRC mismatch"},
      // Extract writes nothing even though the entries before it read well.
      {"CRC mismatch in a later record", [](test::PackageFixture& f) { f.records[1][17] ^= 0x40; }, 0, 1, 5,
       "entry \\dir\\b.bin: CRC mismatch"},
      {"content checksum set and wrong",
       [&](test::PackageFixture& f) { f.records[0] = test::jcRecord(alpha, Checksum::kWrong); }, 0, 1, 5,
       "entry \\a.txt: content checksum 0x"},
      {"stream that stops short of its size",
       [&](test::PackageFixture& f) { f.records[0] = test::jcRecord(alpha, Checksum::kZero, 1); }, 0, 1, 5,
       "entry \\a.txt: JC stream does not decode to its 12 bytes"},
      {"data offsets in the descriptor record",
       [](test::PackageFixture& f) {
         f.entries[3].fixedOffsets = true;
         f.entries[3].dataOffset = 65 + uint32_t(f.records[0].size() + f.records[1].size() + f.records[2].size());
         f.entries[3].dataEnd = f.entries[3].dataOffset + 19;
       },
       0, 1, 5, "entry \\dir\\b.bin: data offsets"},
      {"unsafe path", [](test::PackageFixture& f) { f.entries[2].path = "\\..\\a.txt"; }, 5, 1, 5,
       "damaged OneSetup package: descriptor: an entry path that leaves"},
      // Paths that the setup program fails on halfway, or installs as one
      // file where the package means two.
      {"a file where a folder is",
       [&](test::PackageFixture& f) {
         f.entries.push_back({"\\dir", 0x20, kDate, 4, 0x2020, 1});
       },
       0, 1, 5, "entry \\dir: is a file here and a folder in entry \\dir\\"},
      {"a folder where a file is",
       [&](test::PackageFixture& f) {
         f.entries.push_back({"\\a.txt\\", 0x10, kDate, 0, 0x2010});
       },
       0, 1, 5, "entry \\a.txt\\: is a folder here and a file in entry \\a.txt"},
      {"a file inside a file",
       [&](test::PackageFixture& f) {
         f.entries.push_back({"\\a.txt\\x", 0x20, kDate, 4, 0x2020, 1});
       },
       0, 1, 5, "entry \\a.txt\\x: lies inside \\a.txt, which entry \\a.txt makes a file"},
      {"names equal but for ASCII case",
       [&](test::PackageFixture& f) {
         f.entries.push_back({"\\A.TXT", 0x20, kDate, 4, 0x2020, 1});
       },
       0, 1, 5, "entry \\A.TXT: \\A.TXT and \\a.txt (entry \\a.txt) are one file on Windows"},
      {"names equal but for the case of \xC3\xA9",
       [&](test::PackageFixture& f) {
         f.entries.push_back({"\\Caf\xC9.raw", 0x20, kDate, 4, 0x2020, 1});
       },
       0, 1, 5,
       "entry \\Caf\xC3\x89.raw: \\Caf\xC3\x89.raw and \\Caf\xC3\xA9.raw (entry \\Caf\xC3\xA9.raw) are one file"},
      {"names equal but for the case of \xC5\xA1",
       [&](test::PackageFixture& f) {
         f.entries.push_back({"\\dir\\\x9A.txt", 0x20, kDate, 4, 0x2020, 1});
         f.entries.push_back({"\\dir\\\x8A.txt", 0x20, kDate, 4, 0x2020, 1});
       },
       0, 1, 5, "entry \\dir\\\xC5\xA0.txt: \\dir\\\xC5\xA0.txt and \\dir\\\xC5\xA1.txt"},
      {"a folder spelled two ways",
       [&](test::PackageFixture& f) {
         f.entries.push_back({"\\DIR\\c.txt", 0x20, kDate, 4, 0x2020, 1});
       },
       0, 1, 5, "entry \\DIR\\c.txt: \\DIR and \\dir (entry \\dir\\) are one folder on Windows"},
      {"a file path ending in \\", [](test::PackageFixture& f) { f.entries[2].path = "\\a.txt\\"; }, 0, 1, 5,
       "entry \\a.txt\\: a file path that ends in \\"},
      {"a path too long for Windows",
       [](test::PackageFixture& f) { f.entries[3].path = "\\dir\\" + std::string(251, 'b'); }, 0, 1, 5,
       "characters; no installation folder leaves room for it"},
      {"product named like a device", [](test::PackageFixture& f) { f.product = "Nul.txt"; }, 0, 1, 5,
       "product name Nul.txt: a device name"},
      {"the same path twice",
       [&](test::PackageFixture& f) {
         f.entries.push_back({"\\a.txt", 0x20, kDate, 12, 0x2020, 0});
       },
       0, 0, 0, "note: entry \\a.txt: listed again (also entry 3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::PackageFixture f = base();
    c.change(f);
    const fs::path pkg = dir_ / "table.exe", out = dir_ / "out", kept = dir_ / "kept";
    writeBytes(pkg, test::writePackage(f));

    Result l = run("list " + pkg.string(), "LC_ALL=C.UTF-8");
    EXPECT_EQ(l.code, c.list) << l.output;
    if (c.list == 0) {
      EXPECT_NE(l.output.find("2001-09-09 01:46:40  0x2021  \\Caf\xC3\xA9.raw"), std::string::npos) << l.output;
      EXPECT_NE(l.output.find("Product: " + f.product + "\n"), std::string::npos) << l.output;
      Result raw = run("list " + pkg.string(), "LC_ALL=C");
      EXPECT_NE(raw.output.find("  \\Caf\xE9.raw\n"), std::string::npos) << raw.output;
    }
    Result v = run("verify " + pkg.string(), "LC_ALL=C.UTF-8");
    EXPECT_EQ(v.code, c.verify) << v.output;
    if (c.finding) EXPECT_NE(v.output.find(c.finding), std::string::npos) << v.output;
    else EXPECT_EQ(v.output.find("note"), std::string::npos) << v.output;

    fs::remove_all(out);
    fs::remove_all(kept);
    writeText(kept / "mine.txt", "mine");
    Result x = run("extract " + pkg.string() + " " + out.string(), "LC_ALL=C.UTF-8");
    Result xk = run("extract " + pkg.string() + " " + kept.string(), "LC_ALL=C.UTF-8");
    EXPECT_EQ(x.code, c.extract) << x.output;
    EXPECT_EQ(xk.code, c.extract) << xk.output;
    if (c.extract == 0) {
      for (const auto& file : files) {
        EXPECT_EQ(readBytes(out / file.first), file.second) << file.first;
        EXPECT_EQ(readBytes(kept / file.first), file.second) << file.first;
      }
      if (c.finding) {
        EXPECT_NE(x.output.find(c.finding), std::string::npos) << x.output;
      }
      // A note turns into a fault when asked.
      if (c.finding) {
        fs::remove_all(out);
        EXPECT_EQ(run("verify --strict " + pkg.string()).code, 1);
        EXPECT_EQ(run("extract --strict " + pkg.string() + " " + out.string()).code, 5);
        EXPECT_FALSE(fs::exists(out));
      }
    } else {
      if (c.list == 0) {
        EXPECT_NE(x.output.find("nothing extracted"), std::string::npos) << x.output;
      }
      if (c.list == 0) {
        EXPECT_NE(x.output.find(c.finding), std::string::npos) << x.output;
      }
      EXPECT_FALSE(fs::exists(out)) << x.output;
      size_t inKept = 0;
      for (const auto& e : fs::recursive_directory_iterator(kept))
        inKept += e.path().filename() == "mine.txt" ? 1 : 100;
      EXPECT_EQ(inKept, 1u) << xk.output;
    }
    // No temporary folder stays beside the target.
    for (const auto& e : fs::directory_iterator(dir_)) EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  }
}

// What a package says is printed for a person at a terminal: control
// bytes in its names and version texts are shown as <0xNN>, never sent raw,
// in UTF-8 and in a plain locale alike.
TEST_F(OnesetupCli, ListShowsControlBytesEscaped) {
  ASSERT_EQ(build("setup.exe").code, 0);
  Bytes pkg = readBytes(dir_ / "setup.exe");
  // The version texts as a crafted package could hold them: "test build"
  // with an escape, "nightly" with U+009D (an unassigned code page byte).
  auto patch = [&pkg](const std::string& text, uint16_t unit) {
    Bytes wide;
    for (char c : text) wide.insert(wide.end(), {uint8_t(c), 0});
    auto at = std::search(pkg.begin(), pkg.end(), wide.begin(), wide.end());
    ASSERT_NE(at, pkg.end()) << text;
    at[0] = uint8_t(unit);
    at[1] = uint8_t(unit >> 8);
  };
  patch("test build", 0x1B);
  patch("nightly", 0x9D);
  writeBytes(dir_ / "crafted.exe", pkg);
  test::PackageFixture f;
  f.product = "Table Product";
  f.records = {test::storedRecord({'x'})};
  f.entries = {{"\\a\x7F.txt", 0x20, 0, 1, 0x2020, 0}, {"\\a\x7F.TXT", 0x20, 0, 1, 0x2020, 0}};
  writeBytes(dir_ / "names.exe", test::writePackage(f));
  for (const char* locale : {"LC_ALL=C.UTF-8", "LC_ALL=C"}) {
    SCOPED_TRACE(locale);
    const Result l = run("list " + (dir_ / "crafted.exe").string(), locale);
    EXPECT_EQ(l.code, 0) << l.output;
    EXPECT_NE(l.output.find("Version Comments: <0x1B>est build\n"), std::string::npos) << l.output;
    EXPECT_NE(l.output.find("Version SpecialBuild: <0x9D>ightly\n"), std::string::npos) << l.output;
    const Result n = run("list " + (dir_ / "names.exe").string(), locale);
    EXPECT_NE(n.output.find("\\a<0x7F>.txt\n"), std::string::npos) << n.output;
    const Result v = run("verify " + (dir_ / "names.exe").string(), locale);
    EXPECT_NE(v.output.find("entry \\a<0x7F>.TXT: \\a<0x7F>.TXT and \\a<0x7F>.txt"), std::string::npos) << v.output;
    for (const Result* r : {&l, &n, &v}) {
      for (const std::string raw : {"\x1B", "\x7F", "\xC2\x9D", "\x9D"})
        EXPECT_EQ(r->output.find(raw), std::string::npos) << r->output;
    }
  }
}

TEST_F(OnesetupCli, WhatIsNoPackageIsSaidFirst) {
  struct Case {
    const char* name;
    Bytes file;
    const char* message;
  };
  Bytes noRecord(64, 'x');
  writeLe32(&noRecord[60], 20);  // a trailer pointing at no "pack" magic
  const Case cases[] = {
      {"too short", Bytes(10, 'x'), "not a OneSetup package: too short (10 bytes)"},
      {"text file", Bytes(100, 'x'), "not a OneSetup package: no descriptor trailer (the last 4 bytes give"},
      {"trailer to no record", noRecord, "not a OneSetup package: no descriptor record where the trailer points"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(dir_ / "plain.bin", c.file);
    for (const char* command : {"list ", "verify "}) {
      Result r = run(command + (dir_ / "plain.bin").string());
      EXPECT_NE(r.code, 0);
      EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
  }
}

TEST_F(OnesetupCli, SameInputsGiveIdenticalOutput) {
  ASSERT_EQ(build("a.exe").code, 0);
  // Other modification times must not matter once the date is fixed.
  fs::last_write_time(dir_ / "src/Program.txt", fs::file_time_type::clock::now() - std::chrono::hours(50));
  ASSERT_EQ(build("b.exe").code, 0);
  EXPECT_TRUE(readBytes(dir_ / "a.exe") == readBytes(dir_ / "b.exe"));
}

// A file of zeros whose content checksum comes out 0 is packed with that
// checksum: verify --strict finds nothing unchecked in the builder's own
// package, and the zeros take next to nothing in it.
TEST_F(OnesetupCli, ContentWithChecksumZeroPassesStrictVerify) {
  writeBytes(dir_ / "src/zeros.bin", Bytes(1 << 20, 0));
  ASSERT_EQ(build("setup.exe").code, 0);
  Result v = run("verify --strict " + (dir_ / "setup.exe").string());
  EXPECT_EQ(v.code, 0) << v.output;
  EXPECT_EQ(v.output.find("note"), std::string::npos) << v.output;
  EXPECT_LT(fs::file_size(dir_ / "setup.exe"), fs::file_size(FIXTURE_LAUNCHER) + 64 * 1024);
}

// Files are packed on several threads and written as their turn comes, the
// zero bytes after the image going in at the end: the package must be the
// same for every thread count, and sound, whatever padding the descriptor
// asks for. Many files of mixed sizes (several blocks, stored, empty) keep
// the threads finishing out of order.
TEST_F(OnesetupCli, EveryThreadCountGivesTheSamePackage) {
  for (int i = 0; i < 40; ++i) {
    Bytes b(size_t(i) * i * 50 + (i % 7 == 0 ? 0 : 1));  // up to 76 KB: two blocks
    std::mt19937 rng{uint32_t(i)};
    for (size_t k = 0; k < b.size(); ++k) b[k] = i % 5 == 0 ? uint8_t(rng()) : uint8_t("setup "[k % 6] + k / 1000 % 3);
    writeBytes(dir_ / "src/many" / ("f" + std::to_string(i) + ".bin"), b);
  }
  const size_t launcherSize = readBytes(FIXTURE_LAUNCHER).size();
  std::set<size_t> paddings;
  for (int extra = 0; extra < 8; ++extra) {
    SCOPED_TRACE("extra " + std::to_string(extra));
    writeText(dir_ / "src/grows.txt", std::string(size_t(extra) * 3, 'g'));
    ASSERT_EQ(build("one.exe", "-j 1").code, 0);
    const Bytes one = readBytes(dir_ / "one.exe");
    // The default (one thread per processor) once, more threads than
    // processors every time.
    Result b = build("many.exe", extra == 0 ? "" : "-j 5");
    ASSERT_EQ(b.code, 0) << b.output;
    EXPECT_TRUE(readBytes(dir_ / "many.exe") == one);
    Result v = run("verify --strict " + (dir_ / "one.exe").string());
    EXPECT_EQ(v.code, 0) << v.output;
    PackageView view;
    std::string error;
    ASSERT_TRUE(readPackageDescriptor(one, view, error)) << error;
    for (const Entry& e : view.descriptor.entries)
      if (isFileEntry(e)) {
        paddings.insert(e.dataOffset - launcherSize - 1);
        break;
      }
  }
  // The zero bytes after the pad byte are inserted when the records are
  // already written: some of these packages must have had them.
  EXPECT_GT(paddings.size(), 1u);
}

// `compression = lzma` (or --compression lzma) makes a package that
// verifies without a note and extracts to the same files as the JC one.
TEST_F(OnesetupCli, LzmaPackageReadsLikeAJcOne) {
  ASSERT_EQ(build("jc.exe").code, 0);
  Result b = build("lzma.exe", "--compression lzma -j 1");
  ASSERT_EQ(b.code, 0) << b.output;
  const fs::path pkg = dir_ / "lzma.exe";
  EXPECT_LT(fs::file_size(pkg), fs::file_size(dir_ / "jc.exe"));
  Result v = run("verify --strict " + pkg.string());
  EXPECT_EQ(v.code, 0) << v.output;
  Result l = run("list " + pkg.string());
  EXPECT_NE(l.output.find("file, solid"), std::string::npos) << l.output;
  EXPECT_NE(l.output.find("solid block 1: "), std::string::npos) << l.output;
  ASSERT_EQ(run("extract " + (dir_ / "jc.exe").string() + " " + (dir_ / "from_jc").string()).code, 0);
  ASSERT_EQ(run("extract " + pkg.string() + " " + (dir_ / "from_lzma").string()).code, 0);
  size_t files = 0;
  for (const auto& f : fs::recursive_directory_iterator(dir_ / "from_jc")) {
    if (!f.is_regular_file()) continue;
    ++files;
    EXPECT_EQ(readBytes(f.path()), readBytes(dir_ / "from_lzma" / fs::relative(f.path(), dir_ / "from_jc")))
        << f.path();
  }
  EXPECT_EQ(files, 5u);
  // The project file's key is the same setting, and threads change nothing.
  writeText(
      dir_ / "project.ini", "[package]\ncompression = lzma\n" + [&] {
        const Bytes p = readBytes(dir_ / "project.ini");
        return std::string(p.begin() + 10, p.end());  // after "[package]\n"
      }());
  ASSERT_EQ(build("again.exe", "-j 3").code, 0);
  EXPECT_TRUE(readBytes(dir_ / "again.exe") == readBytes(pkg));
}

TEST_F(OnesetupCli, VerifyNamesTheDamagedEntry) {
  ASSERT_EQ(build("setup.exe").code, 0);
  Bytes file = readBytes(dir_ / "setup.exe");
  PackageView view;
  std::string error;
  ASSERT_TRUE(readPackageDescriptor(file, view, error));
  for (const Entry& e : view.descriptor.entries) {
    if (e.path != "\\bin\\data.bin") continue;
    Bytes damaged = file;
    damaged[(e.dataOffset + e.dataEnd) / 2] ^= 0x10;
    writeBytes(dir_ / "damaged.exe", damaged);
  }
  Result v = run("verify " + (dir_ / "damaged.exe").string());
  EXPECT_EQ(v.code, 1) << v.output;
  EXPECT_NE(v.output.find("entry \\bin\\data.bin: CRC mismatch"), std::string::npos) << v.output;

  // A damaged trailer leaves nothing to check: one line, still non-zero.
  Bytes cut = file;
  writeLe32(&cut[cut.size() - 4], 0xFFFFFF);
  writeBytes(dir_ / "cut.exe", cut);
  Result c = run("verify " + (dir_ / "cut.exe").string());
  EXPECT_EQ(c.code, 1) << c.output;
  EXPECT_NE(c.output.find("trailer"), std::string::npos) << c.output;
}

TEST_F(OnesetupCli, ExtractRefusesPathsOutsideTheFolder) {
  for (const char* path : {"\\..\\evil.txt", "\\a\\..\\..\\evil.txt", "\\C:evil.txt", "\\\\server\\evil.txt"}) {
    SCOPED_TRACE(path);
    PackageInput input;
    input.launcher = Bytes(64, 0x4D);
    input.product = "Hostile";
    PackageItem good;
    good.entry.path = "\\good.txt";
    good.entry.flags = kFlagFileMark;
    good.content = {'o', 'k'};
    PackageItem bad;
    bad.entry.path = path;
    bad.entry.flags = kFlagFileMark;
    bad.content = {'x'};
    input.items = {good, bad};
    writeBytes(dir_ / "hostile.exe", assemblePackage(input));
    Result x = run("extract " + (dir_ / "hostile.exe").string() + " " + (dir_ / "target").string());
    EXPECT_EQ(x.code, 5) << x.output;
    EXPECT_FALSE(fs::exists(dir_ / "evil.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "target/good.txt"));  // nothing is written once one path is bad
  }
}

TEST_F(OnesetupCli, Errors) {
  struct Case {
    const char* name;
    std::string args;
    int code;
    const char* message;
    std::string env = "";
  };
  writeText(dir_ / "bell.txt", "Line one\r\n\tRing\x07\r\n");
  writeBytes(dir_ / "appended.exe", [] {
    Bytes b = readBytes(FIXTURE_LAUNCHER);
    b.push_back(0);
    return b;
  }());
  const std::string project = (dir_ / "project.ini").string();
  const Case cases[] = {
      {"no command", "", 2, "no command"},
      {"no launcher", "build " + project + " -o x.exe", 3, "no launcher image"},
      {"unknown option", "build " + project + " --frobnicate 1", 2, "unknown option"},
      {"unknown compression", "build " + project + " --launcher " + FIXTURE_LAUNCHER + " --compression zip -o x.exe", 2,
       "compression must be jc or lzma, not \"zip\""},
      {"data after the image",
       "build " + project + " --launcher " + (dir_ / "appended.exe").string() + " -o " + (dir_ / "y.exe").string(), 3,
       "after its last section"},
      {"not a PE file",
       "build " + project + " --launcher " + (dir_ / "info.txt").string() + " -o " + (dir_ / "y.exe").string(), 3,
       "not a PE file"},
      {"version text too long",
       "build " + project + " --launcher " + FIXTURE_LAUNCHER + " --version comments=" + std::string(2000, 'c') +
           " -o " + (dir_ / "y.exe").string(),
       3, "has room for"},
      {"bad file version",
       "build " + project + " --launcher " + FIXTURE_LAUNCHER + " --version file_version=1.2.3 -o " +
           (dir_ / "y.exe").string(),
       3, "four numbers"},
      {"shortcut to nothing",
       "build " + project + " --launcher " + FIXTURE_LAUNCHER + " --shortcut nothing.txt -o " +
           (dir_ / "y.exe").string(),
       3, "names no file"},
      {"list of a non-package", "list " + project, 5, "trailer"},
      {"file version part over 65535",
       "build " + project + " --launcher " + FIXTURE_LAUNCHER + " --version file_version=4294967297.2.3.4 -o " +
           (dir_ / "y.exe").string(),
       3, "four numbers"},
      {"file version with a blank",
       "build " + project + " --launcher " + FIXTURE_LAUNCHER + " --version 'file_version=1. 2.3.4' -o " +
           (dir_ / "y.exe").string(),
       3, "four numbers"},
      {"terminal escape in a version text",
       "build " + project + " --launcher " + FIXTURE_LAUNCHER + " --version 'comments=\x1B]2;pwned\x07' -o " +
           (dir_ / "y.exe").string(),
       3, "version value comments holds the control character 0x1B"},
      {"control character in the info text",
       "build " + project + " --launcher " + FIXTURE_LAUNCHER + " --info " + (dir_ / "bell.txt").string() + " -o " +
           (dir_ / "y.exe").string(),
       3, "info text holds the control character 0x07"},
      {"SOURCE_DATE_EPOCH with a blank",
       "build " + project + " --launcher " + FIXTURE_LAUNCHER + " -o " + (dir_ / "y.exe").string(), 3,
       "SOURCE_DATE_EPOCH must be seconds since 1970 in decimal digits, not \"1700000000 \"",
       "SOURCE_DATE_EPOCH='1700000000 '"},
      {"SOURCE_DATE_EPOCH negative",
       "build " + project + " --launcher " + FIXTURE_LAUNCHER + " --date 5 -o " + (dir_ / "y.exe").string(), 3,
       "SOURCE_DATE_EPOCH must be seconds", "SOURCE_DATE_EPOCH=-1"},
      {"extract into an empty name", "extract " + project + " ''", 2,
       "onesetup: extract needs a folder to write into, not an empty name"},
      {"no threads", "build " + project + " -j 0", 2, "needs a number of threads from 1"},
      {"threads not a number", "build " + project + " --jobs two", 2, "needs a number of threads from 1"},
      // --date reads as the project file's date= does: digits only.
      {"date with a sign",
       "build " + project + " --launcher " + FIXTURE_LAUNCHER + " --date +5 -o " + (dir_ / "y.exe").string(), 2,
       "--date needs seconds, not +5"},
      {"date with a blank",
       "build " + project + " --launcher " + FIXTURE_LAUNCHER + " --date ' 5' -o " + (dir_ / "y.exe").string(), 2,
       "--date needs seconds, not  5"},
      {"date past 32 bits",
       "build " + project + " --launcher " + FIXTURE_LAUNCHER + " --date 4294967296 -o " + (dir_ / "y.exe").string(), 2,
       "--date needs seconds, not 4294967296"},
  };
  for (const Case& c : cases) {
    Result r = run(c.args, c.env);
    EXPECT_EQ(r.code, c.code) << c.name << ": " << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.name << ": " << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << c.name << ": one line wanted: " << r.output;
  }
  EXPECT_FALSE(fs::exists(dir_ / "y.exe"));
  EXPECT_FALSE(fs::exists(dir_ / "y.exe.tmp"));
}

// Without --launcher the stub comes from ONESETUP_STUBS, else from
// ../share/onesetup/stubs beside the executable, else the error says where
// it looked.
TEST_F(OnesetupCli, DefaultStubIsFound) {
  const fs::path prefix = dir_ / "prefix";
  const fs::path stubs = prefix / "share/onesetup/stubs";
  fs::create_directories(prefix / "bin");
  fs::copy_file(ONESETUP_EXE, prefix / "bin/onesetup");
  const std::string installed = (prefix / "bin/onesetup").string();
  const std::string args =
      "build " + (dir_ / "project.ini").string() + " --date 1000000000 -o " + (dir_ / "d.exe").string();

  Result missing = run(args, "", installed);
  EXPECT_EQ(missing.code, 3) << missing.output;
  EXPECT_NE(missing.output.find("no launcher.exe in " + stubs.string() + " (the stubs folder beside " + installed),
            std::string::npos)
      << missing.output;
  Result v = run("--version", "", installed);
  EXPECT_EQ(v.code, 0) << v.output;
  EXPECT_NE(v.output.find("stubs: none"), std::string::npos) << v.output;

  writeBytes(stubs / "launcher.exe", readBytes(FIXTURE_LAUNCHER));
  Result b = run(args, "", installed);
  ASSERT_EQ(b.code, 0) << b.output;
  ASSERT_EQ(build("given.exe").code, 0);
  EXPECT_TRUE(readBytes(dir_ / "d.exe") == readBytes(dir_ / "given.exe"));
  v = run("-V", "", installed);
  EXPECT_EQ(v.code, 0) << v.output;
  EXPECT_EQ(v.output, "onesetup " ONESETUP_VERSION "\nstubs: " + stubs.string() + " (the stubs folder beside " +
                          installed + ")\n");

  // ONESETUP_STUBS wins, and is not passed over when it lacks the stub.
  fs::create_directories(dir_ / "empty");
  Result e = run(args, "ONESETUP_STUBS=" + (dir_ / "empty").string(), installed);
  EXPECT_EQ(e.code, 3) << e.output;
  EXPECT_NE(e.output.find("no launcher.exe in " + (dir_ / "empty").string() + " (the folder ONESETUP_STUBS names"),
            std::string::npos)
      << e.output;
  fs::remove(dir_ / "d.exe");
  Result s = run(args, "ONESETUP_STUBS=" + stubs.string());
  EXPECT_EQ(s.code, 0) << s.output;
  EXPECT_TRUE(readBytes(dir_ / "d.exe") == readBytes(dir_ / "given.exe"));
}

TEST_F(OnesetupCli, HelpAndVersion) {
  Result h = run("build --help");
  EXPECT_EQ(h.code, 0) << h.output;
  EXPECT_NE(h.output.find("--launcher FILE"), std::string::npos) << h.output;
  EXPECT_EQ(h.output.find("exit codes"), std::string::npos) << h.output;
  Result all = run("--help");
  EXPECT_EQ(all.code, 0);
  EXPECT_NE(all.output.find(h.output.substr(h.output.find("build options"))), std::string::npos) << all.output;
  for (const char* part : {"onesetup --version", "SOURCE_DATE_EPOCH", "ONESETUP_STUBS", "exit codes"})
    EXPECT_NE(all.output.find(part), std::string::npos) << part;
  Result v = run("--version");
  EXPECT_EQ(v.code, 0);
  EXPECT_EQ(v.output.rfind("onesetup " ONESETUP_VERSION "\nstubs: ", 0), 0u) << v.output;
}

Bytes packedRecordHeader(uint32_t packed, uint32_t unpacked, uint32_t crc) {
  Bytes r(16);
  writeLe32(&r[0], 0x6B636170);
  writeLe32(&r[4], packed);
  writeLe32(&r[8], unpacked);
  writeLe32(&r[12], crc);
  return r;
}

constexpr long kGiB = 1024 * 1024;  // in KiB

using test::childPeakKib;

TEST_F(OnesetupCli, RecordHeadersAreCheckedBeforeAnythingIsAllocated) {
  // A record of 16 bytes asks for 2 GiB; so does a JC stream whose header
  // agrees with its record but whose bit data is rubbish.
  const uint32_t huge = 0x7FFFFFF0;
  Bytes stream = {'J', 'C'};
  stream.resize(64, 0xA5);
  writeLe32(&stream[2], huge);
  Bytes lying = packedRecordHeader(uint32_t(stream.size()), huge, crc32(stream.data(), uint32_t(stream.size())));
  lying.insert(lying.end(), stream.begin(), stream.end());

  Bytes emptyDescriptor = Bytes(64, 'M');
  emptyDescriptor.push_back(0);
  const Bytes header = packedRecordHeader(0, huge, 0);  // the CRC of no bytes is 0
  emptyDescriptor.insert(emptyDescriptor.end(), header.begin(), header.end());
  emptyDescriptor.resize(emptyDescriptor.size() + 4);
  writeLe32(&emptyDescriptor[emptyDescriptor.size() - 4], 16);
  writeBytes(dir_ / "no_stream.exe", emptyDescriptor);

  PackageInput input;
  input.launcher = Bytes(64, 'M');
  input.product = "Greedy";
  for (int i = 0; i < 8; ++i) {
    PackageItem item;
    item.entry.path = "\\big" + std::to_string(i) + ".bin";
    item.entry.flags = kFlagFileMark;
    item.entry.size = huge;
    item.rawRecord = true;
    item.record = lying;
    input.items.push_back(item);
  }
  writeBytes(dir_ / "lying.exe", assemblePackage(input));

  Result l = run("list " + (dir_ / "no_stream.exe").string());
  EXPECT_EQ(l.code, 5) << l.output;
  EXPECT_NE(l.output.find("JC stream header does not match"), std::string::npos) << l.output;
  // A bound above what the headers ask for, so that every header is read.
  Result v = run("verify --max-size 64G " + (dir_ / "lying.exe").string());
  EXPECT_EQ(v.code, 1) << v.output;
  EXPECT_NE(v.output.find("entry \\big7.bin: JC stream does not decode"), std::string::npos) << v.output;
  Result x = run("extract --max-size 64G " + (dir_ / "lying.exe").string() + " " + (dir_ / "out").string());
  EXPECT_EQ(x.code, 5) << x.output;
  // Reading the rubbish of a stream commits next to nothing of its buffer;
  // AddressSanitizer's shadow of it is an eighth of it.
  EXPECT_LT(childPeakKib(), kGiB) << "a header that asks for 2 GiB got it";
}

TEST_F(OnesetupCli, OnlyTheTrailerDescriptorAndRecordsAreRead) {
  // 2 GiB of the data area that no entry uses lie between the records and
  // the descriptor record: sparse, they take no room on disk, and reading
  // them would take seconds and 2 GiB of memory.
  const Bytes alpha = {'a', 'l', 'p', 'h', 'a'}, beta = {'b', 'e', 't', 'a'};
  test::PackageFixture f;
  f.product = "Gap";
  f.records = {test::jcRecord(alpha), test::storedRecord(beta)};
  f.entries = {{"\\a.txt", 0x20, 1000000000, uint32_t(alpha.size()), 0x20, 0},
               {"\\b.txt", 0x20, 1000000000, uint32_t(beta.size()), 0x20, 1}};
  const Bytes whole = test::writePackage(f);
  const size_t tail = readLe32(&whole[whole.size() - 4]) + 4;  // descriptor record and trailer
  const fs::path pkg = dir_ / "gap.exe";
  writeBytes(pkg, Bytes(whole.begin(), whole.end() - long(tail)));
  fs::resize_file(pkg, whole.size() - tail + 0x80000000ull);
  std::ofstream(pkg, std::ios::binary | std::ios::app)
      .write(reinterpret_cast<const char*>(&whole[whole.size() - tail]), std::streamsize(tail));

  Result l = run("list " + pkg.string());
  EXPECT_EQ(l.code, 0) << l.output;
  EXPECT_NE(l.output.find("2 entries"), std::string::npos) << l.output;
  Result v = run("verify " + pkg.string());
  EXPECT_EQ(v.code, 0) << v.output;
  Result x = run("extract " + pkg.string() + " " + (dir_ / "out").string());
  EXPECT_EQ(x.code, 0) << x.output;
  EXPECT_EQ(readBytes(dir_ / "out/a.txt"), alpha);
  EXPECT_EQ(readBytes(dir_ / "out/b.txt"), beta);
  EXPECT_LT(childPeakKib(), kGiB) << "the unused data area was read";
}

TEST_F(OnesetupCli, SourceFileOverTheLimitIsRefusedUnread) {
  // Sparse: 2 GiB that take no room on disk, and would take seconds and
  // 2 GiB of memory to read.
  const fs::path big = dir_ / "src/huge.bin";
  std::ofstream(big).close();
  fs::resize_file(big, 0x80000000ull);
  Result b = build("setup.exe");
  EXPECT_EQ(b.code, 3) << b.output;
  EXPECT_NE(b.output.find("huge.bin is too large (2147483648 bytes"), std::string::npos) << b.output;
  EXPECT_LT(childPeakKib(), kGiB) << "the file was read";
  EXPECT_FALSE(fs::exists(dir_ / "setup.exe"));
}

// A file larger than the memory a build may take is read and packed a
// window at a time: under a limit of 80 MB of address space, a sparse file
// of 100 MiB of zeros builds. One thread, since every further thread
// reserves 64 MiB of address space for its heap; more threads make the same
// package. (AddressSanitizer reserves terabytes of address space, so a
// build with it runs without the limit, on a file just large enough to be
// read in windows.)
TEST_F(OnesetupCli, ALargeFileIsPackedInWindows) {
#if defined(__SANITIZE_ADDRESS__)
  const std::string limit;
  const uint64_t mib = 20;
#else
  const std::string limit = "ulimit -v 80000 && ";
  const uint64_t mib = 100;
#endif
  const fs::path big = dir_ / "src/zeros.bin";
  std::ofstream(big).close();
  fs::resize_file(big, (mib << 20) + 4);  // an odd number of words: checksum 1, so packed
  const std::string args = "build " + (dir_ / "project.ini").string() + " --launcher " + FIXTURE_LAUNCHER +
                           " --date 1000000000 -j 1 -o " + (dir_ / "one.exe").string();
  Result limited = runShell(limit + "env -u ONESETUP_STUBS " ONESETUP_EXE " " + args);
  ASSERT_EQ(limited.code, 0) << limited.output;
  Result b = build("three.exe", "-j 3");
  ASSERT_EQ(b.code, 0) << b.output;
  const Bytes one = readBytes(dir_ / "one.exe");
  EXPECT_TRUE(readBytes(dir_ / "three.exe") == one);
  EXPECT_LT(one.size(), size_t(1) << 20);
  Result v = run("verify --strict " + (dir_ / "one.exe").string());
  EXPECT_EQ(v.code, 0) << v.output;
}

TEST_F(OnesetupCli, NothingIsWrittenThroughAPlantedLink) {
  writeText(dir_ / "victim.cfg", "precious");
  writeText(dir_ / "outside/Program.txt", "precious");
  // Links under the names a temporary file would have, and at the final
  // name of the build's output.
  fs::create_symlink(dir_ / "victim.cfg", dir_ / "setup.exe.tmp");
  fs::create_symlink(dir_ / "victim.cfg", dir_ / "linked.exe");
  fs::create_directories(dir_ / "out");
  fs::create_symlink(dir_ / "outside/Program.txt", dir_ / "out/Program.txt.tmp");

  Result b = build("setup.exe");
  ASSERT_EQ(b.code, 0) << b.output;
  Result b2 = build("linked.exe");
  ASSERT_EQ(b2.code, 0) << b2.output;
  EXPECT_FALSE(fs::is_symlink(dir_ / "linked.exe"));  // the link is replaced, not followed
  EXPECT_EQ(readBytes(dir_ / "linked.exe"), readBytes(dir_ / "setup.exe"));

  Result x = run("extract " + (dir_ / "setup.exe").string() + " " + (dir_ / "out").string());
  ASSERT_EQ(x.code, 0) << x.output;
  EXPECT_EQ(readBytes(dir_ / "out/Program.txt"), readBytes(dir_ / "src/Program.txt"));

  const Bytes precious = {'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'};
  EXPECT_EQ(readBytes(dir_ / "victim.cfg"), precious);
  EXPECT_EQ(readBytes(dir_ / "outside/Program.txt"), precious);
  EXPECT_TRUE(fs::is_symlink(dir_ / "setup.exe.tmp"));
  // No temporary file is left behind, and outputs get the usual permissions.
  for (const auto& e : fs::directory_iterator(dir_ / "out"))
    EXPECT_TRUE(e.path().filename() == "Program.txt.tmp" || e.path().filename().string()[0] != '.') << e.path();
  EXPECT_NE(fs::status(dir_ / "setup.exe").permissions() & fs::perms::others_read, fs::perms::none);
}

TEST_F(OnesetupCli, UnreadableSubfolderFailsTheBuild) {
  // root reads any folder; without these two capabilities it obeys the mode
  // bits like anybody else.
  std::string prefix;
  if (geteuid() == 0) {
    if (std::system("setpriv --bounding-set=-dac_override,-dac_read_search true >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "running as root and setpriv cannot drop the capabilities that read any folder";
    prefix = "setpriv --bounding-set=-dac_override,-dac_read_search ";
  }
  writeText(dir_ / "src/zzz_after.txt", "listed after the bad folder");
  fs::permissions(dir_ / "src/sub", fs::perms::none);
  Result b = run("build " + (dir_ / "project.ini").string() + " --launcher " + FIXTURE_LAUNCHER + " -o " +
                     (dir_ / "setup.exe").string(),
                 "", prefix + ONESETUP_EXE);
  fs::permissions(dir_ / "src/sub", fs::perms::owner_all);
  EXPECT_EQ(b.code, 3) << b.output;
  EXPECT_NE(b.output.find("cannot read folder " + (dir_ / "src/sub").string()), std::string::npos) << b.output;
  EXPECT_FALSE(fs::exists(dir_ / "setup.exe"));
}

TEST_F(OnesetupCli, SymbolicLinksInTheSourceFolder) {
  writeText(dir_ / "elsewhere/far.txt", "far away");
  struct Case {
    const char* name;
    const char* link;  // inside src
    fs::path target;   // absolute
    const char* option;
    int code;
    const char* expect;  // in the list output, or in the error
  };
  const Case cases[] = {
      {"to a folder inside", "linked", dir_ / "src/sub", "", 0, "\\linked\\deeper\\notes.txt"},
      {"to a file inside", "alias.txt", dir_ / "src/Program.txt", "", 0, "\\alias.txt"},
      {"to a folder outside", "far", dir_ / "elsewhere", "", 3, "leads out of the source folder"},
      {"to a file outside", "far.txt", dir_ / "elsewhere/far.txt", "", 3, "leads out of the source folder"},
      {"outside, taken", "far", dir_ / "elsewhere", "--follow-links", 0, "\\far\\far.txt"},
      {"loop", "sub/deeper/up", dir_ / "src/sub", "", 3, "(a loop)"},
      {"loop, even when outside links are taken", "sub/deeper/up", dir_ / "src", "--follow-links", 3, "(a loop)"},
      {"broken", "gone", dir_ / "nothing", "", 3, "leads nowhere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_symlink(c.target, dir_ / "src" / c.link);
    Result b = build("setup.exe", c.option);
    fs::remove(dir_ / "src" / c.link);
    ASSERT_EQ(b.code, c.code) << b.output;
    if (c.code != 0) {
      EXPECT_NE(b.output.find(c.expect), std::string::npos) << b.output;
      continue;
    }
    Result l = run("list " + (dir_ / "setup.exe").string());
    EXPECT_NE(l.output.find(c.expect), std::string::npos) << l.output;
  }
}

TEST_F(OnesetupCli, NamesWindowsCannotCreateAreRefused) {
  // The builder refuses them in the source folder and in remove paths;
  // extract and verify refuse a package that holds them.
  for (const char* name : {"CON", "nul.txt", "aux/x", "Prn .log", "com1", "COM\xC2\xB9.txt"}) {
    SCOPED_TRACE(name);
    writeText(dir_ / "src" / name, "device");
    Result b = build("setup.exe");
    fs::remove_all(dir_ / "src" / fs::path(name).begin()->string());
    EXPECT_EQ(b.code, 3) << b.output;
    EXPECT_NE(b.output.find("cannot be installed"), std::string::npos) << b.output;
  }
  Result r = build("setup.exe", "--remove-file old/lpt1.txt");
  EXPECT_EQ(r.code, 3) << r.output;

  for (const char* path : {"\\CON", "\\nul.txt", "\\aux\\x", "\\a\x01", "\\dot.", "\\blank \\x", "\\a\\com9.txt"}) {
    SCOPED_TRACE(path);
    PackageInput input;
    input.launcher = Bytes(64, 0x4D);
    input.product = "Hostile";
    PackageItem bad;
    bad.entry.path = path;
    bad.entry.flags = kFlagFileMark;
    bad.content = {'x'};
    input.items = {bad};
    writeBytes(dir_ / "hostile.exe", assemblePackage(input));
    Result x = run("extract " + (dir_ / "hostile.exe").string() + " " + (dir_ / "target").string());
    EXPECT_EQ(x.code, 5) << x.output;
    EXPECT_TRUE(!fs::exists(dir_ / "target") || fs::is_empty(dir_ / "target")) << x.output;
    Result v = run("verify " + (dir_ / "hostile.exe").string());
    EXPECT_EQ(v.code, 1) << v.output;
    EXPECT_NE(v.output.find("cannot create"), std::string::npos) << v.output;
  }
}

// Names that Windows takes for one (its case rule covers every letter, not
// ASCII only), a folder and a file of one name, and
// paths no installation folder leaves room for are refused from the source
// folder; names Windows keeps apart pass.
TEST_F(OnesetupCli, SourceNamesThatAreOneOnWindows) {
  struct Case {
    const char* what;
    std::vector<std::string> files;  // made in src/, then removed
    const char* message;             // nullptr: built
  };
  const std::string longPath = std::string(200, 'a') + "/" + std::string(60, 'b');
  std::string cjk50;
  for (int i = 0; i < 50; ++i) cjk50 += "\xE6\x97\xA5";  // 日: three bytes, one UTF-16 unit
  const Case cases[] = {
      {"ASCII case", {"Read.me", "READ.ME"}, "are one on Windows"},
      {"\xC3\x89 and \xC3\xA9", {"\xC3\x89t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9.txt"}, "are one on Windows"},
      {"\xC5\xA0 and \xC5\xA1", {"\xC5\xA0.txt", "\xC5\xA1.txt"}, "are one on Windows"},
      {"\xC5\xB8 and \xC3\xBF", {"\xC5\xB8", "\xC3\xBF"}, "are one on Windows"},
      {"a folder and a file", {"Data/x.txt", "DATA"}, "are one on Windows"},
      {"\xC5\x81 and \xC5\x82", {"\xC5\x81.txt", "\xC5\x82.txt"}, "are one on Windows"},
      {"\xD0\x96 and \xD0\xB6", {"\xD0\x96/a", "\xD0\xB6"}, "are one on Windows"},
      {"a path over 255 bytes", {longPath}, "path too long to be installed (over 255 characters)"},
      {"a path of 301 bytes but 103 characters", {cjk50 + "/" + cjk50}, nullptr},
      {"\xC3\x9F and ss stay apart",
       {"Stra\xC3\x9F"
        "e.txt",
        "STRASSE.txt"},
       nullptr},
      {"\xC3\xB7 has no case", {"\xC3\xB7.txt", "\xC3\x97.txt"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& f : c.files) writeText(dir_ / "src" / f, "x");
    fs::remove(dir_ / "names.exe");
    const Result b = build("names.exe");
    for (const std::string& f : c.files) fs::remove_all(dir_ / "src" / fs::path(f).begin()->string());
    if (!c.message) {
      EXPECT_EQ(b.code, 0) << b.output;
      continue;
    }
    EXPECT_EQ(b.code, 3) << b.output;
    EXPECT_NE(b.output.find(c.message), std::string::npos) << b.output;
    EXPECT_FALSE(fs::exists(dir_ / "names.exe"));
  }
  // The names are printed as they were given (UTF-8), not in the package's code page.
  writeText(dir_ / "src/\xC5\xA0.txt", "x");
  writeText(dir_ / "src/\xC5\xA1.txt", "x");
  const Result b = build("names.exe");
  EXPECT_NE(b.output.find("\\\xC5\xA0.txt"), std::string::npos) << b.output;
  EXPECT_NE(b.output.find("\\\xC5\xA1.txt"), std::string::npos) << b.output;
}

TEST_F(OnesetupCli, PackageArgumentThatIsNoFile) {
  // A plain line each, with the code the command documents for an
  // unreadable package: 5 for list and extract, 1 for verify.
  struct Case {
    std::string args;
    int code;
    const char* message;
  };
  const std::string folder = dir_.string(), missing = (dir_ / "missing.exe").string();
  const Case cases[] = {
      {"list " + folder, 5, "is a folder, not a file"},
      {"verify " + folder, 1, "is a folder, not a file"},
      {"extract " + folder + " " + (dir_ / "x").string(), 5, "is a folder, not a file"},
      {"list " + missing, 5, "does not exist"},
      {"verify " + missing, 1, "does not exist"},
      {"extract " + missing + " " + (dir_ / "x").string(), 5, "does not exist"},
  };
  for (const Case& c : cases) {
    Result r = run(c.args);
    EXPECT_EQ(r.code, c.code) << c.args << ": " << r.output;
    EXPECT_EQ(r.output, "onesetup: package " + (c.args.find("missing") != std::string::npos ? missing : folder) + " " +
                            c.message + "\n")
        << c.args;
  }
}

TEST_F(OnesetupCli, LauncherWithAHugePeOffset) {
  Bytes image = readBytes(FIXTURE_LAUNCHER);
  writeLe32(&image[0x3C], 0xFFFFFFF0);
  writeBytes(dir_ / "bad.exe", image);
  Result b = run("build " + (dir_ / "project.ini").string() + " --launcher " + (dir_ / "bad.exe").string() + " -o " +
                 (dir_ / "setup.exe").string());
  EXPECT_EQ(b.code, 3) << b.output;
  EXPECT_NE(b.output.find("not a PE file"), std::string::npos) << b.output;

  // A package whose launcher part has it still lists.
  ASSERT_EQ(build("setup.exe").code, 0);
  Bytes package = readBytes(dir_ / "setup.exe");
  writeLe32(&package[0x3C], 0xFFFFFFF0);
  writeBytes(dir_ / "setup.exe", package);
  Result l = run("list " + (dir_ / "setup.exe").string());
  EXPECT_EQ(l.code, 0) << l.output;
  EXPECT_NE(l.output.find("Version: (launcher image not readable)"), std::string::npos) << l.output;
}

}  // namespace
}  // namespace onesetup
