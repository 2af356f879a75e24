/*
 * Owns UTF-16 text in WideText, a NUL-terminated heap buffer that can only be moved, never copied.
 * It converts between UTF-8, UTF-16 and the ANSI code page by measuring with a first system call
 * and writing with a second. toAnsi() accepts a conversion only when it reads back unchanged.
 * Names are compared case-blind through the system's upper-case table, either with the system's
 * ordinal comparison or by comparing nameKey() forms.
 */
#include "win/text.h"

#include "win/late_calls.h"

#include <cstring>
#include <cwchar>

namespace onesetup {

// The `()` zeroes all length + 1 units, so the terminator is in place even when a call fills the
// buffer only in part.
WideText::WideText(size_t length) : data_(new wchar_t[length + 1]()), size_(length) {}

WideText::WideText(const wchar_t* text, size_t length) : WideText(length) {
  if (length) std::memcpy(data_, text, length * sizeof(wchar_t));
}

WideText& WideText::operator=(WideText&& other) noexcept {
  // Without this check, a self-move would delete the buffer it then keeps.
  if (this != &other) {
    delete[] data_;
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

// Example: with size 5, truncate(3) writes a NUL at index 3; the buffer itself keeps its size.
void WideText::truncate(size_t length) {
  if (length >= size_) return;
  size_ = length;
  data_[size_] = L'\0';
}

WideText& WideText::append(const wchar_t* text, size_t length) {
  if (length == 0) return *this;
  // Each append allocates a new buffer: "ab" plus "cde" makes a zeroed buffer of 5 units, and the
  // old one goes in the move assignment.
  WideText joined(size_ + length);
  if (size_) std::memcpy(joined.data_, data_, size_ * sizeof(wchar_t));
  std::memcpy(joined.data_ + size_, text, length * sizeof(wchar_t));
  return *this = static_cast<WideText&&>(joined);
}

int WideText::compare(const WideText& other) const {
  const size_t common = size_ < other.size_ ? size_ : other.size_;
  for (size_t i = 0; i < common; ++i)
    if (data_[i] != other.data_[i]) return data_[i] < other.data_[i] ? -1 : 1;
  // With equal common units the shorter text sorts first: "AB" against "ABC" gives -1.
  return size_ < other.size_ ? -1 : size_ > other.size_ ? 1 : 0;
}

WideText operator+(const wchar_t* prefix, const WideText& text) {
  WideText joined(prefix, std::wcslen(prefix));
  joined += text;
  return joined;
}

namespace {

WideText toWide(UINT codePage, const char* text, int length) {
  if (length == 0) return WideText();
  // With length -1 the count includes the terminator: "abc" gives 4 units, and the truncate below
  // leaves 3.
  const int units = MultiByteToWideChar(codePage, 0, text, length, nullptr, 0);
  if (units <= 0) return WideText();
  WideText out(static_cast<size_t>(units));
  MultiByteToWideChar(codePage, 0, text, length, out.data(), units);
  if (length < 0) out.truncate(out.size() - 1);  // the converted terminator
  return out;
}

}  // namespace

WideText wide(const std::string& utf8) { return toWide(CP_UTF8, utf8.data(), static_cast<int>(utf8.size())); }

WideText wide(const char* utf8) { return utf8 ? toWide(CP_UTF8, utf8, -1) : WideText(); }

std::string narrow(const wchar_t* text, int length) {
  // A null or empty text gives "" without any system call.
  if (!text || length == 0) return std::string();
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], bytes, nullptr, nullptr);
  if (length < 0) out.pop_back();
  return out;
}

std::string fromAnsi(const std::string& ansi) {
  const WideText text = toWide(CP_ACP, ansi.data(), static_cast<int>(ansi.size()));
  return narrow(text);
}

bool toAnsi(const std::string& utf8, std::string& ansi) {
  ansi.clear();
  const WideText text = wide(utf8);
  // An empty result is success only for empty input; otherwise the conversion failed.
  if (text.empty()) return utf8.empty();
  const int length = static_cast<int>(text.size());
  BOOL lost = FALSE;
  // `lost` is set when some character had to become the default character.
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text.c_str(), length, nullptr, 0, nullptr, &lost);
  if (bytes <= 0 || lost) return false;
  ansi.assign(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), length, &ansi[0], bytes, nullptr, &lost);
  // A best-fit mapping ("a" for "ā") is no loss to the call, but names
  // another file: the text must come back as it went.
  return !lost && fromAnsi(ansi) == utf8;
}

WideText nameKey(const std::string& name) {
  WideText key = wide(name);
  if (!key.empty()) CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
  return key;
}

int compareNames(const std::string& a, const std::string& b) {
  const WideText wa = wide(a), wb = wide(b);
  const int la = static_cast<int>(wa.size()), lb = static_cast<int>(wb.size());
  // CompareStringOrdinal returns 1, 2 or 3 (CSTR_EQUAL is 2), so subtracting gives -1, 0 or 1; its
  // 0 means failure and falls through to the manual comparison.
  if (const auto ordinal = lateCalls().compareStringOrdinal) {
    const int result = ordinal(wa.c_str(), la, wb.c_str(), lb, TRUE);
    if (result != 0) return result - CSTR_EQUAL;
  }
  // Before Vista: the same rule by hand, each unit upper-cased by the
  // system's table without a locale (what the file system does).
  const int order = nameKey(a).compare(nameKey(b));
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

}  // namespace onesetup
