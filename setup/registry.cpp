#include "setup/registry.h"

#include <cstring>

#include "support/run_log.h"

namespace onesetup {

namespace {

// Key names are written both with and without a leading backslash; the
// registry wants them without. Only one is dropped, so "\\x" stays "\x".
const char* stripLeadingBackslash(const char* key) { return key[0] == '\\' ? key + 1 : key; }

// One open registry key, closed on every path out.
class KeyHandle {
 public:
  KeyHandle() = default;
  KeyHandle(const KeyHandle&) = delete;
  KeyHandle& operator=(const KeyHandle&) = delete;
  ~KeyHandle() {
    if (key_) RegCloseKey(key_);
  }
  bool open(HKEY root, const char* name) {
    return RegOpenKeyExA(root, stripLeadingBackslash(name), 0, KEY_ALL_ACCESS, &key_) == ERROR_SUCCESS;
  }
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

constexpr DWORD kDataBufferSize = 255;  // value data, terminator included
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
  KeyHandle k;
  if (!k.open(root, key)) return "";

  char data[kDataBufferSize];
  DWORD type = 0;
  DWORD size = sizeof data;
  // The first query learns kind and size; data that does not fit counts as
  // unreadable rather than being cut short.
  if (RegQueryValueExA(k.get(), value, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS)
    return "";

  if (type == REG_SZ) {
    if (RegQueryValueExA(k.get(), value, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS)
      return "";
    // The data ends with its terminator; a value stored with embedded zeros
    // ends at the first of them.
    size_t length = size > 0 ? size - 1 : 0;
    if (const void* zero = memchr(data, 0, length)) length = static_cast<size_t>(static_cast<const char*>(zero) - data);
    return std::string(data, length);
  }
  if (type == REG_DWORD) {
    DWORD number = 0;
    DWORD numberSize = sizeof number;
    if (RegQueryValueExA(k.get(), value, nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &numberSize) !=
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
  KeyHandle k;
  if (!k.open(root, key)) {
    // Task-modal: every window of the program is disabled while it shows,
    // also when none of them is in front to own it.
    showMessage(ownForegroundWindow(), "Ein Fehler ist aufgetreten", "Fehler", MB_OK | MB_TASKMODAL);
    return 0;
  }
  // The terminator is part of the stored text; a refused write is not reported.
  RegSetValueExA(k.get(), value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(strlen(text) + 1));
  return 1;
}

int regWriteNumber(HKEY root, const char* key, const char* value, uint32_t number) {
  regCreateKey(root, key);
  KeyHandle k;
  if (!k.open(root, key)) return 0;
  const DWORD data = number;
  return RegSetValueExA(k.get(), value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data) ==
         ERROR_SUCCESS;
}

int regCreateKey(HKEY root, const char* key) {
  SECURITY_ATTRIBUTES security = {};
  security.nLength = sizeof security;  // default security, not inheritable
  KeyHandle k;
  DWORD disposition = 0;
  return RegCreateKeyExA(root, stripLeadingBackslash(key), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                         &security, k.out(), &disposition) == ERROR_SUCCESS
             ? 1
             : 0;
}

std::string regSubkeyName(HKEY root, const char* key, uint32_t index) {
  KeyHandle k;
  if (!k.open(root, key)) return "";
  char name[kNameBufferSize];
  DWORD length = kNameBufferSize;
  if (RegEnumKeyExA(k.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return "";
  return std::string(name, length);
}

int regDeleteKey(HKEY root, const char* key) {
  return RegDeleteKeyA(root, stripLeadingBackslash(key)) == ERROR_SUCCESS ? 1 : 0;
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
