// What `onesetup build` packs: the project settings (from the INI project
// file and the command line) and the entries made from the source folder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tool/cli_error.h"
#include "package/package_writer.h"
#include "pe/version_resource.h"

namespace onesetup {

// The largest source file: a packed record holds at most 2^31 - 1 bytes
// (U is read as a signed size).
constexpr uint64_t kMaxFileSize = 0x7FFFFFFF;

struct Project {
  std::string product;
  std::string infoFile;  // may be empty: no info text
  std::string source;    // folder whose contents are installed
  std::string launcher;  // launcher executable image
  std::string icon;      // .ico file whose images replace the launcher's icon; empty: the launcher's own
  std::string arch;      // "x86" or "x64"; empty: x86, and an explicit launcher is taken as it is
  std::string output;
  std::string sign;                    // signing command with {in} and {out}; empty: unsigned
  std::string compression;             // "jc" (also when empty) or "lzma"
  std::string scope;                   // "machine" (also when empty), "user" or "either"
  std::string group;                   // program group's name; empty: the product's
  std::string run;                     // relative file path, with " | TEXT" or not; empty: no box
  std::vector<std::string> shortcuts;  // relative file paths, each with " | NAME" or not
  std::vector<std::string> desktopShortcuts;
  std::vector<std::string> noOverwrite;  // relative file paths
  std::vector<std::string> removeFiles;  // relative paths removed before installing
  std::vector<std::string> removeDirs;
  std::vector<std::string> keep;  // relative file paths that stay when the product is uninstalled
  // Programs and Features texts (URLInfoAbout, HelpLink, URLUpdateInfo,
  // Contact); empty: not written.
  std::string urlInfo, helpLink, urlUpdate, contact;
  VersionValues version;
  bool versionGiven = false;  // any version value set
  bool haveDate = false;      // --date / date=: every entry gets `date`
  uint32_t date = 0;
  bool followLinks = false;  // --follow-links: links may lead out of the source folder
};

// One setting of `onesetup build` as the project file and the command line
// name it. Both read this one table, so no setting is known to one of them
// only, and both take its value the same way (applyBuildOption).
enum class BuildValue {
  kText,     // one text; a later one replaces it
  kPath,     // one path; relative paths in a project file are taken from its folder
  kCommand,  // the signing command: empty in a project file means unsigned, an empty --sign is an error
  kList,     // added to a list
  kChoice,   // one of the values `choices` lists; a later one replaces it
  kDate,     // seconds since 1970 (parseDateSeconds)
  kVersion,  // a version value: every key of [version], or --version KEY=VALUE
};
struct BuildOption {
  const char* section;    // project file section
  const char* key;        // key in it; nullptr: every key of the section (kVersion)
  const char* shortFlag;  // command-line short form, or nullptr
  const char* flag;       // command-line long form
  BuildValue kind;
  std::string Project::*text = nullptr;               // kText, kPath, kCommand
  std::vector<std::string> Project::*list = nullptr;  // kList
  const char* choices = nullptr;                      // kChoice: the values allowed, "|" between them
};

// The option of project file key `key` in `section` (both lower case), or
// nullptr. `knownSection` tells whether the section itself exists.
const BuildOption* findProjectKey(const std::string& section, const std::string& key, bool& knownSection);

// The option of command-line flag `flag` ("-o", "--output"), or nullptr.
const BuildOption* findBuildFlag(const std::string& flag);

// Stores `value` for a kText, kPath, kCommand, kList or kChoice option (a
// kPath value as given: the project reader resolves it first). Throws
// CliError(kExitUsage) for a kChoice value that is not one of its choices.
void applyBuildOption(Project& project, const BuildOption& option, const std::string& value);

// Seconds since 1970 that fit the 32-bit date field: decimal digits only
// (no sign, no blank), 0..4294967295. False for anything else.
bool parseDateSeconds(const std::string& text, uint32_t& out);

// Reads an INI project file into `project`. Relative paths in it are taken
// relative to the file's folder. Every line stands on its own (no
// continuation lines, no line limit; the file at most 1 MiB). Throws
// CliError(kExitInput) "PATH:LINE: ..." on a syntax error, an unknown
// section or key, a line that is not well-formed UTF-8, a NUL or other
// control character than TAB, or a key of
// [package] or [version] given twice (naming the first line too); also on
// a missing or unreadable file.
void loadProjectFile(const std::string& path, Project& project);

// Sets one version value by its key (file_version, special_build, comments,
// internal_name, original_filename, legal_copyright, product_name,
// product_version, company_name, file_description). Returns false for an
// unknown key; throws CliError(kExitInput) for a malformed file_version.
bool setVersionValue(Project& project, const std::string& key, const std::string& value);

// Throws CliError(kExitInput) "WHAT holds the control character 0xNN" (or
// U+NNNN) when the UTF-8 `text` holds a control character: C0, DEL or C1.
// With `multiLine` (the info text) CR, LF and TAB are allowed.
void refuseControls(const std::string& text, bool multiLine, const std::string& what);

// The Programs and Features texts that `project` gives, as the descriptor
// carries them (UTF-8, in the order of kEntryTextNames); throws
// CliError(kExitInput) for a text that holds a control character or does
// not fit a descriptor line.
std::vector<EntryText> entryTexts(const Project& project);

// ProductName defaults to `product` (UTF-8) and FileDescription
// to `product` + " Setup" when they are not set; ProductVersion and
// CompanyName stay as set (empty unless given).
void applyProductTextDefaults(Project& project, const std::string& product);

// A text or name as UTF-8, the builder's one form: well-formed UTF-8 as it
// is; anything else is taken as code page 1252 (what names and texts were
// before UTF-8) and converted. Throws CliError(kExitInput) naming `what` for
// the UTF-8 form of a surrogate, which stands for no character.
std::string toUtf8Text(const std::string& text, const std::string& what);

// Normalises a relative path given by the user ("a/b", "\a\b", "./a/b") to
// an entry path ("\a\b"); `directory` adds the trailing "\".
std::string toEntryPath(const std::string& path, bool directory);

// The SOURCE_DATE_EPOCH of the environment into `cap`; false when it is not
// set (or empty). Throws CliError(kExitInput) when it is anything but
// decimal digits.
bool sourceDateEpoch(int64_t& cap);

// Stored date of a file modified at `mtime` (seconds since 1970 UTC): the
// wall-clock seconds of the build's local time zone. SOURCE_DATE_EPOCH, when
// set, caps `mtime` and the date is counted as if the local clock were UTC.
uint32_t storedDate(int64_t mtime);

// The package items: remove entries first (contents before their folder),
// then every directory and file of the source folder in byte order of their
// entry paths (which puts each folder before what it holds), with flags,
// dates and attributes, and for a file its path and size (`sourceFile`,
// `sourceSize`; the content is read later). Symbolic links are followed: what a
// link leads to is packaged under the link's name. Throws
// CliError(kExitInput) for an unreadable file or folder, a file of 2 GiB or
// more, a name that cannot be installed, two names that differ only in
// case, a shortcut / no-overwrite path that names no file, a broken link, a
// link that leads to a folder it is in (a loop), or one that leads out of
// the source folder unless `followLinks`.
std::vector<PackageItem> collectItems(const Project& project);

// A shortcut's or the program group's name as given (blanks around it
// dropped), in UTF-8. Throws CliError(kExitUsage) for a name that no file
// could have (empty, a reserved character, a device name, ...); `what`
// names the setting in the message.
std::string shortcutNameValue(const std::string& given, const std::string& what);

}  // namespace onesetup
