/*
 * Folds a file name into a case key and counts its UTF-16 length, for names in code page 1252 or
 * UTF-8. UTF-8 names are decoded one code point at a time and re-encoded through upperUnit, which
 * uppercases ASCII itself and asks the platform's case tables about other BMP characters.
 */
#include "package/name_case.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <locale.h>

#include <cwctype>
#endif

#include "format/code_page.h"

namespace onesetup {

namespace {

uint32_t upperUnit(uint32_t cp) {
  if (cp < 0x80) return cp >= 'a' && cp <= 'z' ? cp - 0x20 : cp;
  // Characters beyond the BMP stay unchanged.
  if (cp > 0xFFFF) return cp;
#ifdef _WIN32
  WCHAR unit = WCHAR(cp), upper = 0;
  return LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, &unit, 1, &upper, 1) == 1 ? upper : cp;
#else
  // The C.UTF-8 locale carries Unicode's case tables whatever the user's
  // locale is; without it only ASCII is folded.
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  if (!unicode) return cp;
  const uint32_t upper = uint32_t(towupper_l(wint_t(cp), unicode));
  // Refuses an uppercase mapping that leaves the BMP, keeping the original.
  return upper <= 0xFFFF ? upper : cp;
#endif
}

}  // namespace

std::string nameCaseKey(const std::string& name, bool utf8) {
  if (!utf8) return foldCase1252(name);
  std::string key;
  key.reserve(name.size());
  for (size_t at = 0; at < name.size();) appendUtf8(key, upperUnit(nextCodePoint(name, at)));
  return key;
}

size_t windowsPathLength(const std::string& path, bool utf8) { return utf8 ? utf8ToUtf16(path).size() : path.size(); }

}  // namespace onesetup
