// Which names Windows takes for one file: the builder refuses such pairs in
// a source folder, and `verify` finds them in a package.
#pragma once
#include <cstddef>
#include <string>

namespace onesetup {

// The form of `name` under Windows' letter-case rule for file names: two
// names are one file when their forms are equal. `utf8` tells the name's
// form (a marked package's, or the builder's); otherwise it is code page
// 1252 (foldCase1252). UTF-8 names take each character's simple uppercase
// mapping within the Basic Multilingual Plane, as Windows compares UTF-16
// units one at a time; a character whose mapping this machine's tables
// lack stays as it is, and one of the few the Windows table leaves alone is
// folded all the same, which only refuses a pair of names nobody needs.
std::string nameCaseKey(const std::string& name, bool utf8);

// The length of `path` in the platform's characters (UTF-16 units), which
// its path limit counts: its bytes for code page 1252.
size_t windowsPathLength(const std::string& path, bool utf8);

}  // namespace onesetup
