// What verify, extract and the signing check share: reading every entry
// of a package as the setup program would, and showing its names.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "package/package_reader.h"

namespace onesetup {

// A name or text of a package as it is printed, with every control
// character (C0, DEL, C1) written as <0xNN>, so that a crafted package
// cannot steer the terminal. ("<" and ">" cannot stand in a name.) `utf8`
// tells the text's form (a marked package's, or a version text): it is
// printed as UTF-8, a byte of no well-formed sequence as <0xNN> too. Code
// page 1252 text is printed in UTF-8 when the output takes it (the locale's
// character set, or the console's output code page on Windows), as it is
// otherwise. The rest of a line around it must be ASCII.
std::string shown(const std::string& text, bool utf8);

// `part` as a share of `whole` with one decimal ("12.5%"); "0.0%" for a
// `whole` of 0.
std::string percent(uint64_t part, uint64_t whole);

// The most content `verify` and `extract` let a package ask for unless
// --max-size says otherwise: 64 times the package's size, at least 1 GiB.
uint64_t defaultMaxContent(uint64_t packageSize);

// Reads every entry as the setup program would and reports each fault and
// each note, in entry order, as one line ("entry PATH: what", notes with
// "note: " in front) through `report`; with `strict` a note is reported as
// a fault. Hands the content of each file entry that reads without fault
// to `use`. One entry's record and content are held at a time; a record
// that several entries share is read and checked once. When the entries
// together would unpack to more than `maxContent` bytes (judged from each
// record's header before it is unpacked), that is reported as a fault and
// nothing further is read.
void checkPackage(const PackageBytes& file, const PackageView& view, bool strict, uint64_t maxContent,
                  const std::function<void(bool fault, const std::string& line)>& report,
                  const std::function<void(size_t entry, Content& content)>& use);

// A fresh folder beside `dir`, created under a random name that nobody can
// have planted (creating fails on any existing name, a link included).
// Throws CliError(kExitOutput) when none can be made.
std::filesystem::path makeFolderBeside(const std::filesystem::path& dir);

}  // namespace onesetup
