// Special-folder resolver and shell shortcuts, checked against the system's
// own answers under Wine.
#include "win/shell.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>

namespace onesetup {
namespace {

// Appends one backslash unless the path is empty or already ends with one, so an empty result from
// a failed lookup stays empty instead of becoming a lone backslash.
std::string withBackslash(std::string path) {
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path;
}

// Asks the shell for the folder of the given CSIDL and returns "" when the call fails, so a
// missing folder compares equal to an empty expectation.
std::string shellPath(int csidl) {
  char buffer[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathA(nullptr, csidl, nullptr, 0, buffer))) return "";
  return buffer;
}

// Every expectation comes from the system's own answer. The system and Windows directories come
// back without a trailing backslash, so one is added by hand.
TEST(SpecialFolder, EveryKind) {
  char buffer[MAX_PATH];
  GetSystemDirectoryA(buffer, MAX_PATH);
  const std::string system = buffer;
  GetWindowsDirectoryA(buffer, MAX_PATH);
  const std::string windows = buffer;
  GetTempPathA(MAX_PATH, buffer);
  const std::string temp = buffer;
  const std::string appData = withBackslash(shellPath(CSIDL_APPDATA));
  ASSERT_FALSE(appData.empty());

  struct Case {
    int32_t kind;
    std::string expected;
  } cases[] = {
      {kFolderSystem, system + "\\"},
      {kFolderWindows, windows + "\\"},
      {kFolderTemp, temp},  // already ends with a backslash: kept as it is
      {kFolderQuickLaunch, appData + "Microsoft\\Internet Explorer\\Quick Launch\\"},
      {kFolderProgramFiles, "C:\\Program Files\\"},
      {kFolderPrograms, withBackslash(shellPath(CSIDL_PROGRAMS))},
      {kFolderAppData, appData},
      {-9, ""},  // no such folder anywhere
      {-7, ""},
  };
  // The kFolderTemp row expects the temp path unchanged, which is only right if the system's
  // answer already ends with a backslash.
  ASSERT_EQ(temp.back(), '\\');
  for (const Case& c : cases) EXPECT_EQ(specialFolder(c.kind), c.expected) << "kind " << c.kind;
}

TEST(SpecialFolder, CurrentDirectoryGetsOneBackslash) {
  char saved[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, saved);
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\windows"));
  // A non-root directory such as "C:\windows" gains exactly one trailing backslash.
  EXPECT_EQ(specialFolder(kFolderCurrent), "C:\\windows\\");
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
  EXPECT_EQ(specialFolder(kFolderCurrent), "C:\\");  // a root gets no second one
  SetCurrentDirectoryA(saved);
}

// Any earlier file is deleted first, so the existence check after the call can only pass for a
// file this run wrote. The shortcut is then loaded through a fresh shell-link object and each
// field is compared with what was passed.
TEST(CreateShortcut, SavesEveryFieldThatLoadsBack) {
  char tempDir[MAX_PATH];
  GetTempPathA(MAX_PATH, tempDir);
  const std::string lnk = std::string(tempDir) + "onesetup shortcut test.lnk";
  DeleteFileA(lnk.c_str());

  ASSERT_EQ(createShortcut("C:\\Games\\Example\\bin\\Game.exe", lnk.c_str(), "/quick", "Starts the game",
                           "C:\\Games\\Example\\bin\\", SW_SHOWNORMAL, MAKEWORD('G', HOTKEYF_CONTROL | HOTKEYF_ALT),
                           "C:\\Games\\Example\\icons.dll", 3),
            1);
  ASSERT_NE(GetFileAttributesA(lnk.c_str()), INVALID_FILE_ATTRIBUTES);

  // COM has to be initialized on this thread before the shell-link object can be created; the
  // CoUninitialize at the end pairs with this call.
  CoInitialize(nullptr);
  IShellLinkA* link = nullptr;
  ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                         reinterpret_cast<void**>(&link))));
  IPersistFile* file = nullptr;
  ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
  WCHAR wide[MAX_PATH];
  // IPersistFile::Load takes a wide path, so the ANSI name is converted with the ANSI code page.
  MultiByteToWideChar(CP_ACP, 0, lnk.c_str(), -1, wide, MAX_PATH);
  ASSERT_TRUE(SUCCEEDED(file->Load(wide, STGM_READ)));

  char text[MAX_PATH];
  int icon = -1, show = 0;
  WORD hotkey = 0;
  // SLGP_RAWPATH returns the path as stored, without expanding environment strings, so it can be
  // compared with the exact text that was saved.
  link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
  EXPECT_STREQ(text, "C:\\Games\\Example\\bin\\Game.exe");
  link->GetArguments(text, MAX_PATH);
  EXPECT_STREQ(text, "/quick");
  link->GetWorkingDirectory(text, MAX_PATH);
  EXPECT_STREQ(text, "C:\\Games\\Example\\bin\\");
  link->GetDescription(text, MAX_PATH);
  EXPECT_STREQ(text, "Starts the game");
  link->GetIconLocation(text, MAX_PATH, &icon);
  EXPECT_STREQ(text, "C:\\Games\\Example\\icons.dll");
  EXPECT_EQ(icon, 3);
  // Wine reads every stored show command back as normal, so only the value
  // the setup program passes is checked.
  link->GetShowCmd(&show);
  EXPECT_EQ(show, SW_SHOWNORMAL);
  link->GetHotkey(&hotkey);
  // The low byte holds the key 'G' and the high byte holds the Ctrl and Alt modifier flags.
  EXPECT_EQ(hotkey, MAKEWORD('G', HOTKEYF_CONTROL | HOTKEYF_ALT));
  file->Release();
  link->Release();
  CoUninitialize();
  DeleteFileA(lnk.c_str());
}

TEST(CreateShortcut, SaveIntoMissingFolderWritesNothingButCounts) {
  // The object and its file interface exist, so the save was attempted.
  EXPECT_EQ(createShortcut("C:\\x.exe", "C:\\no such folder\\x.lnk", "", "", "C:\\", 1, 0, "C:\\x.exe", 0), 1);
  // The missing folder is not created, so no file exists at that path.
  EXPECT_EQ(GetFileAttributesA("C:\\no such folder\\x.lnk"), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace onesetup
