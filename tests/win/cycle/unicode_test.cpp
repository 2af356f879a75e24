// Names in every script through the whole cycle: a marked package whose
// product name, info text, folders and files are Greek, Cyrillic, CJK,
// accented Latin and a character outside the BMP, lying in a folder named in
// Japanese, with the temporary folder under a Polish user name, installed
// silently into "C:\Program Files\Prodüct 製品" and removed by its quiet
// uninstall command. Everything is looked at through the wide calls, so a
// name that lost a character anywhere on the way shows as missing.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/descriptor.h"
#include "package/package_writer.h"
#include "tests/win/cycle/cycle_driver.h"
#include "tests/win/cycle/package_items.h"
#include "tests/win/support/installed.h"
#include "win/files.h"
#include "win/shell.h"
#include "win/text.h"

namespace {

using namespace onesetup;
using namespace onesetup::cycle;

const std::string kProduct = "Ελληνικά Кириллица 製品 Łódź \xF0\x9F\x98\x80";
const std::string kInfo = "Привет, κόσμε! 日本語のテキスト. Zażółć gęślą jaźń. \xF0\x9F\x8E\xB5";
const std::string kInstallDir = "C:\\Program Files\\Prodüct 製品";

constexpr DWORD kRunMs = 120000;  // the i686 programs run emulated

// Runs `commandLine` and waits for it; its exit code, or STILL_ACTIVE.
DWORD run(const std::string& commandLine) {
  std::wstring line = wide(commandLine).c_str();
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return STILL_ACTIVE;
  DWORD code = STILL_ACTIVE;
  if (WaitForSingleObject(process.hProcess, kRunMs) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
  else TerminateProcess(process.hProcess, 99);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return code;
}

std::string readWhole(const std::string& path) {
  ScopedHandle file(createFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  std::string content;
  char buffer[4096];
  DWORD got = 0;
  while (file.valid() && ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got) content.append(buffer, got);
  return content;
}

bool writeWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
  ScopedHandle file(createFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  DWORD written = 0;
  return file.valid() && WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

void removeAll(const std::string& path) {
  if (fileAttributes(path.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  DirListing listing(path + "\\*");
  for (bool more = listing.valid(); more; more = listing.next()) {
    if (listing.name() == "." || listing.name() == "..") continue;
    const std::string inner = path + "\\" + listing.name();
    setFileAttributes(inner.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (listing.entry().dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) removeAll(inner);
    else deleteFile(inner.c_str());
  }
  removeDirectory(path.c_str());
}

// A REG_SZ of the product's uninstall key, in the view the programs write.
std::string entryValue(const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(test::uninstallKey(kProduct)).c_str(), 0,
                    KEY_QUERY_VALUE | test::productView(), &key) != ERROR_SUCCESS)
    return "";
  wchar_t data[1024] = {};
  DWORD size = sizeof data - sizeof(wchar_t);
  const bool ok = RegQueryValueExW(key, wide(name).c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size) ==
                  ERROR_SUCCESS;
  RegCloseKey(key);
  return ok ? narrow(data) : "";
}

void deleteEntry() {
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, wide(test::uninstallKey(kProduct)).c_str(), test::productView(), 0);
}

// The target of a shortcut file; "" when it cannot be read.
std::string shortcutTarget(const std::string& lnk) {
  CoInitialize(nullptr);
  std::string target;
  IShellLinkW* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      // Through the link's item list, which holds the target's names in
      // UTF-16 whatever else the file keeps.
      wchar_t path[MAX_PATH] = {};
      LPITEMIDLIST items = nullptr;
      if (SUCCEEDED(file->Load(wide(lnk).c_str(), STGM_READ)) && SUCCEEDED(link->GetIDList(&items)) && items &&
          SHGetPathFromIDListW(items, path))
        target = narrow(path);
      CoTaskMemFree(items);
      file->Release();
    }
    link->Release();
  }
  CoUninitialize();
  return target;
}

// The stored date of package_items.h's files, as the installation gives it:
// a local wall-clock time.
FILETIME storedDate() {
  SYSTEMTIME local = {2004, 6, 2, 15, 13, 45, 10, 0};
  FILETIME wall, utc;
  SystemTimeToFileTime(&local, &wall);
  LocalFileTimeToFileTime(&wall, &utc);
  return utc;
}

std::vector<PackageItem> unicodeItems() {
  return {
      dir("\\Данные"),
      file("\\Данные\\κείμενο.txt", "Greek text in a Cyrillic folder.\r\n", kFlagShortcut),
      dir("\\日本語"),
      file("\\日本語\\ファイル.dat", std::string(5000, 'x') + "データ"),
      file("\\Żółw \xF0\x9F\x90\xA2.txt", "read-only, outside the BMP", 0,
           FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY),
  };
}

class UnicodeCycle : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tempFolder() + "unicode-" + std::to_string(GetCurrentProcessId());
    temp_ = root_ + "\\users\\Łukasz\\Temp";
    group_ = specialFolder(kFolderCommonPrograms) + kProduct;
    clean();
    for (const std::string& folder :
         {root_, root_ + "\\users", root_ + "\\users\\Łukasz", temp_, root_ + "\\日本語フォルダ"})
      ASSERT_TRUE(createDirectory(folder.c_str())) << folder;
    for (const wchar_t* name : {L"TMP", L"TEMP"}) {
      wchar_t value[MAX_PATH * 2];
      const DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH * 2);
      saved_.push_back(n > 0 && n < MAX_PATH * 2 ? std::wstring(value, n) : std::wstring());
      SetEnvironmentVariableW(name, wide(temp_).c_str());
    }
  }
  void TearDown() override {
    if (saved_.size() == 2) {  // SetUp may have stopped before it changed them
      SetEnvironmentVariableW(L"TMP", saved_[0].empty() ? nullptr : saved_[0].c_str());
      SetEnvironmentVariableW(L"TEMP", saved_[1].empty() ? nullptr : saved_[1].c_str());
    }
    clean();
  }
  void clean() {
    removeAll(root_);
    removeAll(kInstallDir);
    removeAll(group_);
    deleteEntry();
  }

  // The package of names in every script, in the folder named in Japanese.
  std::string writeUnicodePackage() {
    PackageInput in;
    const std::string launcher = readWhole(test::productProgram("launcher/launcher.exe"));
    in.launcher.assign(launcher.begin(), launcher.end());
    in.info = kInfo;
    in.product = kProduct;
    in.items = unicodeItems();
    in.utf8 = true;
    const std::string package = root_ + "\\日本語フォルダ\\セットアップ.exe";
    return !launcher.empty() && writeWhole(package, assemblePackage(in)) ? package : "";
  }

  // Every entry of that package in place, with its content, attributes and
  // date.
  void expectInstalled() {
    const FILETIME date = storedDate();
    for (const PackageItem& item : unicodeItems()) {
      const std::string path = kInstallDir + item.entry.path;
      WIN32_FILE_ATTRIBUTE_DATA data;
      ASSERT_TRUE(fileAttributesEx(path.c_str(), data)) << path;
      if (item.entry.flags & kFlagDirectory) continue;
      EXPECT_EQ(readWhole(path), std::string(item.content.begin(), item.content.end())) << path;
      EXPECT_EQ(data.dwFileAttributes, item.entry.attributes) << path;
      EXPECT_EQ(CompareFileTime(&data.ftLastWriteTime, &date), 0) << path;
    }
  }

  // Waits until the uninstaller's batch file has taken `dir` and its own
  // copy in the temporary folder away; false after a minute.
  bool uninstallerGone(const std::string& dir) {
    for (int i = 0; i < 600; ++i) {
      if (fileAttributes(dir.c_str()) == INVALID_FILE_ATTRIBUTES && !DirListing(temp_ + "\\~TQ*").valid()) return true;
      Sleep(100);
    }
    return false;
  }

  std::string root_, temp_, group_;
  std::vector<std::wstring> saved_;
};

TEST_F(UnicodeCycle, SilentInstallAndUninstallKeepEveryName) {
  const std::string package = writeUnicodePackage();
  ASSERT_FALSE(package.empty()) << "launcher not built, or the package not written";

  // The package itself: its launcher unpacks the setup program into the
  // Polish temporary folder and hands it the Japanese path.
  const std::string log = root_ + "\\log ü.txt";
  ASSERT_EQ(run("\"" + package + "\" /S /LOG=\"" + log + "\" /D=" + kInstallDir), 0u) << readWhole(log);

  expectInstalled();

  EXPECT_EQ(entryValue("DisplayName"), kProduct);
  EXPECT_EQ(entryValue("InstallLocation"), kInstallDir);
  const std::string uninstall = "\"" + kInstallDir + "\\uninstall.EXE\"";
  EXPECT_EQ(entryValue("UninstallString"), uninstall);
  EXPECT_EQ(entryValue("QuietUninstallString"), uninstall + " /S");
  EXPECT_EQ(shortcutTarget(group_ + "\\κείμενο.lnk"), kInstallDir + "\\Данные\\κείμενο.txt");
  const std::string uninstaller = shortcutTarget(group_ + "\\Uninstall " + kProduct + ".lnk");
  EXPECT_TRUE(sameName(uninstaller, kInstallDir + "\\uninstall.exe")) << uninstaller;

  // A marked package's record is UTF-8 behind its byte-order mark; the log
  // is UTF-8 too.
  const std::string record = readWhole(kInstallDir + "\\Uninstall.inf");
  EXPECT_EQ(record.compare(0, 3, "\xEF\xBB\xBF"), 0);
  EXPECT_NE(record.find("\r\n" + kProduct + "\r\n"), std::string::npos) << record;
  EXPECT_NE(record.find(kInstallDir + "\\日本語\\ファイル.dat\r\n"), std::string::npos) << record;
  EXPECT_NE(readWhole(log).find("Directory: " + kInstallDir + "\r\n"), std::string::npos) << readWhole(log);

  // The quiet uninstall command, as a deployment tool runs it; the batch
  // file in the Polish temporary folder then takes the uninstaller away.
  const std::string removalLog = root_ + "\\removal ö.txt";
  EXPECT_EQ(run(entryValue("QuietUninstallString") + " /LOG=\"" + removalLog + "\""), 0u) << readWhole(removalLog);
  EXPECT_NE(readWhole(removalLog).find(kInstallDir + "\\Żółw \xF0\x9F\x90\xA2.txt"), std::string::npos)
      << readWhole(removalLog);
  EXPECT_TRUE(uninstallerGone(kInstallDir)) << "left: " << kInstallDir << " or the uninstaller's copy in " << temp_;
  EXPECT_EQ(fileAttributes(group_.c_str()), INVALID_FILE_ATTRIBUTES) << group_;
  EXPECT_EQ(entryValue("DisplayName"), "");
}

// The same package through the windows: the wizard, titled with the
// product's name, installs into the typed directory; the uninstaller's
// windows, titled the same, list every name they remove and take it all away.
TEST_F(UnicodeCycle, WizardAndUninstallerWindowsKeepEveryName) {
  const std::string package = writeUnicodePackage();
  ASSERT_FALSE(package.empty()) << "launcher not built, or the package not written";
  InstallChoice choice;
  choice.directory = kInstallDir;
  InstallOutcome outcome;
  std::string error;
  ASSERT_TRUE(installThroughWizard(package, kProduct, choice, outcome, error)) << error;
  EXPECT_EQ(outcome.exitCode, 0u);
  expectInstalled();
  EXPECT_EQ(entryValue("DisplayName"), kProduct);
  EXPECT_EQ(shortcutTarget(group_ + "\\κείμενο.lnk"), kInstallDir + "\\Данные\\κείμενο.txt");

  UninstallOutcome removal;
  ASSERT_TRUE(uninstallThroughWindows(kProduct, false, removal, error)) << error;
  const std::string turtle = kInstallDir + "\\Żółw \xF0\x9F\x90\xA2.txt";
  bool listed = false;
  for (const std::string& line : removal.log) listed = listed || line.find(turtle) != std::string::npos;
  EXPECT_TRUE(listed) << ::testing::PrintToString(removal.log);
  EXPECT_TRUE(uninstallerGone(kInstallDir)) << "left: " << kInstallDir << " or the uninstaller's copy in " << temp_;
  EXPECT_EQ(fileAttributes(group_.c_str()), INVALID_FILE_ATTRIBUTES) << group_;
  EXPECT_EQ(entryValue("DisplayName"), "");
}

// A path of more than 260 characters inside the installation is made,
// recorded and removed like any other: the layer hands it to the system in
// its literal form.
TEST_F(UnicodeCycle, PathsLongerThanMaxPathInstallAndUninstall) {
  std::string deep;
  std::vector<PackageItem> items;
  for (int i = 0; i < 5; ++i) {
    deep += "\\" + std::string(45, static_cast<char>('a' + i)) + " ü";
    items.push_back(dir(deep));
  }
  items.push_back(file(deep + "\\Tiefe Datei.txt", "at the bottom"));
  ASSERT_GT((kInstallDir + deep + "\\Tiefe Datei.txt").size(), 280u);
  PackageInput in;
  const std::string launcher = readWhole(test::productProgram("launcher/launcher.exe"));
  in.launcher.assign(launcher.begin(), launcher.end());
  in.info = kInfo;
  in.product = kProduct;
  in.items = items;
  in.utf8 = true;
  const std::string package = root_ + "\\日本語フォルダ\\setup.exe";
  ASSERT_TRUE(writeWhole(package, assemblePackage(in)));
  const std::string log = root_ + "\\log.txt";
  ASSERT_EQ(run("\"" + test::productProgram("setup/setup.exe") + "\" \"" + package + "\" /S /NOGROUP /LOG=\"" + log +
                "\" /D=" + kInstallDir),
            0u)
      << readWhole(log);
  EXPECT_EQ(readWhole(kInstallDir + deep + "\\Tiefe Datei.txt"), "at the bottom");
  EXPECT_EQ(run(entryValue("QuietUninstallString")), 0u);
  EXPECT_TRUE(uninstallerGone(kInstallDir)) << kInstallDir;
}

// A package without the mark, its names in the code page of the system it
// was made for, as every package before UTF-8 had them, installs as it always
// did: the names read in the system's code page, and a record in that code
// page (no mark). The test runs once per system code page that ctest gives
// it (the locale Wine takes it from); the row of that code page applies.
struct LegacyNames {
  UINT codePage;
  const char* product;  // in the code page
  const char* file;
  const char* productUtf8;  // how Windows names them on that system
  const char* fileUtf8;
};

const LegacyNames kLegacy[] = {
    {1252,
     "Legacy Prod\xFC"
     "ct",
     "\\Gr\xFC\xDF"
     "e.txt",
     "Legacy Prodüct", "\\Grüße.txt"},
    {1251, "Legacy \xCF\xF0\xEE\xE4\xF3\xEA\xF2", "\\\xD4\xE0\xE9\xEB.txt", "Legacy Продукт", "\\Файл.txt"},
    // Shift-JIS: lead bytes followed by trail bytes in the ASCII range.
    {932, "Legacy \x90\xBB\x95i",
     "\\\x83t\x83@\x83"
     "C\x83\x8B.txt",
     "Legacy 製品", "\\ファイル.txt"},
};

TEST_F(UnicodeCycle, UnmarkedPackageKeepsItsCodePageNames) {
  const LegacyNames* row = nullptr;
  for (const LegacyNames& names : kLegacy)
    if (names.codePage == GetACP()) row = &names;
  if (!row) GTEST_SKIP() << "no names for code page " << GetACP();
  SCOPED_TRACE("code page " + std::to_string(row->codePage));
  const std::string product = row->product;
  const std::string dir = std::string("C:\\Program Files\\") + row->productUtf8;
  PackageInput in;
  const std::string launcher = readWhole(test::productProgram("launcher/launcher.exe"));
  in.launcher.assign(launcher.begin(), launcher.end());
  in.info = product;
  in.product = product;
  in.items = {file(row->file, "content")};
  const std::string package = root_ + "\\legacy.exe";
  ASSERT_TRUE(writeWhole(package, assemblePackage(in)));
  ASSERT_EQ(run("\"" + test::productProgram("setup/setup.exe") + "\" \"" + package + "\" /S /NOGROUP /D=" + dir), 0u);
  EXPECT_EQ(readWhole(dir + row->fileUtf8), "content");
  const std::string record = readWhole(dir + "\\Uninstall.inf");
  EXPECT_EQ(record.compare(0, 10, "KVT-Ver1.0"), 0) << record;
  EXPECT_NE(record.find("\r\n" + product + "\r\n"), std::string::npos) << record;
  EXPECT_NE(record.find(std::string(row->file) + "\r\n"), std::string::npos) << record;
  HKEY key = nullptr;
  const std::wstring keyName = wide(test::uninstallKey(row->productUtf8)).c_str();
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_QUERY_VALUE | test::productView(), &key),
            ERROR_SUCCESS);
  wchar_t quiet[1024] = {};
  DWORD size = sizeof quiet - sizeof(wchar_t);
  RegQueryValueExW(key, L"QuietUninstallString", nullptr, nullptr, reinterpret_cast<BYTE*>(quiet), &size);
  RegCloseKey(key);
  EXPECT_EQ(run(narrow(quiet)), 0u);
  EXPECT_TRUE(uninstallerGone(dir)) << dir;
  removeAll(dir);
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, keyName.c_str(), test::productView(), 0);
}

}  // namespace
