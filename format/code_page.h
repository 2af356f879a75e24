// The two forms a package's names and texts come in: code page 1252 (an
// unmarked package, read in the system's ANSI code page; the builder's
// reference for it) with its characters as UTF-16 units and the letter-case
// rule Windows applies to file names written in it, the one table of the
// portable code (the programs ask the system); and UTF-8 (a marked package).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace onesetup {

// The UTF-16 unit of a code page 1252 byte. The five bytes the code page
// leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the C1 controls
// of the same number, as the platform maps them.
uint16_t cp1252ToUnit(uint8_t c);

// The code page 1252 byte of a UTF-16 unit; false when it has none.
bool cp1252FromUnit(uint16_t unit, uint8_t& out);

// Code page 1252 text to UTF-8.
std::string fromCodePage1252(const std::string& text);

// `text` (code page 1252) with every letter in its upper case as Windows
// compares file names: each character's simple uppercase mapping, where
// that is a character of the code page too ("é" -> "É", "š" -> "Š",
// "ÿ" -> "Ÿ"; "ß" and "µ" stay, having none in it). Two names are one file
// on Windows exactly when these are equal.
std::string foldCase1252(const std::string& text);

// True for a byte that is a control character in code page 1252 as the
// platform maps it: 0x00-0x1F, 0x7F and the five unassigned bytes, which
// become C1 controls.
bool isControl1252(uint8_t c);

// True when `text` holds a byte that isControl1252 takes.
bool hasControl1252(const std::string& text);

// True when `size` bytes at `data` are well-formed UTF-8: no overlong form,
// no surrogate (U+D800-DFFF), nothing above U+10FFFF, no sequence cut short.
bool isValidUtf8(const uint8_t* data, size_t size);
bool isValidUtf8(const std::string& text);

// True when every byte of `text` is below 0x80.
bool isAscii(const std::string& text);

// The code point of the UTF-8 sequence at `text[at]`, moving `at` past it.
// A byte that starts no well-formed sequence gives U+FFFD and moves on by one.
uint32_t nextCodePoint(const std::string& text, size_t& at);

// True for a control character: C0 (U+0000-001F), DEL and C1 (U+0080-009F).
inline bool isControlCodePoint(uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

// True when the UTF-8 `text` holds a control character (isControlCodePoint).
bool hasControlUtf8(const std::string& text);

// UTF-8 to UTF-16 (ill-formed sequences become U+FFFD).
std::u16string utf8ToUtf16(const std::string& text);

// UTF-16 to UTF-8 (an unpaired surrogate becomes U+FFFD).
std::string utf16ToUtf8(const std::u16string& text);

// Appends the UTF-8 form of `cp` to `out`.
void appendUtf8(std::string& out, uint32_t cp);

}  // namespace onesetup
