// The install descriptor: what a package installs and how.
//
// Layout (the unpacked content of the descriptor record): info length N
// (u32 LE), N bytes of info text, the product name line, then entries to
// the end, each an entry path line followed by six u32 LE words (flags,
// date, size, data offset, data end offset, attributes). A line runs to CR,
// LF, NUL or the end; CR LF, LF CR, a lone CR/LF and a NUL each end one line.
//
// Text form. An info text that begins with the three bytes EF BB BF (the
// UTF-8 byte-order mark, counted in N) marks the package: its info text,
// product name and entry paths are UTF-8, and the reader refuses any of them
// that is not well-formed (an overlong form, a surrogate U+D800-DFFF, a code
// point above U+10FFFF, a sequence cut short). Without the mark every text is
// single-byte text in the installing system's ANSI code page, as packages
// have always been read. The builder marks a package whenever one of its
// texts is outside ASCII, so a package of ASCII texts has the same bytes
// either way.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace onesetup {

// Flags word bits.
constexpr uint32_t kFlagAsIs = 0x01;  // data record is the content itself
constexpr uint32_t kFlagOnlyIfPresent = 0x02;
constexpr uint32_t kFlagOnlyIfAbsent = 0x04;  // never overwrite
constexpr uint32_t kFlagRemove = 0x08;
constexpr uint32_t kFlagDirectory = 0x10;
constexpr uint32_t kFlagFileMark = 0x20;       // builder sets it on files; not read
constexpr uint32_t kFlagRemoveDirMark = 0x40;  // builder sets it on remove-directory entries; not read
constexpr uint32_t kFlagShortcut = 0x100;

// Attributes the builder stores.
constexpr uint32_t kFileAttributes = 0x2020;  // archive | not content indexed
constexpr uint32_t kDirAttributes = 0x2010;   // directory | not content indexed

// Lines and the info text must stay below this many bytes.
constexpr uint32_t kMaxLine = 64000;

struct Entry {
  std::string path;  // relative, begins with "\"; a directory's also ends with "\"
  uint32_t flags = 0;
  uint32_t date = 0;  // stored date: local wall-clock seconds since 1970
  uint32_t size = 0;
  uint32_t dataOffset = 0;
  uint32_t dataEnd = 0;  // inclusive
  uint32_t attributes = 0;
};

struct Descriptor {
  std::string info;  // without the byte-order mark of a marked package
  std::string product;
  std::vector<Entry> entries;
  bool shortcutWanted = false;  // some entry carries kFlagShortcut
  bool utf8 = false;            // marked: the texts are UTF-8, not the ANSI code page
};

// The byte-order mark that begins a marked descriptor's info text.
constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";
constexpr size_t kUtf8MarkSize = 3;

enum class DescriptorError {
  kNone,
  kInfoTooLong,     // N exceeds the bytes that follow, or reaches 64,000
  kLineTooLong,     // a line of 64,000 bytes or more
  kBadDataRange,    // a data record shorter than zero bytes (end + 1 < offset);
                    // end + 1 == offset is the empty record of an empty as-is file
  kUnsafePath,      // an entry path that could leave the installation directory,
                    // names a device or a file the platform cannot create
  kBadProductName,  // a product name that isPlainProductName() refuses
  kBadUtf8,         // a marked descriptor whose info text, product name or an
                    // entry path is not well-formed UTF-8
};

// Longest product name, in bytes, that isPlainProductName() accepts.
constexpr size_t kMaxProductName = 200;

// True when `name` is one plain name. The product name is also the program
// group's folder name and the last component of the uninstall registry key,
// so a name that could reach another folder or key must be refused: empty
// (the Uninstall key itself), "..", or one holding a "\" (a subkey or a
// deeper folder). Refused: empty, more than 200 bytes, a leading or trailing
// space, a trailing dot ("." and ".." among them), a control character
// (0x00-0x1F, 0x7F) or any of \ / : * ? " < > |. Bytes 0x80-0xFF (the code
// page's letters, or UTF-8 sequences) pass. The descriptor reader, the builder and both stages of
// the uninstaller decide with this one function.
bool isPlainProductName(const std::string& name);

// True when `path` is a relative path inside the installation directory:
// begins with one "\" followed by at least one component; no ":" anywhere
// (drives, streams); no empty component ("\\" anywhere, so no "\\server" or
// "\\?\" form); no component made only of dots and spaces ("." and ".."
// included). "/" counts as a separator, as it does for the platform. One
// trailing "\" (a directory's) is allowed. Every component must also be a
// name the platform can create as a file: no control character, none of
// <>"|?*, no dot or blank at its end, and no device name (CON, PRN, AUX,
// NUL, COM0-9, LPT0-9, CONIN$, CONOUT$, with or without an extension; the
// digit may also be a superscript 1, 2 or 3, in code page 1252 or in UTF-8,
// whichever form the package has).
bool isSafeEntryPath(const std::string& path);

// True for a byte that no file or folder name may hold on the platform: a
// control character or one of <>"|?*. Separators and ':' are left to the
// caller, whose paths may hold them.
bool isReservedNameChar(unsigned char c);

// Parses `size` bytes at `data`. Words missing at the end read as 0 without
// moving on, so a last entry cut short is still an entry (1 to 3 stray bytes
// after it start one more entry, whose path is then checked like any other).
// The product name must pass isPlainProductName() and every entry path
// isSafeEntryPath(); in a marked descriptor each text must be well-formed
// UTF-8 as well, and `out.info` is the text without the mark. Returns kNone
// and fills
// `out`, or the first error found (then `out` is unspecified; the setup
// program reports every error as a corrupt file). Never reads outside
// data[0, size).
DescriptorError parseDescriptor(const uint8_t* data, size_t size, Descriptor& out);

// The bytes of a descriptor as the builder writes it (CR LF line ends); with
// `utf8` set, the mark goes in front of the info text.
std::vector<uint8_t> serializeDescriptor(const Descriptor& descriptor);

}  // namespace onesetup
