// Text at the edge of the system. Inside, the setup program and the
// uninstaller keep every path and text in UTF-8; Windows gets and gives
// UTF-16 through its wide calls, converted here and nowhere else.
#pragma once
#include <windows.h>

#include <cstddef>
#include <string>

namespace onesetup {

// An owned UTF-16 text, always terminated. The C++ library's wide string
// would link its whole prebuilt instantiation into every program for the
// few things done here with a text on its way to a wide call.
class WideText {
 public:
  WideText() = default;
  // `length` NUL units, to be filled by a call that writes into data().
  explicit WideText(size_t length);
  WideText(const wchar_t* text, size_t length);
  WideText(WideText&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  WideText& operator=(WideText&& other) noexcept;
  WideText(const WideText&) = delete;
  WideText& operator=(const WideText&) = delete;
  ~WideText() { delete[] data_; }

  const wchar_t* c_str() const { return data_ ? data_ : L""; }
  wchar_t* data() { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  wchar_t& operator[](size_t i) { return data_[i]; }
  wchar_t operator[](size_t i) const { return data_[i]; }
  const wchar_t* begin() const { return c_str(); }
  const wchar_t* end() const { return c_str() + size_; }

  // Cuts the text to its first `length` units (no more than it has).
  void truncate(size_t length);
  WideText& append(const wchar_t* text, size_t length);
  WideText& operator+=(const WideText& text) { return append(text.c_str(), text.size()); }

  // Ordinal by code unit: below, 0 or above 0 as this sorts before, equal to
  // or after `other`.
  int compare(const WideText& other) const;
  bool operator==(const WideText& other) const { return compare(other) == 0; }
  bool operator!=(const WideText& other) const { return compare(other) != 0; }

 private:
  wchar_t* data_ = nullptr;
  size_t size_ = 0;
};

// `prefix` (a literal) followed by `text`.
WideText operator+(const wchar_t* prefix, const WideText& text);

// UTF-8 to UTF-16. A byte sequence that is not UTF-8 becomes U+FFFD, so
// that a damaged text can never name another file than the one it spells.
WideText wide(const std::string& utf8);
WideText wide(const char* utf8);

// UTF-16 to UTF-8, up to the first NUL (length -1) or `length` units. An
// unpaired surrogate becomes U+FFFD.
std::string narrow(const wchar_t* text, int length = -1);
inline std::string narrow(const WideText& text) { return narrow(text.c_str(), static_cast<int>(text.size())); }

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
WideText nameKey(const std::string& name);

inline bool sameName(const std::string& a, const std::string& b) { return compareNames(a, b) == 0; }

}  // namespace onesetup
