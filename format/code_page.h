// Code page 1252, the code page of every name and text in a package: its
// characters as UTF-16 units, and the letter-case rule Windows applies to
// file names written in it. The one table of the portable code (the
// programs ask the system).
#pragma once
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

}  // namespace onesetup
