/*
 * Locates the build of the shipped programs and reads, writes and deletes what an installation
 * leaves in the registry and the Start menu. The registry view is taken once from the setup
 * program's binary type, so every uninstall-key helper except keyExists works in that view. The
 * uninstall key path is built from a fixed parent and the product name. Shortcuts are read through
 * the shell's link object, which is loaded from the file by its persist interface.
 */
#include "tests/win/support/installed.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdlib>

#include "tests/win/support/scratch.h"
#include "win/text.h"

namespace onesetup::test {

namespace {

const char kUninstallParent[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

}  // namespace

std::string productProgram(const char* relative) {
  const char* build = std::getenv("ONESETUP_PRODUCT_BUILD");
  // A set, non-empty ONESETUP_PRODUCT_BUILD wins over the compile-time build dir. For example,
  // build "/b" and "setup/setup.exe" give "/b/setup/setup.exe", which windowsPath turns into
  // "Z:\b\setup\setup.exe".
  return windowsPath(std::string(build && *build ? build : ONESETUP_BUILD_DIR) + "/" + relative);
}

REGSAM productView() {
  // Computed once, on the first call, and then reused. If GetBinaryTypeW fails, for example
  // because setup.exe is missing, the 64-bit view is chosen.
  static const REGSAM view = [] {
    DWORD kind = 0;
    return GetBinaryTypeW(wide(productProgram("setup/setup.exe")).c_str(), &kind) && kind == SCS_32BIT_BINARY
               ? KEY_WOW64_32KEY
               : KEY_WOW64_64KEY;
  }();
  return view;
}

bool holdsInstallation(const std::string& dir, const std::string& product) {
  const std::string record = readFile(dir + "\\Uninstall.inf");
  // The first CRLF ends the first line. The product must then fill the whole second line,
  // including its CRLF. For "KVT-Ver1.0\r\nGame\r\n", `second` is 10, so "Game\r\n" is compared at
  // offset 12. A missing file reads as "" and gives false.
  const size_t second = record.find("\r\n");
  return second != std::string::npos && record.compare(second + 2, product.size() + 2, product + "\r\n") == 0;
}

std::string uninstallKey(const std::string& product) { return std::string(kUninstallParent) + "\\" + product; }

bool keyExists(const std::string& product, REGSAM view) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(uninstallKey(product)).c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

std::string uninstallValue(const std::string& product, const char* name) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(uninstallKey(product)).c_str(), 0, KEY_READ | productView(), &key) !=
      ERROR_SUCCESS)
    return "";
  // Holds 1024 UTF-16 units. A longer value makes the query fail, and the result is then "".
  wchar_t data[1024];
  DWORD size = sizeof data, type = 0;
  LONG r = RegQueryValueExW(key, wide(name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  // `size` comes back in bytes and includes a stored terminator. "App" stored with its NUL is 8
  // bytes, or 4 units; the trailing NUL is dropped, leaving 3.
  int units = static_cast<int>(size / sizeof(wchar_t));
  if (r != ERROR_SUCCESS || type != REG_SZ || units == 0) return "";
  return narrow(data, data[units - 1] == L'\0' ? units - 1 : units);
}

bool setUninstallValue(const std::string& product, const char* name, const std::string& text) {
  HKEY key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, wide(uninstallKey(product)).c_str(), 0, nullptr, 0,
                      KEY_ALL_ACCESS | productView(), nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const WideText value = wide(text);
  // The size counts the terminating NUL, as REG_SZ data carries one: "App" is written as 8 bytes.
  const LONG r = RegSetValueExW(key, wide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return r == ERROR_SUCCESS;
}

void deleteUninstallKey(const std::string& product) {
  HKEY parent;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(kUninstallParent).c_str(), 0, KEY_ALL_ACCESS | productView(), &parent) !=
      ERROR_SUCCESS)
    return;
  // The product's subkey is deleted with all its subkeys, in the product view; the result is not
  // checked.
  RegDeleteTreeW(parent, wide(product).c_str());
  RegCloseKey(parent);
}

std::string programGroup(const std::string& product, bool perUser) {
  wchar_t path[MAX_PATH] = L"";
  // CSIDL_COMMON_PROGRAMS is the all-users Programs folder. FALSE means the folder is not created
  // when it is missing.
  SHGetSpecialFolderPathW(nullptr, path, perUser ? CSIDL_PROGRAMS : CSIDL_COMMON_PROGRAMS, FALSE);
  return narrow(path) + "\\" + product;
}

LinkInfo readShortcut(const std::string& file) {
  LinkInfo info;
  CoInitialize(nullptr);
  IShellLinkW* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* persist = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
      if (SUCCEEDED(persist->Load(wide(file).c_str(), STGM_READ))) {
        wchar_t buf[MAX_PATH] = L"";
        int icon = 0;
        // `loaded` is set as soon as Load succeeds, even if the getters below write nothing.
        info.loaded = true;
        // SLGP_RAWPATH returns the target as stored, without expanding environment strings.
        link->GetPath(buf, MAX_PATH, nullptr, SLGP_RAWPATH);
        info.target = narrow(buf);
        // The buffer is cleared before each getter, so a getter that writes nothing yields ""
        // rather than the previous field.
        buf[0] = 0;
        link->GetWorkingDirectory(buf, MAX_PATH);
        info.workDir = narrow(buf);
        buf[0] = 0;
        // The icon index is read but not kept.
        link->GetIconLocation(buf, MAX_PATH, &icon);
        info.iconFile = narrow(buf);
      }
      persist->Release();
    }
    link->Release();
  }
  CoUninitialize();
  return info;
}

}  // namespace onesetup::test
