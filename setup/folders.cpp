#include "setup/folders.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include "setup/registry.h"

namespace onesetup {

namespace {

// The shell-link identifiers, as the shell publishes them. Defined here so
// that the programs do not link the platform's whole GUID library for three.
const CLSID kClsidShellLink = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID kIidShellLinkA = {0x000214EE, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID kIidPersistFile = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

constexpr DWORD kPathBufferSize = 260;  // every system call gets this much, terminator included

// A system call that reports the length it wrote (0 on failure, more than the
// buffer when it did not fit): either way it found nothing usable.
std::string fromLengthCall(DWORD length, const char* buffer) {
  if (length == 0 || length >= kPathBufferSize) return "";
  return std::string(buffer, length);
}

std::string shellFolder(int32_t kind) {
  LPITEMIDLIST items = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, kind, &items)) || !items) return "";
  char buffer[kPathBufferSize] = {};
  std::string path;
  if (SHGetPathFromIDListA(items, buffer)) path = buffer;
  CoTaskMemFree(items);
  return path;
}

}  // namespace

std::string specialFolder(int32_t kind) {
  char buffer[kPathBufferSize] = {};
  std::string path;
  switch (kind) {
    case kFolderCurrent:
      path = fromLengthCall(GetCurrentDirectoryA(kPathBufferSize, buffer), buffer);
      break;
    case kFolderSystem:
      path = fromLengthCall(GetSystemDirectoryA(buffer, kPathBufferSize), buffer);
      break;
    case kFolderWindows:
      path = fromLengthCall(GetWindowsDirectoryA(buffer, kPathBufferSize), buffer);
      break;
    case kFolderTemp:
      path = fromLengthCall(GetTempPathA(kPathBufferSize, buffer), buffer);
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
  // shortcuts; an earlier initialisation on this thread just adds a count.
  CoInitialize(nullptr);
  int result = 0;
  IShellLinkA* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(kClsidShellLink, nullptr, CLSCTX_INPROC_SERVER, kIidShellLinkA,
                                 reinterpret_cast<void**>(&link)))) {
    link->SetPath(target);
    link->SetArguments(arguments);
    link->SetWorkingDirectory(workDir);
    link->SetDescription(description);
    link->SetShowCmd(showCmd);
    link->SetHotkey(static_cast<WORD>(hotkey));
    link->SetIconLocation(iconFile, iconIndex);

    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(kIidPersistFile, reinterpret_cast<void**>(&file)))) {
      // The shell saves only under a wide name. A name that does not fit
      // converts to nothing, and the save then fails instead of writing a
      // cut-short path somewhere else.
      WCHAR wide[1000];
      if (MultiByteToWideChar(CP_ACP, 0, shortcutFile, -1, wide, 1000) == 0) wide[0] = 0;
      file->Save(wide, TRUE);
      result = 1;
      file->Release();
    }
    link->Release();
  }
  CoUninitialize();
  return result;
}

}  // namespace onesetup
