// The uninstall record file (Uninstall.inf): what installations into one
// directory created. "KVT-Ver1.0", the product name, the file section, an
// empty line, the directory section; every line ends with CR LF.
//
// Two forms: single-byte text in the system's ANSI code page (a record of an
// unmarked package, and every record written before UTF-8), or UTF-8 after a
// byte-order mark (EF BB BF) in front of the magic line (a marked package's,
// descriptor.h). The readers take both and say which they read; format/
// makes no system calls, so converting an ANSI line is the caller's, as is
// the comparison of UTF-8 paths (the system's ordinal rule without regard to
// case), which the caller passes in as a PathCompare.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace onesetup {

extern const char kRecordMagic[];  // "KVT-Ver1.0"

// Comparison form of a path in an ANSI record: a-z and 0xE0-0xFF lowered by
// 0x20.
std::string recordComparisonForm(const std::string& path);

// Orders two paths: below 0, 0 (one file) or above 0. It must be a total
// order whose 0 is "the same file", as the duplicate removal sorts by it.
using PathCompare = int (*)(const std::string& a, const std::string& b);

// The order of the comparison forms: the ANSI record's rule, and the default.
int compareRecordPaths(const std::string& a, const std::string& b);

// True when `a` and `b` have the same comparison form.
bool sameRecordPath(const std::string& a, const std::string& b);

// Removes later duplicates (equal under `compare`); the first stays put.
void removeDuplicatePaths(std::vector<std::string>& list, PathCompare compare = compareRecordPaths);

// The line that follows the directory section and its empty line in the
// record of an installation for one user. Readers that came before it stop
// at that empty line; a record without it is a machine installation's.
extern const char kRecordPerUserLine[];  // "Scope: user"
// Begins a trailer line (after the per-user line, when there is one) that
// names a file of the file section which the uninstaller leaves in place
// unless it purges. Readers before it ignore the line (and remove the file).
extern const char kRecordKeepPrefix[];  // "Keep: "

// The bytes of a record: removes one trailing backslash from each directory
// and duplicates from both sections, then writes the magic, the product, the
// files, an empty line and the directories, each line ending in CR LF; with
// `perUser`, an empty line and kRecordPerUserLine after them; `kept`
// (files that stay) add their "Keep: " lines after that, behind the same
// empty line.
// Paths that are empty (after the backslash removal) are left out: they
// would read back as the end of their section. With `utf8` (the texts are
// UTF-8) the byte-order mark goes first; `compare` finds the duplicates.
std::string writeUninstallRecord(const std::string& product, std::vector<std::string> files,
                                 std::vector<std::string> dirs, bool utf8 = false,
                                 PathCompare compare = compareRecordPaths, bool perUser = false,
                                 const std::vector<std::string>& kept = {});

// Carry-over reader of the setup program. Lines follow the buffered file's
// read-line rules: a line ends at CR, LF, NUL or the end; after a CR or LF
// one more byte is taken when it is CR, LF or NUL (so on LF-only files the
// empty line between the sections is lost). Returns false (lists untouched) when the
// first line is not the magic, or a UTF-8 record holds a line that is not
// well-formed UTF-8; otherwise appends both sections, lines taken unchanged,
// and sets `utf8` when the record is UTF-8 (ANSI lines are the caller's to
// convert).
bool carryOverRecord(const uint8_t* data, size_t size, std::vector<std::string>& files, std::vector<std::string>& dirs,
                     bool* utf8 = nullptr);

// Uninstaller's reader. Lines end at CR (with one following LF), LF, NUL or
// the end; the end reads as an empty line forever.
struct UninstallRecord {
  std::string product;
  std::vector<std::string> files;  // trimmed of spaces (0x20) at both ends
  std::vector<std::string> dirs;
  bool utf8 = false;  // the record is UTF-8; otherwise its lines are ANSI
  // The line after the directory section's end is kRecordPerUserLine: the
  // installation is the user's own (HKCU, the user's Start menu).
  bool perUser = false;
  // The trailer's "Keep: " lines, trimmed: files to leave unless purging.
  std::vector<std::string> kept;
};
enum class RecordRead {
  kOk,
  kBadMagic,        // line 1 is not "KVT-Ver1.0"
  kBadProductName,  // line 2 fails isPlainProductName() (descriptor.h)
  kBadUtf8,         // a UTF-8 record with a line that is not well-formed UTF-8
};

// Header only: magic check, then the product name. The record lies in a
// folder that users can write, and the uninstaller deletes the registry key
// that the name ends, so a name that is no plain name is refused like a
// wrong magic line. `utf8`, when given, tells the record's form.
RecordRead readRecordHeader(const uint8_t* data, size_t size, std::string& product, bool* utf8 = nullptr);

// The whole record: header, then both sections (a line that is empty after
// trimming ends a section).
RecordRead readUninstallRecord(const uint8_t* data, size_t size, UninstallRecord& out);

}  // namespace onesetup
