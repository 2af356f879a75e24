// The launcher with paths that no ANSI code page holds: started from a folder
// named in Japanese, with its temporary folder under a Polish user name, it
// must hand the setup program its own path character for character; and
// when it cannot start it, say why in one box (or, silent, end with 3).
#include <gtest/gtest.h>

#include <string>

#include "tests/win/driver/gui_driver.h"
#include "tests/win/support/installed.h"
#include "tests/win/support/scratch.h"

namespace onesetup::test {
namespace {

constexpr DWORD kRunMs = 20000;
const std::wstring kTemp = L"C:\\users\\\u0141ukasz\\Temp\\";  // Łukasz

std::wstring wide(const std::string& text) {
  std::wstring out(text.size(), L'\0');
  out.resize(size_t(MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), &out[0], int(out.size()))));
  return out;
}

std::string utf8(const std::wstring& text) {
  std::string out(text.size() * 4, '\0');
  out.resize(size_t(
      WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), &out[0], int(out.size()), nullptr, nullptr)));
  return out;
}

// Starts `program` with `arguments` (UTF-16 all the way) and returns its
// process, or nullptr.
HANDLE startWide(const std::wstring& program, const std::wstring& arguments) {
  std::wstring line = L"\"" + program + L"\"" + arguments;
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return nullptr;
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

DWORD waitExit(HANDLE process) {
  DWORD code = STILL_ACTIVE;
  if (WaitForSingleObject(process, kRunMs) == WAIT_OBJECT_0) GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return code;
}

class LauncherUnicode : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = wide(dir_.path()) + L"\u65E5\u672C\u8A9E\u30D5\u30A9\u30EB\u30C0\\";  // 日本語フォルダ
    package_ = folder_ + L"Setup \u0141\u00F3d\u017A.exe";                          // Łódź
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
    ASSERT_TRUE(
        CopyFileW(wide(productProgram("launcher/launcher_unicode_probe.exe")).c_str(), package_.c_str(), FALSE));
    CreateDirectoryW(L"C:\\users", nullptr);
    CreateDirectoryW(kTemp.substr(0, kTemp.size() - 6).c_str(), nullptr);
    CreateDirectoryW(kTemp.c_str(), nullptr);
    report_ = dir_.path() + "report.txt";
    SetEnvironmentVariableA("ONESETUP_PROBE_OUT", report_.c_str());
    SetEnvironmentVariableW(L"TMP", kTemp.c_str());
    SetEnvironmentVariableW(L"TEMP", kTemp.c_str());
  }
  void TearDown() override {
    for (const wchar_t* name : {L"ONESETUP_PROBE_OUT", L"TMP", L"TEMP"}) SetEnvironmentVariableW(name, nullptr);
    DeleteFileW(package_.c_str());
    RemoveDirectoryW(folder_.c_str());
  }
  // The names in the temporary folder that the launcher makes.
  int tempNames() {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((kTemp + L"~TQ*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    int count = 0;
    do ++count;
    while (FindNextFileW(search, &found));
    FindClose(search);
    return count;
  }

  ScratchDir dir_{"onesetup launcher unicode"};
  std::wstring folder_, package_;
  std::string report_;
};

TEST_F(LauncherUnicode, HandsTheSetupProgramItsPathIntact) {
  HANDLE launcher = startWide(package_, L" /x");
  ASSERT_NE(launcher, nullptr);
  EXPECT_EQ(waitExit(launcher), 0u);
  ProbeReport report = readProbeReport(report_, 5000);
  ASSERT_TRUE(report.present);
  // The probe's lines: its first argument, whether that file exists, its
  // current directory (ProbeReport's first three fields, as written).
  EXPECT_EQ(report.commandLine, utf8(package_));
  EXPECT_EQ(report.firstArgument, "exists");
  EXPECT_EQ(report.currentDir.find(utf8(kTemp) + "~TQ"), 0u) << report.currentDir;
  EXPECT_EQ(tempNames(), 0);
}

// A temporary folder that does not exist cannot be written to: one box
// names it and says why; a silent run shows nothing and ends with 3.
TEST_F(LauncherUnicode, SaysWhyWhenTheTemporaryFolderCannotBeWritten) {
  const std::wstring missing = kTemp + L"\u00D3w\\";  // Ów, never made
  SetEnvironmentVariableW(L"TMP", missing.c_str());
  SetEnvironmentVariableW(L"TEMP", missing.c_str());

  HANDLE launcher = startWide(package_, L"");
  ASSERT_NE(launcher, nullptr);
  HWND box = waitMessageBox("error", 10000, GetProcessId(launcher));
  ASSERT_NE(box, nullptr) << lastDriverError();
  wchar_t text[1024] = L"";
  GetWindowTextW(GetDlgItem(box, 0xFFFF), text, 1024);
  EXPECT_EQ(std::wstring(text).find(L"Cannot create a temporary file in this folder:\n" + missing), 0u) << utf8(text);
  pressMessageBoxButton(box, IDOK);
  EXPECT_EQ(waitExit(launcher), 0u);

  launcher = startWide(package_, L" /S");
  ASSERT_NE(launcher, nullptr);
  const DWORD pid = GetProcessId(launcher);
  EXPECT_EQ(waitExit(launcher), 3u);
  EXPECT_EQ(waitMessageBox("error", 0, pid), nullptr);
  EXPECT_FALSE(readProbeReport(report_, 300).present);
}

}  // namespace
}  // namespace onesetup::test
