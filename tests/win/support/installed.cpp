#include "tests/win/support/installed.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdlib>

#include "tests/win/support/scratch.h"

namespace onesetup::test {

namespace {

const char kUninstallParent[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

}  // namespace

std::string productProgram(const char* relative) {
  const char* build = std::getenv("ONESETUP_PRODUCT_BUILD");
  return windowsPath(std::string(build && *build ? build : ONESETUP_BUILD_DIR) + "/" + relative);
}

REGSAM productView() {
  static const REGSAM view = [] {
    DWORD kind = 0;
    return GetBinaryTypeA(productProgram("setup/setup.exe").c_str(), &kind) && kind == SCS_32BIT_BINARY
               ? KEY_WOW64_32KEY
               : KEY_WOW64_64KEY;
  }();
  return view;
}

std::string uninstallKey(const std::string& product) { return std::string(kUninstallParent) + "\\" + product; }

bool keyExists(const std::string& product, REGSAM view) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, uninstallKey(product).c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

std::string uninstallValue(const std::string& product, const char* name) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, uninstallKey(product).c_str(), 0, KEY_READ | productView(), &key) !=
      ERROR_SUCCESS)
    return "";
  char data[1024];
  DWORD size = sizeof data, type = 0;
  LONG r = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS || type != REG_SZ || size == 0) return "";
  return std::string(data, data[size - 1] == '\0' ? size - 1 : size);
}

bool setUninstallValue(const std::string& product, const char* name, const std::string& text) {
  HKEY key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, uninstallKey(product).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | productView(),
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const LONG r = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>(text.size() + 1));
  RegCloseKey(key);
  return r == ERROR_SUCCESS;
}

void deleteUninstallKey(const std::string& product) {
  HKEY parent;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallParent, 0, KEY_ALL_ACCESS | productView(), &parent) != ERROR_SUCCESS)
    return;
  RegDeleteTreeA(parent, product.c_str());
  RegCloseKey(parent);
}

std::string programGroup(const std::string& product, bool perUser) {
  char path[MAX_PATH] = "";
  SHGetSpecialFolderPathA(nullptr, path, perUser ? CSIDL_PROGRAMS : CSIDL_COMMON_PROGRAMS, FALSE);
  return std::string(path) + "\\" + product;
}

LinkInfo readShortcut(const std::string& file) {
  LinkInfo info;
  CoInitialize(nullptr);
  IShellLinkA* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* persist = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
      wchar_t wide[MAX_PATH];
      MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, wide, MAX_PATH);
      if (SUCCEEDED(persist->Load(wide, STGM_READ))) {
        char buf[MAX_PATH] = "";
        int icon = 0;
        info.loaded = true;
        link->GetPath(buf, MAX_PATH, nullptr, SLGP_RAWPATH);
        info.target = buf;
        buf[0] = 0;
        link->GetWorkingDirectory(buf, MAX_PATH);
        info.workDir = buf;
        buf[0] = 0;
        link->GetIconLocation(buf, MAX_PATH, &icon);
        info.iconFile = buf;
      }
      persist->Release();
    }
    link->Release();
  }
  CoUninitialize();
  return info;
}

}  // namespace onesetup::test
