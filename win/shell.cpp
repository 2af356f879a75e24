#include "win/shell.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include "win/files.h"
#include "win/owners.h"
#include "win/registry.h"
#include "win/text.h"

namespace onesetup {

namespace {

// The shell-link identifiers, as the shell publishes them. Defined here so
// that the programs do not link the platform's whole GUID library for three.
const CLSID kClsidShellLink = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID kIidShellLinkW = {0x000214F9, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID kIidPersistFile = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The path of a shell item list; "" when it has none.
std::string pathOfItems(LPCITEMIDLIST items) {
  wchar_t buffer[MAX_PATH] = {};
  return items && SHGetPathFromIDListW(items, buffer) ? narrow(buffer) : std::string();
}

std::string shellFolder(int32_t kind) {
  ScopedTaskMemory<LPITEMIDLIST> items;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, kind, items.out()))) return "";
  return pathOfItems(items.get());
}

// A system call that reports the length it wrote (0 on failure, more than
// the buffer when it did not fit): either way it found nothing usable.
template <typename Call>
std::string fromLengthCall(Call call) {
  wchar_t buffer[MAX_PATH] = {};
  const DWORD length = call(buffer, MAX_PATH);
  return length == 0 || length >= MAX_PATH ? std::string() : narrow(buffer, static_cast<int>(length));
}

int CALLBACK browseCallback(HWND dialog, UINT message, LPARAM, LPARAM data) {
  if (message == BFFM_INITIALIZED) SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, data);
  return 0;
}

}  // namespace

std::string specialFolder(int32_t kind) {
  std::string path;
  switch (kind) {
    case kFolderCurrent:
      path = fromLengthCall([](wchar_t* out, DWORD room) { return GetCurrentDirectoryW(room, out); });
      break;
    case kFolderSystem:
      path = fromLengthCall([](wchar_t* out, DWORD room) { return DWORD(GetSystemDirectoryW(out, room)); });
      break;
    case kFolderWindows:
      path = fromLengthCall([](wchar_t* out, DWORD room) { return DWORD(GetWindowsDirectoryW(out, room)); });
      break;
    case kFolderTemp:
      path = fromLengthCall([](wchar_t* out, DWORD room) { return GetTempPathW(room, out); });
      break;
    case kFolderQuickLaunch:
      // Stays relative when the application data folder is unknown.
      path = specialFolder(kFolderAppData) + "Microsoft\\Internet Explorer\\Quick Launch\\";
      break;
    case kFolderProgramFiles:
      path = regRead(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir");
      break;
    default:
      path = shellFolder(kind);
      break;
  }
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path;
}

int createShortcut(const char* target, const char* shortcutFile, const char* arguments, const char* description,
                   const char* workDir, int showCmd, int hotkey, const char* iconFile, int iconIndex) {
  // COM lives only for this call, so the program holds nothing between
  // shortcuts.
  ScopedComInit com;
  ScopedCom<IShellLinkW> link;
  if (FAILED(CoCreateInstance(kClsidShellLink, nullptr, CLSCTX_INPROC_SERVER, kIidShellLinkW, link.out()))) return 0;
  link->SetPath(wide(target).c_str());
  link->SetArguments(wide(arguments).c_str());
  link->SetWorkingDirectory(wide(workDir).c_str());
  link->SetDescription(wide(description).c_str());
  link->SetShowCmd(showCmd);
  link->SetHotkey(static_cast<WORD>(hotkey));
  link->SetIconLocation(wide(iconFile).c_str(), iconIndex);

  ScopedCom<IPersistFile> file;
  if (FAILED(link->QueryInterface(kIidPersistFile, file.out()))) return 0;
  file->Save(systemPath(shortcutFile).c_str(), TRUE);
  return 1;
}

std::string browseForFolder(HWND owner, const std::string& title, const std::string& start) {
  std::string initial = start;
  if (initial.size() > 3 && initial.back() == '\\') initial.pop_back();
  const WideText wideInitial = wide(initial), wideTitle = wide(title);
  wchar_t displayName[MAX_PATH];
  BROWSEINFOW info;
  ZeroMemory(&info, sizeof info);
  info.hwndOwner = owner;
  info.pszDisplayName = displayName;
  info.lpszTitle = wideTitle.c_str();
  info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
  info.lpfn = browseCallback;
  info.lParam = reinterpret_cast<LPARAM>(wideInitial.c_str());

  // The new-style dialog needs OLE on this thread.
  const HRESULT ole = OleInitialize(nullptr);
  EnableWindow(owner, FALSE);
  std::string result;
  {
    ScopedTaskMemory<LPITEMIDLIST> item(SHBrowseForFolderW(&info));
    EnableWindow(owner, TRUE);
    SetActiveWindow(owner);
    result = pathOfItems(item.get());
  }
  if (!result.empty() && result.back() != '\\') result += '\\';
  if (SUCCEEDED(ole)) OleUninitialize();
  return result;
}

}  // namespace onesetup
