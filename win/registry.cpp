#include "win/registry.h"

#include "win/owners.h"
#include "win/run_log.h"
#include "win/text.h"

namespace onesetup {

namespace {

// Key names are written both with and without a leading backslash; the
// registry wants them without. Only one is dropped, so "\\x" stays "\x".
const char* stripLeadingBackslash(const char* key) { return key[0] == '\\' ? key + 1 : key; }

// Opens `name` with every right; false when it cannot be had.
bool openKey(ScopedKey& key, HKEY root, const char* name) {
  return RegOpenKeyExW(root, wide(stripLeadingBackslash(name)).c_str(), 0, KEY_ALL_ACCESS, key.out()) == ERROR_SUCCESS;
}

constexpr DWORD kDataBufferSize = 255;  // value data in characters, terminator included
constexpr DWORD kNameBufferSize = 255;  // subkey names

// The registry error box is modal to our own window when ours is in front,
// and stands alone otherwise (never owned by another program's window).
HWND ownForegroundWindow() {
  HWND front = GetForegroundWindow();
  if (!front) return nullptr;
  DWORD pid = 0;
  GetWindowThreadProcessId(front, &pid);
  return pid == GetCurrentProcessId() ? front : nullptr;
}

}  // namespace

std::string regRead(HKEY root, const char* key, const char* value) {
  ScopedKey k;
  if (!openKey(k, root, key)) return "";

  const WideText name = wide(value);
  wchar_t data[kDataBufferSize];
  DWORD type = 0;
  DWORD size = sizeof data;
  // The first query learns kind and size; data that does not fit counts as
  // unreadable rather than being cut short.
  if (RegQueryValueExW(k.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS)
    return "";

  if (type == REG_SZ) {
    if (RegQueryValueExW(k.get(), name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size) !=
        ERROR_SUCCESS)
      return "";
    // The data ends with its terminator (when it was stored with one); a
    // value stored with embedded zeros ends at the first of them.
    size_t length = size / sizeof(wchar_t);
    for (size_t i = 0; i < length; ++i)
      if (data[i] == 0) length = i;
    return narrow(data, static_cast<int>(length));
  }
  if (type == REG_DWORD) {
    DWORD number = 0;
    DWORD numberSize = sizeof number;
    if (RegQueryValueExW(k.get(), name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &numberSize) !=
        ERROR_SUCCESS)
      return "0";  // vanished between the two queries
    char text[16];
    wsprintfA(text, "%ld", static_cast<long>(static_cast<int32_t>(number)));
    return text;
  }
  return "";
}

int regWrite(HKEY root, const char* key, const char* value, const char* text) {
  regCreateKey(root, key);  // regSet reports a key that still cannot be opened
  return regSet(root, key, value, text);
}

int regSet(HKEY root, const char* key, const char* value, const char* text) {
  ScopedKey k;
  if (!openKey(k, root, key)) {
    // Task-modal: every window of the program is disabled while it shows,
    // also when none of them is in front to own it.
    showMessage(ownForegroundWindow(), "Ein Fehler ist aufgetreten", "Fehler", MB_OK | MB_TASKMODAL);
    return 0;
  }
  // The terminator is part of the stored text; a refused write is not reported.
  const WideText data = wide(text);
  RegSetValueExW(k.get(), wide(value).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                 static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  return 1;
}

int regWriteNumber(HKEY root, const char* key, const char* value, uint32_t number) {
  regCreateKey(root, key);
  ScopedKey k;
  if (!openKey(k, root, key)) return 0;
  const DWORD data = number;
  return RegSetValueExW(k.get(), wide(value).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                        sizeof data) == ERROR_SUCCESS;
}

int regCreateKey(HKEY root, const char* key) {
  SECURITY_ATTRIBUTES security = {};
  security.nLength = sizeof security;  // default security, not inheritable
  ScopedKey k;
  DWORD disposition = 0;
  return RegCreateKeyExW(root, wide(stripLeadingBackslash(key)).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                         KEY_ALL_ACCESS, &security, k.out(), &disposition) == ERROR_SUCCESS
             ? 1
             : 0;
}

std::string regSubkeyName(HKEY root, const char* key, uint32_t index) {
  ScopedKey k;
  if (!openKey(k, root, key)) return "";
  wchar_t name[kNameBufferSize];
  DWORD length = kNameBufferSize;
  if (RegEnumKeyExW(k.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return "";
  return narrow(name, static_cast<int>(length));
}

int regDeleteKey(HKEY root, const char* key) {
  return RegDeleteKeyW(root, wide(stripLeadingBackslash(key)).c_str()) == ERROR_SUCCESS ? 1 : 0;
}

void regDeleteTree(HKEY root, const char* key) {
  // Always deletes the first subkey until none is left. A subkey that will
  // not go is found twice in a row, which ends the loop instead of spinning.
  std::string current;
  std::string previous;
  do {
    previous = current;
    current = regSubkeyName(root, key, 0);
    if (!current.empty()) regDeleteTree(root, (std::string(key) + "\\" + current).c_str());
  } while (current != previous);
  regDeleteKey(root, key);
}

std::string uninstallKey(const std::string& product) {
  return "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + product;
}

}  // namespace onesetup
