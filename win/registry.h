// Registry access of the setup program and the uninstaller. Key names,
// value names and texts are UTF-8; the registry gets them in UTF-16.
// Every key is opened with KEY_ALL_ACCESS; one leading backslash of a key
// name is dropped. Buffers hold 255 characters of data / of name.
//
// No registry view is asked for, so each program works in the view of its
// own bitness. The setup program, its lookup of the proposed directory and
// the uninstaller are always built together and so meet in one view; on
// 64-bit Windows the i686 build's keys lie under Software\WOW6432Node, where
// the list of installed software reads them too. Naming a view would need
// RegDeleteKeyExW, which 32-bit Windows XP does not have.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

namespace onesetup {

// The value as text: REG_SZ cut at its first zero byte, REG_DWORD as signed
// decimal ("-1"); "" when the key or value cannot be read, the data needs
// more than 255 characters, or the kind is another.
std::string regRead(HKEY root, const char* key, const char* value);

// Creates the key (and missing parents), then regSet(). Result as regSet.
int regWrite(HKEY root, const char* key, const char* value, const char* text);

// Writes a REG_SZ into an existing key: 1, or 0 after the error box
// "Fehler" / "Ein Fehler ist aufgetreten" when the key cannot be opened.
int regSet(HKEY root, const char* key, const char* value, const char* text);

// Creates the key (and missing parents) and writes a REG_DWORD: 1, or 0
// when the key cannot be had or the value is refused. Reports nothing.
int regWriteNumber(HKEY root, const char* key, const char* value, uint32_t number);

// 1 when created or opened, else 0.
int regCreateKey(HKEY root, const char* key);

// Name of the subkey at `index`; "" when there is none.
std::string regSubkeyName(HKEY root, const char* key, uint32_t index);

// RegDeleteKeyW: 1 when deleted, else 0 (a key with subkeys is refused).
int regDeleteKey(HKEY root, const char* key);

// Deletes the key with all its subkeys, deepest first; reports nothing.
void regDeleteTree(HKEY root, const char* key);

// "Software\Microsoft\Windows\CurrentVersion\Uninstall\" + product.
std::string uninstallKey(const std::string& product);

}  // namespace onesetup
