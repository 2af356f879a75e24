/*
 * Converts between code page 1252 bytes, UTF-16 units and UTF-8, and checks and scans UTF-8 text.
 * One 32-entry table covers bytes 0x80 to 0x9F in both directions, and every other byte is its own
 * code point. decodeSequence is the single UTF-8 decoder. isValidUtf8 stops at its first failure,
 * while nextCodePoint turns a failure into U+FFFD and a one-byte step; hasControlUtf8 and
 * utf8ToUtf16 build on that. foldCase1252 takes each byte through the table, upperUnit and back,
 * so an uppercase the code page cannot hold leaves the byte alone.
 */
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

// Example: 0x41 gives 0x41, and 0x85 gives kCp1252High[5].
uint16_t cp1252ToUnit(uint8_t c) { return c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c; }

bool cp1252FromUnit(uint16_t u, uint8_t& out) {
  // Units below 0x80 and from 0xA0 to 0xFF are their own byte. Anything else is looked up with a
  // linear search of the 32 table entries.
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
  for (const char ch : text) appendUtf8(out, cp1252ToUnit(static_cast<uint8_t>(ch)));
  return out;
}

// Example: 0xE9 takes the two-byte branch, giving 0xC3 (0xC0 | 3) and then 0xA9 (0x80 | 0x29).
// Surrogates and values above U+10FFFF are encoded as given, without any check.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | cp >> 6);
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | cp >> 12);
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | cp >> 18);
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

namespace {

// The length of the well-formed sequence at data[0, size) and its code
// point, or 0. The second byte's range rules out overlong forms (E0, F0),
// surrogates (ED) and code points above U+10FFFF (F4).
size_t decodeSequence(const uint8_t* data, size_t size, uint32_t& cp) {
  const uint8_t c = data[0];
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  size_t n;
  uint8_t low = 0x80, high = 0xBF;
  // The lead byte's payload bits start cp. low and high bound only the second byte, since later
  // bytes need only the 10xxxxxx form checked below. Example: E0 80 80 sets low to 0xA0, so it
  // fails as overlong.
  if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F, low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07, low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
  else return 0;
  // Testing size against n first means a sequence cut short fails before any byte past data[size -
  // 1] is read.
  if (size < n || data[1] < low || data[1] > high) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((data[k] & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (data[k] & 0x3F);
  }
  return n;
}

}  // namespace

// An empty buffer is valid.
bool isValidUtf8(const uint8_t* data, size_t size) {
  uint32_t cp;
  for (size_t at = 0; at < size;) {
    const size_t n = decodeSequence(data + at, size - at, cp);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

bool isValidUtf8(const std::string& text) {
  return isValidUtf8(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool isAscii(const std::string& text) {
  for (const char c : text)
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  return true;
}

uint32_t nextCodePoint(const std::string& text, size_t& at) {
  uint32_t cp;
  const size_t n = decodeSequence(reinterpret_cast<const uint8_t*>(text.data()) + at, text.size() - at, cp);
  // A failed byte still moves `at` on by one, so the callers' loops make progress even on a stray
  // continuation byte.
  at += n ? n : 1;
  return n ? cp : 0xFFFD;
}

bool hasControlUtf8(const std::string& text) {
  for (size_t at = 0; at < text.size();)
    if (isControlCodePoint(nextCodePoint(text, at))) return true;
  return false;
}

std::u16string utf8ToUtf16(const std::string& text) {
  std::u16string out;
  for (size_t at = 0; at < text.size();) {
    const uint32_t cp = nextCodePoint(text, at);
    // Example: U+1F600 leaves 0xF600 after subtracting 0x10000. That splits into 0xD800 + 0x3D =
    // 0xD83D and 0xDC00 + 0x200 = 0xDE00.
    if (cp < 0x10000) {
      out += char16_t(cp);
    } else {
      out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  return out;
}

std::string utf16ToUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    // A high surrogate followed by a low one combines into one code point, and ++i consumes the
    // low one. Any other surrogate, a lone low one included, becomes U+FFFD.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    appendUtf8(out, cp);
  }
  return out;
}

std::string foldCase1252(const std::string& text) {
  std::string out = text;
  for (char& ch : out) {
    uint8_t upper;
    // When upperUnit's result has no byte in the code page, the byte stays as it was.
    if (cp1252FromUnit(upperUnit(cp1252ToUnit(static_cast<uint8_t>(ch))), upper)) ch = char(upper);
  }
  return out;
}

// A byte from 0x80 to 0x9F counts only when the table maps it back below 0xA0, that is, to a C1
// control.
bool isControl1252(uint8_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0 && cp1252ToUnit(c) < 0xA0); }

bool hasControl1252(const std::string& text) {
  for (const char c : text)
    if (isControl1252(static_cast<uint8_t>(c))) return true;
  return false;
}

}  // namespace onesetup
