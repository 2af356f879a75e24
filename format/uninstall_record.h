// The uninstall record file (Uninstall.inf): what installations into one
// directory created. "KVT-Ver1.0", the product name, the file section, an
// empty line, the directory section; every line ends with CR LF.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace onesetup {

extern const char kRecordMagic[];  // "KVT-Ver1.0"

// Comparison form of a path: a-z and 0xE0-0xFF lowered by 0x20.
std::string recordComparisonForm(const std::string& path);

// True when `a` and `b` have the same comparison form.
bool sameRecordPath(const std::string& a, const std::string& b);

// Removes later duplicates (equal in comparison form); the first stays put.
void removeDuplicatePaths(std::vector<std::string>& list);

// The bytes of a record: removes one trailing backslash from each directory
// and duplicates from both sections, then writes the magic, the product, the
// files, an empty line and the directories, each line ending in CR LF.
// Paths that are empty (after the backslash removal) are left out: they
// would read back as the end of their section.
std::string writeUninstallRecord(const std::string& product, std::vector<std::string> files,
                                 std::vector<std::string> dirs);

// Carry-over reader of the setup program. Lines follow the buffered file's
// read-line rules: a line ends at CR, LF, NUL or the end; after a CR or LF
// one more byte is taken when it is CR, LF or NUL (so on LF-only files the
// empty line between the sections is lost). Returns false (lists untouched) when the
// first line is not the magic; otherwise appends both sections, lines taken
// unchanged.
bool carryOverRecord(const uint8_t* data, size_t size, std::vector<std::string>& files, std::vector<std::string>& dirs);

// Uninstaller's reader. Lines end at CR (with one following LF), LF, NUL or
// the end; the end reads as an empty line forever.
struct UninstallRecord {
  std::string product;
  std::vector<std::string> files;  // trimmed of spaces (0x20) at both ends
  std::vector<std::string> dirs;
};
enum class RecordRead {
  kOk,
  kBadMagic,        // line 1 is not "KVT-Ver1.0"
  kBadProductName,  // line 2 fails isPlainProductName() (descriptor.h)
};

// Header only: magic check, then the product name. The record lies in a
// folder that users can write, and the uninstaller deletes the registry key
// that the name ends, so a name that is no plain name is refused like a
// wrong magic line.
RecordRead readRecordHeader(const uint8_t* data, size_t size, std::string& product);

// The whole record: header, then both sections (a line that is empty after
// trimming ends a section).
RecordRead readUninstallRecord(const uint8_t* data, size_t size, UninstallRecord& out);

}  // namespace onesetup
