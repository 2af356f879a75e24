#include "format/code_page.h"

namespace onesetup {

namespace {

// Code page 1252 bytes 0x80..0x9F; the rest map to the same code point.
const uint16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The simple uppercase of a unit that code page 1252 can hold: Latin-1's
// lower-case letters sit 0x20 below their capitals (except ÷, and ÿ, whose
// capital Ÿ is U+0178), and the code page adds š ž œ.
uint16_t upperUnit(uint16_t u) {
  if (u >= 'a' && u <= 'z') return uint16_t(u - 0x20);
  if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return uint16_t(u - 0x20);
  switch (u) {
    case 0x00FF:
      return 0x0178;
    case 0x0161:
      return 0x0160;
    case 0x017E:
      return 0x017D;
    case 0x0153:
      return 0x0152;
    default:
      return u;
  }
}

}  // namespace

uint16_t cp1252ToUnit(uint8_t c) { return c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c; }

bool cp1252FromUnit(uint16_t u, uint8_t& out) {
  if (u < 0x80 || (u >= 0xA0 && u < 0x100)) {
    out = uint8_t(u);
    return true;
  }
  for (int i = 0; i < 32; ++i) {
    if (kCp1252High[i] == u) {
      out = uint8_t(0x80 + i);
      return true;
    }
  }
  return false;
}

std::string fromCodePage1252(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    const uint32_t cp = cp1252ToUnit(static_cast<uint8_t>(ch));
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | cp >> 6);
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xE0 | cp >> 12);
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::string foldCase1252(const std::string& text) {
  std::string out = text;
  for (char& ch : out) {
    uint8_t upper;
    if (cp1252FromUnit(upperUnit(cp1252ToUnit(static_cast<uint8_t>(ch))), upper)) ch = char(upper);
  }
  return out;
}

bool isControl1252(uint8_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0 && cp1252ToUnit(c) < 0xA0); }

bool hasControl1252(const std::string& text) {
  for (const char c : text)
    if (isControl1252(static_cast<uint8_t>(c))) return true;
  return false;
}

}  // namespace onesetup
