// The uninstaller's parts called directly: command line, record name, the
// batch file's bytes, and the removal pass on a small tree.
#include <gtest/gtest.h>

#include "tests/win/uninstaller/bench.h"
#include "uninstaller/batch_file.h"
#include "uninstaller/command_line.h"
#include "uninstaller/removal.h"
#include "win/files.h"

namespace onesetup {
namespace {

TEST(UninstallerCommandLine, StageAndFlag) {
  struct Case {
    const char* commandLine;
    bool removal;
    int32_t flag;  // only for removal
  };
  const Case cases[] = {
      {"\"C:\\Program Files\\Game\\Uninstall.exe\"", false, 0},
      {"Uninstall.exe", false, 0},
      {"Uninstall.exe /uninstall 1", false, 0},   // letter case counts
      {"Uninstall.exe /Uninstallx 1", false, 0},  // glued text
      {"Uninstall.exe x/Uninstall 1", false, 0},
      {"Uninstall.exe /Uninstall", true, 0},  // no flag: new files go too
      {"Uninstall.exe /Uninstall 1", true, 1},
      {"Uninstall.exe /Uninstall 0", true, 0},
      {"\"C:\\a b\\Uninstall.exe\"   /Uninstall   7", true, 7},
      {"Uninstall.exe \" /Uninstall \" 1", true, 1},  // trimmed inside quotes
      {"Uninstall.exe \"/Uninstall\" \"  -3\"", true, -3},
      {"Uninstall.exe /Uninstall +12abc", true, 12},
      {"Uninstall.exe /Uninstall abc", true, 0},
      {"Uninstall.exe /Uninstall -", true, 0},
      {"\"C:\\x\\Uninstall.exe\"/Uninstall 1", true, 1},  // the name's quote ends it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    EXPECT_EQ(isRemovalStageArgument(trimSpaces(commandParameter(c.commandLine, 1))), c.removal);
    if (c.removal) {
      EXPECT_EQ(parseDecimal(commandParameter(c.commandLine, 2)), c.flag);
    }
  }
  EXPECT_EQ(commandParameter("\"C:\\a b\\x.exe\" y", 0), "C:\\a b\\x.exe");
  EXPECT_EQ(commandParameter("x.exe \"open", 1), "open");  // unclosed quote runs to the end
}

TEST(UninstallerCommandLine, RecordFileName) {
  EXPECT_EQ(recordFileName("Uninstall.exe"), "Uninstall.INF");
  EXPECT_EQ(recordFileName("Remove.exe"), "Remove.INF");
  EXPECT_EQ(recordFileName("ab"), "INF");
  OwnLocation where = splitOwnPath("C:\\Games\\Example\\Uninstall.exe");
  EXPECT_EQ(where.directory, "C:\\Games\\Example\\");
  EXPECT_EQ(where.fileName, "Uninstall.exe");
}

// The installation directory travels to the removal stage as its third
// parameter, whether the program group is its own as the fourth; started
// without them, the stage works beside its record and owns its group.
TEST(UninstallerCommandLine, InstallationDirectoryParameter) {
  const std::string params = removalStageParameters(false, "C:\\Program Files\\A b\\", false);
  EXPECT_EQ(params, "/Uninstall 0 \"C:\\Program Files\\A b\\\" 0");
  const std::string line = "\"C:\\T\\~TQ1.TMP\\Uninstall.exe\" " + params;
  EXPECT_EQ(parseDecimal(commandParameter(line.c_str(), 2)), 0);
  EXPECT_EQ(removalInstallDir(line.c_str(), "C:\\T\\"), "C:\\Program Files\\A b\\");
  EXPECT_FALSE(removalOwnsProgramGroup(line.c_str()));
  EXPECT_EQ(removalInstallDir("Uninstall.exe /Uninstall 1", "C:\\Own\\"), "C:\\Own\\");
  EXPECT_TRUE(removalOwnsProgramGroup("Uninstall.exe /Uninstall 1"));
  EXPECT_EQ(removalStageParameters(true, "D:\\", true), "/Uninstall 1 \"D:\\\" 1");
  EXPECT_TRUE(removalOwnsProgramGroup(("x.exe " + removalStageParameters(true, "D:\\", true)).c_str()));
  EXPECT_TRUE(isRemovalStageArgument(trimSpaces(commandParameter(line.c_str(), 1))));
}

TEST(UninstallerBatchFile, TenLinesByteForByte) {
  const std::string expected =
      "@echo off\r\n"
      ":marke\r\n"
      "del \"C:\\WINDOWS\\TEMP\\~TQ3F.TMP\\Uninstall.exe\"\r\n"
      "del \"C:\\WINDOWS\\TEMP\\~TQ3F.TMP\\Uninstall.INF\"\r\n"
      "if exist \"C:\\WINDOWS\\TEMP\\~TQ3F.TMP\\Uninstall.exe\" goto marke\r\n"
      "if exist \"C:\\WINDOWS\\TEMP\\~TQ3F.TMP\\Uninstall.INF\" goto marke\r\n"
      "rmdir /S /Q \"C:\\WINDOWS\\TEMP\\~TQ3F.TMP\"\r\n"
      "deltree /Y \"C:\\WINDOWS\\TEMP\\~TQ3F.TMP\"\r\n"
      "del \"C:\\WINDOWS\\TEMP\\~TQ3F.TMP-del.bat\"\r\n"
      "exit\r\n";
  EXPECT_EQ(selfDeletionBatch("C:\\WINDOWS\\TEMP\\~TQ3F.TMP\\", "Uninstall.exe", "Uninstall.INF"), expected);
  EXPECT_EQ(batchFileName("C:\\WINDOWS\\TEMP\\~TQ3F.TMP\\"), "C:\\WINDOWS\\TEMP\\~TQ3F.TMP-del.bat");
}

// What a waiting confirmation stage could not let go of: its executable
// joins the loop, the folders follow it, each removed only when empty.
TEST(UninstallerBatchFile, WaitsForTheConfirmationStageFileWhenAsked) {
  const std::string text = selfDeletionBatch("C:\\T\\~TQ1.TMP\\", "Uninstall.exe", "Uninstall.INF",
                                             {"D:\\App\\Uninstall.exe", "D:\\App", "D:\\Up"});
  const std::string loopEnd = "if exist \"C:\\T\\~TQ1.TMP\\Uninstall.INF\" goto marke\r\n";
  const std::string added =
      "del \"D:\\App\\Uninstall.exe\"\r\n"
      "if exist \"D:\\App\\Uninstall.exe\" goto marke\r\n"
      "rmdir \"D:\\App\"\r\n"
      "rmdir \"D:\\Up\"\r\n"
      "rmdir /S /Q \"C:\\T\\~TQ1.TMP\"\r\n";
  EXPECT_NE(text.find(loopEnd + added), std::string::npos) << text;
}

TEST(UninstallerBatchFile, WrittenBesideTheTemporaryDirectory) {
  bench::Bench b("OneSetup parts batch");
  const std::string t = b.tempDir() + "~TQ1.TMP\\";
  ASSERT_TRUE(writeSelfDeletionBatch(t, "Remove.exe", "Remove.INF"));
  EXPECT_EQ(test::readFile(b.tempDir() + "~TQ1.TMP-del.bat"), selfDeletionBatch(t, "Remove.exe", "Remove.INF"));
  // A folder that does not exist: no file, and the caller hears of it.
  EXPECT_FALSE(writeSelfDeletionBatch(b.tempDir() + "none\\~TQ2.TMP\\", "a.exe", "a.INF"));
}

RecordScope scopeOf(const bench::Bench& b) { return removalScope(b.installDir(), {}); }

// The installation directory and a listed path may be spelt with short
// (8.3) names on one side only; they still compare as the same folder.
TEST(UninstallerRemovalScope, ShortNamesCompareAsTheirLongNames) {
  bench::Bench b("OneSetup parts short");
  const std::string folder = b.path("Long Folder Name");
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  test::writeFile(folder + "\\Settings File.txt", "x");
  char buffer[MAX_PATH];
  const DWORD n = GetShortPathNameA((folder + "\\Settings File.txt").c_str(), buffer, MAX_PATH);
  ASSERT_TRUE(n > 0 && n < MAX_PATH);
  const std::string shortFile(buffer, n);
  if (shortFile.find("Long Folder Name") != std::string::npos) GTEST_SKIP() << "no short names here";
  const std::string shortFolder = shortFile.substr(0, shortFile.rfind('\\'));

  EXPECT_TRUE(inRemovalScope(removalScope(folder, {}), shortFile));
  EXPECT_TRUE(inRemovalScope(removalScope(longPathOf(shortFolder), {}), folder + "\\Settings File.txt"));
  EXPECT_FALSE(inRemovalScope(removalScope(folder, {}), shortFolder + "\\..\\x"));
}

// Unicode names keep the scope's rules: letter case compared as the file
// system compares it in every script (not ASCII alone), ".." resolved the
// same way.
TEST(UninstallerRemovalScope, UnicodeNamesCompareAsTheFileSystemDoes) {
  bench::Bench b("OneSetup parts unicode");
  const std::string folder = b.path("Prodüct Ελληνικά 製品");
  ASSERT_TRUE(createDirectory(folder.c_str())) << folder;
  const std::string upper = folder.substr(0, folder.rfind('\\') + 1) + "PRODÜCT ΕΛΛΗΝΙΚΆ 製品";
  EXPECT_TRUE(inRemovalScope(removalScope(folder, {}), upper + "\\Файл.txt"));
  EXPECT_TRUE(inRemovalScope(removalScope(upper, {}), folder + "\\файл.txt"));
  EXPECT_FALSE(inRemovalScope(removalScope(folder, {}), folder + "\\..\\Prodüct Ελληνικά 製品 2\\x"));
  // Another letter is another folder, however alike it looks.
  EXPECT_FALSE(inRemovalScope(removalScope(folder, {}), b.path("Product Ελληνικά 製品") + "\\x"));
  removeDirectory(folder.c_str());
}

class VectorLog final : public RemovalLog {
 public:
  void line(const std::string& text) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

// The new-files rule on one tree:
//   app\            listed
//   app\bin.exe     listed file, read-only
//   app\data\       listed, holds level.dat (listed) and settings.ini (not
//                   listed; read-only, hidden and system)
//   app\dots\       listed, holds only .keep (not listed)
//   app\ghost\      listed, missing
//   app\gone.txt    listed file, missing
TEST(UninstallerRemovalPass, NewFilesRule) {
  struct Case {
    int32_t keepNewFiles;
    bool appStays;
  };
  for (const Case& c : {Case{1, true}, Case{7, true}, Case{0, false}}) {
    SCOPED_TRACE(c.keepNewFiles);
    bench::Bench b("OneSetup parts removal");
    const std::string app = b.path("app");
    CreateDirectoryA(app.c_str(), nullptr);
    CreateDirectoryA((app + "\\data").c_str(), nullptr);
    CreateDirectoryA((app + "\\dots").c_str(), nullptr);
    test::writeFile(app + "\\bin.exe", "x");
    test::writeFile(app + "\\data\\level.dat", "x");
    test::writeFile(app + "\\data\\settings.ini", "x");
    test::writeFile(app + "\\dots\\.keep", "x");
    const DWORD kStubborn = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    ASSERT_TRUE(SetFileAttributesA((app + "\\bin.exe").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesA((app + "\\data\\settings.ini").c_str(), kStubborn));
    ASSERT_EQ(GetFileAttributesA((app + "\\data\\settings.ini").c_str()) & kStubborn, kStubborn);

    VectorLog log;
    removalPass({app + "\\bin.exe", app + "\\data\\level.dat", app + "\\gone.txt"},
                {app + "\\dots", app + "\\data", app + "\\ghost", app}, c.keepNewFiles, scopeOf(b), log);

    std::vector<std::string> expected = {app + "\\bin.exe", app + "\\data\\level.dat", app + "\\gone.txt", "  ",
                                         app + "\\dots"};
    if (!c.appStays) {
      expected.push_back(app + "\\data");
      expected.push_back(app + "\\ghost");
      expected.push_back(app);
    }
    EXPECT_EQ(log.lines, expected);
    EXPECT_FALSE(test::exists(app + "\\bin.exe"));
    EXPECT_FALSE(test::exists(app + "\\dots"));
    EXPECT_EQ(test::exists(app + "\\data\\settings.ini"), c.appStays);
    EXPECT_EQ(test::exists(app), c.appStays);
  }
}

// A file the package keeps stays even when new files go: the folders above
// it are not deleted as trees, while a folder without one still is.
TEST(UninstallerRemovalPass, KeptFileStaysWhateverTheNewFilesRule) {
  for (const int32_t keepNewFiles : {1, 0}) {
    SCOPED_TRACE(keepNewFiles);
    bench::Bench b("OneSetup parts kept");
    const std::string app = b.path("app");
    for (const char* folder : {"", "\\data", "\\other"}) CreateDirectoryA((app + folder).c_str(), nullptr);
    for (const char* file : {"\\bin.exe", "\\data\\settings.ini", "\\other\\new.txt"}) test::writeFile(app + file, "x");
    ASSERT_TRUE(SetFileAttributesA((app + "\\data\\settings.ini").c_str(), FILE_ATTRIBUTE_READONLY));

    RemovalContext context;
    context.kept = {app + "\\DATA\\Settings.ini"};  // spelt as the record may spell it
    VectorLog log;
    removalPass({app + "\\bin.exe", app + "\\data\\settings.ini"}, {app + "\\other", app + "\\data", app}, keepNewFiles,
                scopeOf(b), log, {}, context);
    std::vector<std::string> expected = {app + "\\bin.exe", "Kept: " + app + "\\data\\settings.ini", "  "};
    if (keepNewFiles == 0) expected.push_back(app + "\\other");
    EXPECT_EQ(log.lines, expected);
    EXPECT_TRUE(test::exists(app + "\\data\\settings.ini"));
    EXPECT_FALSE(test::exists(app + "\\bin.exe"));
    EXPECT_EQ(test::exists(app + "\\other"), keepNewFiles != 0);
  }
}

// Outside the installation only its empty parent levels go. An edited
// record that lists any other empty folder (victim_e), or a parent level
// that holds something, leaves it, silently.
TEST(UninstallerRemovalPass, OutsideOnlyEmptyLevelsAboveTheInstallationGo) {
  bench::Bench b("OneSetup parts levels");
  const std::string upper = b.path("upper"), lower = upper + "\\lower", app = lower + "\\app";
  const std::string full = b.path("full"), fullApp = full + "\\app";
  const std::string victim = b.path("victim_e"), victimSub = victim + "\\sub";
  for (const std::string& dir : {upper, lower, app, full, fullApp, victim, victimSub})
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr)) << dir;
  test::writeFile(full + "\\user.txt", "x");

  VectorLog log;
  removalPass({}, {app, lower, upper, victimSub, victim}, 1, removalScope(app, {}), log);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"  ", app, lower, upper}));
  EXPECT_FALSE(test::exists(upper));
  EXPECT_TRUE(test::exists(victimSub));

  VectorLog held;
  removalPass({}, {fullApp, full, victimSub}, 0, removalScope(fullApp, {}), held);
  EXPECT_EQ(held.lines, (std::vector<std::string>{"  ", fullApp}));
  EXPECT_TRUE(test::exists(victimSub));
  EXPECT_TRUE(test::exists(full + "\\user.txt"));
}

TEST(UninstallerRemovalPass, FileThatStaysIsGivenUpAndThePassGoesOn) {
  bench::Bench b("OneSetup parts locked");
  const std::string held = b.path("held.dat");
  const std::string next = b.path("next.dat");
  test::writeFile(held, "x");
  test::writeFile(next, "x");
  HANDLE lock = CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);

  VectorLog log;
  const DWORD start = GetTickCount();
  // A directory in the file list is never "missing" either.
  removalPass({held, b.installDir(), next}, {}, 1, scopeOf(b), log, RemovalTiming{300, 100});
  const DWORD elapsed = GetTickCount() - start;
  CloseHandle(lock);

  EXPECT_EQ(log.lines, (std::vector<std::string>{"-- " + held, "-- " + b.installDir(), next, "  "}));
  EXPECT_TRUE(test::exists(held));
  EXPECT_FALSE(test::exists(next));
  EXPECT_GE(elapsed, 600u);  // both held paths tried for their whole time
  EXPECT_LT(elapsed, 3000u);
}

// Silent: one wait for all held files together, then each still held goes
// at the restart, and with it every folder that holds nothing else; a file
// that cannot be left to the restart stays as before and keeps its folders.
std::vector<std::string> gArranged;
std::string gRefused;
bool arrangeUnlessRefused(const std::string& path) {
  if (path == gRefused) return false;
  gArranged.push_back(path);
  return true;
}

TEST(UninstallerRemovalPass, SilentWaitsOnceThenLeavesHeldFilesAndTheirFoldersToTheRestart) {
  struct Case {
    const char* name;
    int32_t keepNewFiles;
    bool refuseSecond;  // the restart cannot take sub\b.dat
  };
  for (const Case& c : {Case{"kept new files", 1, false}, Case{"purge", 0, false}, Case{"refused", 1, true}}) {
    SCOPED_TRACE(c.name);
    bench::Bench b("OneSetup parts restart");
    const std::string app = b.path("app"), sub = app + "\\sub";
    const std::string first = app + "\\a.dat", second = sub + "\\b.dat", free = app + "\\free.dat";
    ASSERT_TRUE(CreateDirectoryA(app.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
    for (const std::string& file : {first, second, free}) test::writeFile(file, "x");
    // Made by the user; the purge takes it, kept it holds its folder.
    if (c.keepNewFiles == 0) test::writeFile(app + "\\new.txt", "x");
    HANDLE locks[] = {CreateFileA(first.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
                      CreateFileA(second.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)};
    for (HANDLE lock : locks) ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    gArranged.clear();
    gRefused = c.refuseSecond ? second : "";
    RemovalContext context;
    context.deleteAtRestart = arrangeUnlessRefused;

    VectorLog log;
    const DWORD start = GetTickCount();
    const RemovalResult result =
        removalPass({first, second, free}, {sub, app}, c.keepNewFiles, scopeOf(b), log, {600, 100, true}, context);
    const DWORD elapsed = GetTickCount() - start;
    for (HANDLE lock : locks) CloseHandle(lock);

    // The first file used up the wait; the second is tried once.
    std::vector<std::string> expected = {"Waiting for " + first, "Delete at restart: " + first};
    if (c.refuseSecond) {
      expected.insert(expected.end(), {"-- " + second, free, "  "});
      EXPECT_EQ(result.stayed, 1);
      EXPECT_EQ(gArranged, std::vector<std::string>{first});
    } else {
      expected.insert(expected.end(), {"Delete at restart: " + second, free, "  ", "Delete at restart: " + sub,
                                       "Delete at restart: " + app});
      EXPECT_EQ(result.stayed, 0);
      EXPECT_EQ(gArranged, (std::vector<std::string>{first, second, sub, app}));
    }
    EXPECT_EQ(log.lines, expected);
    EXPECT_EQ(result.atRestart, gArranged);
    EXPECT_FALSE(test::exists(free));
    EXPECT_FALSE(test::exists(app + "\\new.txt"));
    EXPECT_GE(elapsed, 600u);
    EXPECT_LT(elapsed, 3000u);
  }
}

}  // namespace
}  // namespace onesetup
