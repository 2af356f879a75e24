// The project file as `onesetup build` reads it: exactly as written, the
// product name's rules, and the dates it and the environment give.
#include <gtest/gtest.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "package/package_reader.h"
#include "tests/native/builder/cli_fixture.h"
#include "tests/native/builder/package_fixture.h"

namespace fs = std::filesystem;

namespace onesetup {
namespace {

// The project file is read exactly as written: a long line is one line, an
// indented line is a line of its own, and what could be read two ways
// (a NUL, a key given twice) is refused naming the line.
TEST_F(OnesetupCli, ProjectFileIsReadExactly) {
  const std::string head = "[package]\nproduct = Test Product\nsource = src\n";
  struct Case {
    const char* name;
    std::string text;
    int code;
    const char* message;  // build's output (an error), or the product `list` shows
  };
  const Case cases[] = {
      {"a long comment line stays a comment", head + "; " + std::string(197, 'x') + "product = Evil\n", 0,
       "Product: Test Product\n"},
      {"a long value is one value", "[package]\nproduct = " + std::string(180, 'n') + "\nsource = src\n", 0,
       "Product: nnnnnnnnnn"},
      {"an indented line is not glued on", head + "   output = other.exe\n", 0, "Product: Test Product\n"},
      {"an indented line without a key", head.substr(0, head.size() - 12) + "  More\nsource = src\n", 3,
       "project.ini:3: syntax error"},
      {"CR LF line ends and comments", "[package]\r\nproduct = Test Product ; the name\r\n# x\r\nsource = src\r\n", 0,
       "Product: Test Product\n"},
      {"a NUL in a value", std::string("[package]\nproduct = Test\0Evil\nsource = src\n", 43), 3,
       "project.ini:2: NUL byte"},
      {"an escape in a value", head + "[version]\ncomments = \x1B]2;x\x07\n", 3,
       "project.ini:5: control character 0x1B"},
      {"a key given twice", head + "product = Other\n", 3,
       "project.ini:4: [package] product is given again (first on line 2)"},
      {"a version key given twice", head + "[version]\ncomments = a\n[version]\nComments = b\n", 3,
       "project.ini:7: [version] comments is given again (first on line 5)"},
      {"list keys repeat", head + "[entries]\nremove_file = a.txt\nremove_file = b.txt\n", 0,
       "Product: Test Product\n"},
      {"a key outside a section", "product = Test Product\n", 3, "project.ini:1: key product outside a section"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(dir_ / "project.ini", c.text);
    fs::remove(dir_ / "read.exe");
    const Result b = build("read.exe");
    EXPECT_EQ(b.code, c.code) << b.output;
    if (c.code != 0) {
      EXPECT_NE(b.output.find(c.message), std::string::npos) << b.output;
      EXPECT_FALSE(fs::exists(dir_ / "read.exe"));
      continue;
    }
    const Result l = run("list " + (dir_ / "read.exe").string());
    EXPECT_NE(l.output.find(c.message), std::string::npos) << l.output;
    EXPECT_EQ(l.output.find("Evil"), std::string::npos) << l.output;
  }
}

// The product name becomes a folder and a registry key name at install time:
// a name that is no plain name is refused before anything is written.
TEST_F(OnesetupCli, ProductNameMustBePlain) {
  const struct {
    std::string name;
    bool accepted;
  } cases[] = {
      {"Audit One", true},
      {std::string(200, 'n'), true},
      {"Caf\xC3\xA9 (2nd edition) & co.txt", true},  // UTF-8, stored in code page 1252
      {std::string(201, 'n'), false},
      {".", false},
      {"..", false},
      {"Tool.", false},
      {" Tool", false},
      {"Tool ", false},
      {"Tab\there", false},
      {"Bell\x07", false},
      {"Del\x7F", false},
      {"\\", false},
      {"Soft\\Key", false},
      {"a/b", false},
      {"a:b", false},
      {"a*b", false},
      {"a?b", false},
      {"a\"b", false},
      {"a<b", false},
      {"a>b", false},
      {"a|b", false},
      // It becomes the proposed folder and the program group's folder.
      {"CON", false},
      {"nul.txt", false},
      {"Com1", false},
      {"CONSOLE", true},
      {"Osc\xC2\x9D", false},  // U+009D, a C1 control (code page 1252's unassigned 0x9D)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ / "named.exe");
    Result r = build("named.exe", "--product '" + c.name + "'");
    if (c.accepted) {
      EXPECT_EQ(r.code, 0) << r.output;
      continue;
    }
    EXPECT_EQ(r.code, 3) << r.output;
    EXPECT_NE(r.output.find("is not one plain name"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir_ / "named.exe"));
    EXPECT_FALSE(fs::exists(dir_ / "named.exe.tmp"));
  }
}

// Stored dates are wall-clock seconds of the build's time zone; with
// SOURCE_DATE_EPOCH they are capped and counted as if that zone were UTC.
TEST_F(OnesetupCli, DatesAndTimeZones) {
  const int64_t mtime = 1400000000;
  struct Case {
    const char* env;
    uint32_t want;
  };
  const Case cases[] = {
      {"TZ=UTC0", uint32_t(mtime)},
      {"TZ=XXX-3", uint32_t(mtime + 3 * 3600)},  // three hours east of UTC
      {"TZ=XXX-3 SOURCE_DATE_EPOCH=1500000000", uint32_t(mtime)},
      {"TZ=XXX+5 SOURCE_DATE_EPOCH=1300000000", 1300000000u},
      {"TZ=UTC0 SOURCE_DATE_EPOCH=1300000000", 1300000000u},
  };
  for (const auto& f : fs::recursive_directory_iterator(dir_ / "src")) {
    const struct utimbuf times { time_t(mtime), time_t(mtime) };
    ASSERT_EQ(::utime(f.path().c_str(), &times), 0) << f.path();
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env);
    const fs::path out = dir_ / "dated.exe";
    Result b =
        run("build " + (dir_ / "project.ini").string() + " --launcher " + FIXTURE_LAUNCHER + " -q -o " + out.string(),
            c.env);
    ASSERT_EQ(b.code, 0) << b.output;
    PackageView view;
    std::string error;
    const Bytes file = readBytes(out);
    ASSERT_TRUE(readPackageDescriptor(file, view, error)) << error;
    for (const Entry& e : view.descriptor.entries)
      if (!(e.flags & kFlagRemove)) {
        EXPECT_EQ(e.date, c.want) << e.path;
      }
  }
}

// The scope: a machine package (the default) keeps the launcher's request
// for administrator rights; a user or either package gets "asInvoker" in
// its place, padded with blanks so that nothing in the image moves, and
// lists its scope. A launcher without such a manifest cannot make one.
TEST_F(OnesetupCli, ScopeSetsTheLauncherManifestAndTheDescriptor) {
  const Bytes stub = readBytes(MANIFEST_LAUNCHER);
  const std::string elevated = "level=\"requireAdministrator\"";
  const std::string invoker = "level=\"asInvoker\"           ";
  const auto at = [](const Bytes& bytes, const std::string& text) {
    return std::string(bytes.begin(), bytes.end()).find(text);
  };
  ASSERT_NE(at(stub, elevated), std::string::npos);
  struct Case {
    const char* option;  // the project file's line, or the command-line option
    bool project;
    const char* listed;  // the list's scope line; nullptr: none
  };
  const Case cases[] = {{"", false, nullptr},
                        {"--scope machine", false, nullptr},
                        {"--scope user", false, "Scope: user\n"},
                        {"scope = either", true, "Scope: either\n"},
                        {"scope = user", true, "Scope: user\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    std::string ini = "[package]\nproduct = Scoped\nsource = src\n";
    if (c.project) ini += std::string(c.option) + "\n";
    writeText(dir_ / "scope.ini", ini);
    const fs::path out = dir_ / "scoped.exe";
    const Result b = run("build " + (dir_ / "scope.ini").string() + " --launcher " + MANIFEST_LAUNCHER +
                         " --date 1000000000 -q -o " + out.string() + " " + (c.project ? "" : c.option));
    ASSERT_EQ(b.code, 0) << b.output;
    const Bytes built = readBytes(out);
    if (c.listed) {
      EXPECT_EQ(at(built, elevated), std::string::npos);
      EXPECT_EQ(at(built, invoker), at(stub, elevated));
    } else {
      EXPECT_EQ(at(built, elevated), at(stub, elevated));
    }
    const Result list = run("list " + out.string());
    ASSERT_EQ(list.code, 0) << list.output;
    EXPECT_EQ(list.output.find("Scope:") != std::string::npos, c.listed != nullptr) << list.output;
    if (c.listed) {
      EXPECT_NE(list.output.find(c.listed), std::string::npos) << list.output;
    }
    EXPECT_EQ(run("verify " + out.string()).code, 0);
  }

  const Result refused = build("user.exe", "--scope user");
  EXPECT_EQ(refused.code, 3);
  EXPECT_NE(refused.output.find("launcher image has no manifest"), std::string::npos) << refused.output;
  const Result unknown = build("bad.exe", "--scope everyone");
  EXPECT_EQ(unknown.code, 2) << unknown.output;
}

// Files that stay and the Programs and Features texts, from the project
// file and the command line, read back by list; each bad value is a plain
// error.
TEST_F(OnesetupCli, KeptFilesAndEntryTexts) {
  writeText(dir_ / "src/settings.ini", "a=1\n");
  writeText(dir_ / "texts.ini",
            "[package]\nproduct = Texts\nsource = src\nurl_info = https://example.com/?a=1&b=2\n"
            "contact = Caf\xC3\xA9 Desk\n[entries]\nkeep = settings.ini\n");
  const fs::path out = dir_ / "texts.exe";
  const Result b =
      run("build " + (dir_ / "texts.ini").string() + " --launcher " + FIXTURE_LAUNCHER +
          " --help-link https://example.com/help --url-update https://example.com/up -q -o " + out.string());
  ASSERT_EQ(b.code, 0) << b.output;
  const Result list = run("list " + out.string());
  ASSERT_EQ(list.code, 0) << list.output;
  for (const char* line : {"URLInfoAbout: https://example.com/?a=1&b=2\n", "HelpLink: https://example.com/help\n",
                           "URLUpdateInfo: https://example.com/up\n", "Contact: Caf\xC3\xA9 Desk\n", "file, keep "})
    EXPECT_NE(list.output.find(line), std::string::npos) << line << "\n" << list.output;
  EXPECT_EQ(run("verify " + out.string()).code, 0);

  struct Bad {
    const char* options;
    const char* said;
  };
  const std::string tooLong = "--help-link " + std::string(16000, 'h');
  for (const Bad& bad : {Bad{"--url-info \"$(printf 'https://x\\ty')\"", "url_info holds the control character"},
                         Bad{"--contact \"$(printf 'a\\177')\"", "contact holds the control character"},
                         Bad{"--keep missing.txt", "keep missing.txt names no file of the source folder"},
                         Bad{tooLong.c_str(), "help_link is too long"}}) {
    SCOPED_TRACE(bad.said);
    const Result r = build("bad.exe", bad.options);
    EXPECT_EQ(r.code, 3) << r.output;
    EXPECT_NE(r.output.find(bad.said), std::string::npos) << r.output;
  }
}

// The package's icon is installed too, for the uninstall entry to show:
// beside the sources, or as the source folder's own copy of it; another
// file of its name is refused.
TEST_F(OnesetupCli, IconStaysInTheInstallation) {
  Bytes ico = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 104, 0, 0, 0, 22, 0, 0, 0, 40};
  ico.resize(22 + 104);
  writeBytes(dir_ / "app.ico", ico);
  const auto listed = [&](const std::string& options) {
    const Result b = build("icon.exe", "--icon " + (dir_ / "app.ico").string() + " " + options);
    EXPECT_EQ(b.code, 0) << b.output;
    return run("list " + (dir_ / "icon.exe").string()).output;
  };
  EXPECT_NE(listed("").find("file, entry icon "), std::string::npos) << listed("");
  EXPECT_NE(listed("").find("\\app.ico\n"), std::string::npos);
  writeBytes(dir_ / "src/App.ico", ico);
  const std::string same = listed("");
  EXPECT_NE(same.find("file, entry icon "), std::string::npos) << same;
  EXPECT_EQ(same.find("\\app.ico\n"), std::string::npos) << "installed twice:\n" << same;
  ico.push_back(1);
  writeBytes(dir_ / "src/App.ico", ico);
  const Result other = build("other.exe", "--icon " + (dir_ / "app.ico").string());
  EXPECT_EQ(other.code, 3);
  EXPECT_NE(other.output.find("and the source folder's \\App.ico would be installed as one file"), std::string::npos)
      << other.output;
}

}  // namespace
}  // namespace onesetup
