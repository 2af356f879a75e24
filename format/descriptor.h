// The install descriptor: what a package installs and how.
//
// Layout (the unpacked content of the descriptor record): info length N
// (u32 LE), N bytes of info text, the product name line, then entries to
// the end, each an entry path line followed by six u32 LE words (flags,
// date, size, data offset, data end offset, attributes). A line runs to CR,
// LF, NUL or the end; CR LF, LF CR, a lone CR/LF and a NUL each end one line.
//
// Text form. An info text that begins with the four bytes EF BB BF 00 (the
// UTF-8 byte-order mark and a NUL, counted in N) marks the package: its info text,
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
// The file's content lies in a solid block (only in a descriptor with a
// block table; see below). A JC descriptor's 0x200 bit means nothing.
constexpr uint32_t kFlagSolid = 0x200;
// Program entries: the data record (a packed record) is not installed but
// is one of the package's own programs, signed, which the package runs in
// place of the copy its launcher carries. Only signed packages have them,
// first in the descriptor; their path lines ("\Setup.exe", "\Uninstall.exe")
// only name them. The setup program writes the uninstaller's as
// Uninstall.exe; the launcher finds the setup program's through the locator
// in its own data (format/program_locator.h).
constexpr uint32_t kFlagSetupProgram = 0x400;
constexpr uint32_t kFlagUninstallerProgram = 0x800;
constexpr uint32_t kFlagProgram = kFlagSetupProgram | kFlagUninstallerProgram;
// A file that also gets a shortcut on the desktop (the user's, or all
// users' for a machine installation).
constexpr uint32_t kFlagDesktopShortcut = 0x2000;
// Two more lines follow the entry's words (after a solid entry's CRC): the
// name of its program-group shortcut, then of its desktop shortcut; an
// empty line keeps the name made from the file's.
constexpr uint32_t kFlagShortcutNames = 0x4000;
// Not a file: its path line is "\" and the program group's name, its words
// after the flags are 0. The builder writes it last, and only for a group
// not named after the product; the reader takes it out of the entries.
constexpr uint32_t kFlagGroupName = 0x8000;
// A file that stays when the product is uninstalled (a settings file the
// user should keep), unless the removal is a purge. The setup program lists
// it in the uninstall record's trailer; setup programs before it install
// the file as any other, and their uninstallers remove it.
constexpr uint32_t kFlagKeep = 0x1000;
// The package's own icon, installed: the file that the product's
// Programs-and-Features entry shows (DisplayIcon). Earlier setup programs
// install it as any other file.
constexpr uint32_t kFlagDisplayIcon = 0x10000;
// The program that the wizard's last page offers to start once the product
// is installed (a checked box; never in a silent run). One more line follows
// the entry's words and any shortcut names: the box's text, empty for
// "Run " and the product. Setup programs before it read that line as an
// entry path that is not one and refuse the package.
constexpr uint32_t kFlagRun = 0x20000;

// A descriptor that begins with this word (an info length that every
// reader before solid blocks refuses) carries a block table first:
//   kSolidMark, the table's version (kSolidVersion; any other is a newer
//   format that this reader refuses), the block count B (at least 1), B
//   block records of four words (data offset, data end offset, unpacked
//   size, CRC-32 of the block record), then the descriptor as above.
// Each entry with kFlagSolid has a seventh word after its six: the CRC-32
// of its content. Its data offset and data end are 0; its content is the
// next `size` bytes of the blocks' contents taken one after another in
// table order, the solid entries in descriptor order. Every block holds
// whole files (at least one, none empty) and is used up exactly.
constexpr uint32_t kSolidMark = 0xFFFFFFFFu;
constexpr uint32_t kSolidVersion = 1;

// For whom a package installs. A machine package (every package made
// before scopes) has no scope header; any other begins with kScopeMark and
// the scope word, followed by the descriptor as it would be without them
// (a block table included). Readers before scopes meet an info length of
// kScopeMark and refuse the package, rather than install for the whole
// machine what was meant for one user; this reader refuses a scope word it
// does not know as a newer format.
enum class PackageScope : uint32_t {
  kMachine = 0,  // all users: Program Files, HKLM, the common Start menu; needs administrator rights
  kUser = 1,     // the installing user only: the user's own folders and HKCU; no administrator rights
  kEither = 2,   // per user unless the installing person asks for the machine (/ALLUSERS or the wizard)
};
constexpr uint32_t kScopeMark = 0xFFFFFFFEu;

// Texts of the product's Programs-and-Features entry beyond those the setup
// program finds itself (URLInfoAbout, HelpLink, URLUpdateInfo, Contact).
// A descriptor that has any carries them in a texts header, after the scope
// header and before the block table: kTextsMark, the count N (at least 1),
// then N lines "Name=value" whose names are those of kEntryTextNames, each
// at most once. A name this reader does not know is a newer format; a
// value with a control character is corrupt. Readers before the header meet
// an info length of kTextsMark and refuse the package, so a package never
// installs without the entry it was built to make.
constexpr uint32_t kTextsMark = 0xFFFFFFFDu;
constexpr const char* kEntryTextNames[] = {"URLInfoAbout", "HelpLink", "URLUpdateInfo", "Contact"};
struct EntryText {
  std::string name;  // one of kEntryTextNames
  std::string value;
};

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
  // Of a solid entry (in a descriptor with a block table, kFlagSolid):
  // the CRC-32 of its content, and where the reader found it.
  bool solid = false;
  uint32_t contentCrc = 0;
  uint32_t block = 0;        // index into Descriptor::blocks
  uint32_t blockOffset = 0;  // of its first byte in the block's content
  // Of an entry with kFlagShortcutNames: the shortcuts' own names, empty
  // for the name made from the file's.
  std::string shortcutName = {};
  std::string desktopName = {};
  // Of an entry with kFlagRun: the text of the box that starts it; empty
  // for the default.
  std::string runText = {};
};

// A solid block: a data record holding 5 LZMA property bytes (lc/lp/pb,
// dictionary size u32 LE) and a raw LZMA stream of `unpackedSize` bytes,
// with or without an end mark, that ends with the record.
struct SolidBlock {
  uint32_t dataOffset = 0;
  uint32_t dataEnd = 0;  // inclusive
  uint32_t unpackedSize = 0;
  uint32_t crc = 0;  // CRC-32 of the whole record
};

// True when the entry carries data (a file that is not a remove entry).
inline bool isFileEntry(const Entry& e) { return (e.flags & (kFlagDirectory | kFlagRemove)) == 0; }

struct Descriptor {
  std::string info;  // without the byte-order mark of a marked package
  std::string product;
  std::vector<Entry> entries;
  bool shortcutWanted = false;     // some entry carries kFlagShortcut or kFlagDesktopShortcut
  std::string group;               // the program group's name; empty: the product's
  bool utf8 = false;               // marked: the texts are UTF-8, not the ANSI code page
  std::vector<SolidBlock> blocks;  // empty: no block table (a JC package)
  PackageScope scope = PackageScope::kMachine;
  std::vector<EntryText> texts;  // empty: no texts header
};

// The UTF-8 byte-order mark, which begins a UTF-8 uninstall record.
constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";
constexpr size_t kUtf8MarkSize = 3;

// The mark that begins a marked descriptor's info text: the byte-order mark
// and a NUL. The mark alone would not do: builders before the mark stored
// an info file's bytes as they were, so a package made from an info file
// saved with a byte-order mark begins that way while its names are in code
// page 1252. The NUL tells the two apart, since those builders refused
// every control character in the info text.
constexpr char kDescriptorUtf8Mark[] = {'\xEF', '\xBB', '\xBF', '\0'};
constexpr size_t kDescriptorUtf8MarkSize = sizeof kDescriptorUtf8Mark;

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
  kNewerFormat,     // a block table of a version this reader does not know
  kBadBlockTable,   // a block table cut short, or blocks that the solid
                    // entries do not fill exactly, file by whole file
  kBadText,         // a texts header cut short, a line without "=", a name
                    // given twice, or a value with a control character
};
// An unknown name in the texts header is kNewerFormat.
// A scope word other than 1 or 2 after kScopeMark is kNewerFormat too.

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

// True for a name of one file or folder (no separator) that
// isSafeEntryPath() would accept: a shortcut's or the program group's name.
bool isSafeName(const std::string& name);

// True for a byte that no file or folder name may hold on the platform: a
// control character or one of <>"|?*. Separators and ':' are left to the
// caller, whose paths may hold them.
bool isReservedNameChar(unsigned char c);

// Parses `size` bytes at `data` (a scope header first, when it begins with
// kScopeMark; then a texts header, when what follows begins with
// kTextsMark; then a block table, when what follows begins with
// kSolidMark). Words missing at the end read as 0 without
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
// `utf8` set, the mark goes in front of the info text; a scope other than
// kMachine puts the scope header first, and texts put their header after it.
std::vector<uint8_t> serializeDescriptor(const Descriptor& descriptor);

}  // namespace onesetup
