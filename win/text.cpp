#include "win/text.h"

#include "win/late_calls.h"

namespace onesetup {

namespace {

std::wstring toWide(UINT codePage, const char* text, int length) {
  if (length == 0) return std::wstring();
  const int units = MultiByteToWideChar(codePage, 0, text, length, nullptr, 0);
  if (units <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(codePage, 0, text, length, &out[0], units);
  if (length < 0) out.pop_back();  // the converted terminator
  return out;
}

}  // namespace

std::wstring wide(const std::string& utf8) { return toWide(CP_UTF8, utf8.data(), static_cast<int>(utf8.size())); }

std::wstring wide(const char* utf8) { return utf8 ? toWide(CP_UTF8, utf8, -1) : std::wstring(); }

std::string narrow(const wchar_t* text, int length) {
  if (!text || length == 0) return std::string();
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], bytes, nullptr, nullptr);
  if (length < 0) out.pop_back();
  return out;
}

std::string fromAnsi(const std::string& ansi) {
  const std::wstring text = toWide(CP_ACP, ansi.data(), static_cast<int>(ansi.size()));
  return narrow(text);
}

bool toAnsi(const std::string& utf8, std::string& ansi) {
  ansi.clear();
  const std::wstring text = wide(utf8);
  if (text.empty()) return utf8.empty();
  const int length = static_cast<int>(text.size());
  BOOL lost = FALSE;
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text.c_str(), length, nullptr, 0, nullptr, &lost);
  if (bytes <= 0 || lost) return false;
  ansi.assign(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), length, &ansi[0], bytes, nullptr, &lost);
  // A best-fit mapping ("a" for "ā") is no loss to the call, but names
  // another file: the text must come back as it went.
  return !lost && fromAnsi(ansi) == utf8;
}

std::wstring nameKey(const std::string& name) {
  std::wstring key = wide(name);
  if (!key.empty()) CharUpperBuffW(&key[0], static_cast<DWORD>(key.size()));
  return key;
}

int compareNames(const std::string& a, const std::string& b) {
  const std::wstring wa = wide(a), wb = wide(b);
  const int la = static_cast<int>(wa.size()), lb = static_cast<int>(wb.size());
  if (const auto ordinal = lateCalls().compareStringOrdinal) {
    const int result = ordinal(wa.c_str(), la, wb.c_str(), lb, TRUE);
    if (result != 0) return result - CSTR_EQUAL;
  }
  // Before Vista: the same rule by hand, each unit upper-cased by the
  // system's table without a locale (what the file system does).
  const std::wstring ua = nameKey(a), ub = nameKey(b);
  return ua.compare(ub) < 0 ? -1 : ua == ub ? 0 : 1;
}

}  // namespace onesetup
