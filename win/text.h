// Text at the edge of the system. Inside, the setup program and the
// uninstaller keep every path and text in UTF-8; Windows gets and gives
// UTF-16 through its wide calls, converted here and nowhere else.
#pragma once
#include <windows.h>

#include <string>

namespace onesetup {

// UTF-8 to UTF-16. A byte sequence that is not UTF-8 becomes U+FFFD, so
// that a damaged text can never name another file than the one it spells.
std::wstring wide(const std::string& utf8);
std::wstring wide(const char* utf8);

// UTF-16 to UTF-8, up to the first NUL (length -1) or `length` units. An
// unpaired surrogate becomes U+FFFD.
std::string narrow(const wchar_t* text, int length = -1);
inline std::string narrow(const std::wstring& text) { return narrow(text.c_str(), static_cast<int>(text.size())); }

// A text in the system's ANSI code page (an unmarked package's, an earlier
// record's) as UTF-8.
std::string fromAnsi(const std::string& ansi);

// UTF-8 to the system's ANSI code page, for a record that an unmarked
// package writes as it always has. False (and `ansi` unspecified) when some
// character has no form there: written, it would name another file.
bool toAnsi(const std::string& utf8, std::string& ansi);

// Compares two names as the file system does: ordinal, letter case ignored
// through the system's own upper-case table (every script, not ASCII
// alone). 0 when equal, below or above 0 as `a` sorts before or after `b`.
int compareNames(const std::string& a, const std::string& b);
// The form in which compareNames() compares `name`: UTF-16, upper-cased
// by the system's table; equal keys for equal names, for hashing.
std::wstring nameKey(const std::string& name);

inline bool sameName(const std::string& a, const std::string& b) { return compareNames(a, b) == 0; }

}  // namespace onesetup
