/*
 * Builds the item list for a package from a project: loadProjectFile parses an INI file into a
 * Project through the onIniValue callback, and collectItems then walks the source folder with
 * SourceWalk and turns each file and folder into a PackageItem. Text crosses between UTF-8 and
 * code page 1252 through toCodePage1252 and fromCodePage1252, entry paths take the backslash form
 * of toEntryPath, and dates come from storedDate unless the project fixes one. collectItems
 * returns the remove entries first, in reverse byte order, followed by the source items sorted by
 * path.
 */
#include "builder/project.h"

#include "builder/file_io.h"
#include "builder/ini_compat.h"
#include "builder/portable_time.h"
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <map>

namespace fs = std::filesystem;

namespace onesetup {

namespace {

// Only the ASCII letters A to Z change, so bytes of 0x80 and above, including code page 1252
// letters, keep their case in every comparison built on this.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// Lets the callback reach the project, the folder of the project file for relative paths, and the
// first error, since the callback itself can only return a number.
struct IniContext {
  Project* project;
  fs::path base;
  std::string error;
};

// An empty value stays empty, so an unset key is still visible as unset; with base "/p", the value
// "../out/x.exe" becomes "/out/x.exe".
std::string resolve(const fs::path& base, const std::string& value) {
  if (value.empty()) return value;
  fs::path p(value);
  return (p.is_absolute() ? p : base / p).lexically_normal().string();
}

// Sections and keys are matched case-insensitively and values are kept verbatim. Returning 0 tells
// the parser that this line failed.
int onIniValue(void* user, const char* sectionC, const char* nameC, const char* valueC) {
  auto* ctx = static_cast<IniContext*>(user);
  Project& p = *ctx->project;
  const std::string section = lower(sectionC), name = lower(nameC), value = valueC;
  try {
    if (section == "package") {
      if (name == "product") p.product = value;
      else if (name == "info") p.infoFile = resolve(ctx->base, value);
      else if (name == "source") p.source = resolve(ctx->base, value);
      else if (name == "launcher") p.launcher = resolve(ctx->base, value);
      else if (name == "output") p.output = resolve(ctx->base, value);
      else if (name == "sign") p.sign = value;
      else if (name == "date") {
        char* end = nullptr;
        const unsigned long long v = std::strtoull(value.c_str(), &end, 10);
        // Rejects an empty value, trailing text such as "12x", and anything over 32 bits; "-1"
        // comes back from strtoull as a huge value and fails the range check.
        if (value.empty() || *end || v > 0xFFFFFFFFull) throw CliError(kExitInput, "date must be seconds (0..4294967295)");
        p.haveDate = true;
        p.date = uint32_t(v);
      } else {
        throw CliError(kExitInput, "unknown key " + name);
      }
    } else if (section == "entries") {
      if (name == "shortcut") p.shortcuts.push_back(value);
      else if (name == "no_overwrite") p.noOverwrite.push_back(value);
      else if (name == "remove_file") p.removeFiles.push_back(value);
      else if (name == "remove_dir") p.removeDirs.push_back(value);
      else throw CliError(kExitInput, "unknown key " + name);
    } else if (section == "version") {
      if (!setVersionValue(p, name, value)) throw CliError(kExitInput, "unknown key " + name);
    } else {
      throw CliError(kExitInput, "unknown section [" + section + "]");
    }
  } catch (const CliError& e) {
    // Only the first error is kept, prefixed with its section, so a later failing line cannot
    // replace the message about the first one.
    if (ctx->error.empty()) ctx->error = "[" + section + "] " + e.what();
    return 0;
  }
  return 1;
}

bool isValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = s[i];
    // Counts the bytes from the lead byte: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives 3
    // and 11110xxx gives 4. A stray continuation byte or any other lead byte gives 0, which
    // rejects the string.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

// Holds the code point for each byte from 0x80 to 0x9F, indexed by the byte minus 0x80; both
// conversions below use it in both directions.
const uint16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Characters that no file name on the target platform may hold.
bool isInstallableName(const std::string& name) {
  // Besides the reserved characters, it rejects empty, "." and "..", control bytes below 0x20, and
  // a trailing space or dot.
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 0x20 || std::string("<>:\"/\\|?*").find(char(c)) != std::string::npos) return false;
  return name.back() != ' ' && name.back() != '.';
}

}  // namespace

void loadProjectFile(const std::string& path, Project& project) {
  IniContext ctx{&project, fs::path(path).parent_path(), ""};
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) throw CliError(kExitInput, "cannot read project file " + path);
  const int rc = ini_parse_file(f, onIniValue, &ctx);
  std::fclose(f);
  // The callback's message is checked before rc, so a semantic error is reported with its section
  // rather than as a bare syntax error.
  if (!ctx.error.empty()) throw CliError(kExitInput, path + ": " + ctx.error);
  if (rc != 0) throw CliError(kExitInput, path + ":" + std::to_string(rc) + ": syntax error");
}

bool setVersionValue(Project& p, const std::string& key, const std::string& value) {
  VersionValues& v = p.version;
  if (key == "file_version") {
    unsigned a[4];
    char tail;
    if (std::sscanf(value.c_str(), "%u.%u.%u.%u%c", &a[0], &a[1], &a[2], &a[3], &tail) != 4 || a[0] > 0xFFFF ||
        a[1] > 0xFFFF || a[2] > 0xFFFF || a[3] > 0xFFFF)
      throw CliError(kExitInput, "file_version must be four numbers 0..65535 with dots, not \"" + value + "\"");
    for (int i = 0; i < 4; ++i) v.fileVersion[i] = uint16_t(a[i]);
  } else {
    std::string* target = key == "special_build"       ? &v.specialBuild
                          : key == "comments"          ? &v.comments
                          : key == "internal_name"     ? &v.internalName
                          : key == "original_filename" ? &v.originalFilename
                          : key == "legal_copyright"   ? &v.legalCopyright
                          : key == "product_name"      ? &v.productName
                          : key == "product_version"   ? &v.productVersion
                          : key == "company_name"      ? &v.companyName
                          : key == "file_description"  ? &v.fileDescription
                                                       : nullptr;
    // An unknown key returns false, so the caller can name it; a bad value throws instead.
    if (!target) return false;
    *target = toCodePage1252(value, "version value " + key);
  }
  // Set for every accepted key, including file_version.
  p.versionGiven = true;
  return true;
}

// Fills only the fields left empty: for product "Foo", the description becomes "Foo Setup".
void applyProductTextDefaults(Project& p, const std::string& product) {
  VersionValues& v = p.version;
  if (v.productName.empty()) v.productName = product;
  if (v.fileDescription.empty()) v.fileDescription = product + " Setup";
}

std::string toCodePage1252(const std::string& text, const std::string& what) {
  // Text that is not valid UTF-8 is returned unchanged and taken to be code page 1252 already.
  if (!isValidUtf8(text)) return text;
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = text[i];
    uint32_t cp;
    size_t n;
    if (c < 0x80) cp = c, n = 1;
    else if ((c >> 5) == 6) cp = c & 0x1F, n = 2;
    else if ((c >> 4) == 14) cp = c & 0x0F, n = 3;
    else cp = c & 0x07, n = 4;
    for (size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += n;
    // Code points below 0x80 and from 0xA0 to 0xFF are the same byte in code page 1252; the rest
    // must appear in the table, and the one at index k becomes byte 0x80 + k.
    if (cp < 0x80 || (cp >= 0xA0 && cp < 0x100)) {
      out += char(cp);
      continue;
    }
    const uint16_t* hit = std::find(kCp1252High, kCp1252High + 32, cp);
    if (hit == kCp1252High + 32)
      throw CliError(kExitInput, what + " has a character outside code page 1252 (U+" +
                                     [cp] { char b[16]; std::snprintf(b, sizeof b, "%04X", cp); return std::string(b); }() + ")");
    out += char(0x80 + (hit - kCp1252High));
  }
  return out;
}

std::string fromCodePage1252(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // Each table value fits in 16 bits, so three UTF-8 bytes always suffice. For example, byte
    // 0xE9 stays code point 0xE9 and is written as C3 A9.
    const uint32_t cp = c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c;
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | cp >> 6);
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xE0 | cp >> 12);
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// Turns "./docs/a.txt/" into "\docs\a.txt". A directory gets a trailing backslash, and the leading
// backslash is always added, even to an empty path.
std::string toEntryPath(const std::string& path, bool directory) {
  std::string p = path;
  std::replace(p.begin(), p.end(), '/', '\\');
  while (p.compare(0, 2, ".\\") == 0) p.erase(0, 2);
  while (!p.empty() && p[0] == '\\') p.erase(0, 1);
  while (!p.empty() && p.back() == '\\') p.pop_back();
  p = "\\" + p;
  if (directory) p += "\\";
  return p;
}

uint32_t storedDate(int64_t mtime) {
  // With SOURCE_DATE_EPOCH set, the modification time is capped at that value and clamped to 32
  // bits with no time-zone shift.
  if (const char* sde = std::getenv("SOURCE_DATE_EPOCH")) {
    char* end = nullptr;
    const long long cap = std::strtoll(sde, &end, 10);
    // Applies only when the variable is a non-empty, fully numeric string; otherwise the
    // local-time path below is used.
    if (*sde && !*end) {
      // A reproducible build: the date must not depend on the build
      // machine's time zone, so its clock is taken to be UTC.
      return uint32_t(std::clamp<int64_t>(std::min<int64_t>(mtime, cap), 0, 0xFFFFFFFF));
    }
  }
  // The local wall-clock fields are read back as UTC, so at UTC+2 an mtime of 0 is stored as 7200.
  // A failed conversion stores 0, and negative results clamp to 0.
  const time_t t = time_t(mtime);
  struct tm local;
  if (!localFields(t, local)) return 0;
  const int64_t wall = int64_t(fieldsAsUtc(local));
  return uint32_t(std::clamp<int64_t>(wall, 0, 0xFFFFFFFF));
}

namespace {

// With folder /src, the path /src/a/b gives "a/b" (inside) and /other gives "../other" (outside);
// /src itself gives "." and counts as inside.
bool isInside(const fs::path& path, const fs::path& folder) {
  const fs::path rel = path.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != "..";
}

// Walks the source folder, following symbolic links, and hands every file
// and folder to `add` with its path relative to the source folder. Folders
// are told apart by their real (canonical) paths, so a link back to a folder
// on the way down is found however it is spelled.
class SourceWalk {
 public:
  SourceWalk(const Project& project, const fs::path& root)
      : project_(project), root_(root), rootReal_(fs::canonical(root)) {}

  template <typename Add>
  void walk(const Add& add) {
    // The root goes on the stack first, so a link leading back to the source folder itself is
    // reported as a loop.
    stack_.push_back(rootReal_);
    walkFolder(root_, fs::path(), add);
  }

 private:
  template <typename Add>
  void walkFolder(const fs::path& folder, const fs::path& rel, const Add& add) {
    std::error_code ec;
    const fs::directory_iterator end;
    fs::directory_iterator it(folder, ec);
    // The error code is checked before the end test, so a failure to open the folder and a failure
    // while stepping through it both throw.
    for (;; it.increment(ec)) {
      // A folder that cannot be read ends the walk: the files after it
      // would be missing from the package without a word.
      if (ec) throw CliError(kExitInput, "cannot read folder " + folder.string() + ": " + ec.message());
      if (it == end) break;
      const fs::path path = it->path();
      const fs::path childRel = rel / path.filename();
      fs::path real;
      const fs::file_type type = resolve(path, real);
      if (type == fs::file_type::directory) {
        // The stack holds only the chain of folders above the current one, so two links to the
        // same folder in separate branches are both walked; only a link back to an ancestor
        // throws.
        if (std::find(stack_.begin(), stack_.end(), real) != stack_.end())
          throw CliError(kExitInput, "symbolic link " + path.string() + " leads to a folder it is in (a loop)");
        add(path, childRel, true);
        stack_.push_back(real);
        walkFolder(path, childRel, add);
        stack_.pop_back();
      } else if (type == fs::file_type::regular) {
        add(path, childRel, false);
      } else {
        throw CliError(kExitInput, "not a regular file or folder: " + path.string());
      }
    }
  }

  // The type of what `path` is or leads to, and its real path.
  fs::file_type resolve(const fs::path& path, fs::path& real) {
    std::error_code ec;
    // symlink_status looks at the link itself, while canonical and status follow it, so a broken
    // link is reported as leading nowhere rather than as unreadable.
    const fs::file_status own = fs::symlink_status(path, ec);
    if (ec) throw CliError(kExitInput, "cannot read " + path.string() + ": " + ec.message());
    real = fs::canonical(path, ec);
    if (ec) {
      if (own.type() == fs::file_type::symlink)
        throw CliError(kExitInput, "symbolic link " + path.string() + " leads nowhere: " + ec.message());
      throw CliError(kExitInput, "cannot read " + path.string() + ": " + ec.message());
    }
    // A link that stays inside the source folder is always accepted; one that leaves it needs
    // followLinks.
    if (own.type() == fs::file_type::symlink && !project_.followLinks && !isInside(real, rootReal_))
      throw CliError(kExitInput, "symbolic link " + path.string() + " leads out of the source folder to " +
                                     real.string() + " (--follow-links takes it)");
    const fs::file_status target = fs::status(path, ec);
    if (ec) throw CliError(kExitInput, "cannot read " + path.string() + ": " + ec.message());
    return target.type();
  }

  const Project& project_;
  fs::path root_;
  fs::path rootReal_;
  std::vector<fs::path> stack_;  // real paths of the folders being walked
};

}  // namespace

std::vector<PackageItem> collectItems(const Project& project) {
  std::error_code ec;
  const fs::path root(project.source);
  if (!fs::is_directory(root, ec)) throw CliError(kExitInput, "source folder " + project.source + " is not a folder");

  std::vector<PackageItem> content;
  std::map<std::string, std::string> seen;  // lower-case path -> path: names the platform would merge
  // Each path part is converted and checked on its own, then joined with backslashes, so the entry
  // path matches the toEntryPath form used for remove entries and marks.
  SourceWalk(project, root).walk([&](const fs::path& path, const fs::path& rel, bool isDir) {
    std::string entryPath;
    for (const fs::path& part : rel) {
      const std::string name = toCodePage1252(part.string(), "file name " + rel.string());
      if (!isInstallableName(name)) throw CliError(kExitInput, "file name cannot be installed: " + rel.string());
      entryPath += "\\" + name;
    }
    if (isDir) entryPath += "\\";
    if (!isSafeEntryPath(entryPath))
      throw CliError(kExitInput, "file name cannot be installed (a device name?): " + rel.string());
    // Keys are lowered only in ASCII, so "A.txt" and "a.txt" clash, while names differing only in
    // the case of bytes of 0x80 and above do not.
    const auto [where, fresh] = seen.emplace(lower(entryPath), entryPath);
    if (!fresh) throw CliError(kExitInput, "names differ only in case: " + where->second + " and " + entryPath);

    struct stat st;
    if (::stat(path.string().c_str(), &st) != 0) throw CliError(kExitInput, "cannot read " + path.string());
    PackageItem item;
    item.entry.path = entryPath;
    // A date fixed in the project overrides every file's own time.
    item.entry.date = project.haveDate ? project.date : storedDate(int64_t(st.st_mtime));
    if (isDir) {
      item.entry.flags = kFlagDirectory;
      item.entry.attributes = kDirAttributes;
    } else {
      item.entry.flags = kFlagFileMark;
      item.entry.attributes = kFileAttributes;
      // Read when its record is made; what would stop the build then is
      // found now, before anything is written.
      item.sourceFile = path.string();
      // The size is taken and checked against kMaxFileSize now, so an oversized or unreadable file
      // stops the build before any output is written.
      item.sourceSize = checkInputFile(item.sourceFile, kExitInput, "file", kMaxFileSize);
    }
    content.push_back(std::move(item));
  });

  // Matches files only, never folders, case-insensitively in ASCII; a given path that names no
  // file throws, and the first match takes the flag.
  auto mark = [&](const std::vector<std::string>& paths, uint32_t flag, const char* what) {
    for (const std::string& given : paths) {
      const std::string want = lower(toEntryPath(toCodePage1252(given, what), false));
      auto hit = std::find_if(content.begin(), content.end(), [&](const PackageItem& i) {
        return !(i.entry.flags & kFlagDirectory) && lower(i.entry.path) == want;
      });
      if (hit == content.end()) throw CliError(kExitInput, std::string(what) + " " + given + " names no file of the source folder");
      hit->entry.flags |= flag;
    }
  };
  mark(project.shortcuts, kFlagShortcut, "shortcut");
  mark(project.noOverwrite, kFlagOnlyIfAbsent, "no_overwrite");

  std::vector<PackageItem> removes;
  auto addRemove = [&](const std::string& given, bool directory) {
    PackageItem item;
    item.entry.path = toEntryPath(toCodePage1252(given, "remove path"), directory);
    if (!isSafeEntryPath(item.entry.path)) throw CliError(kExitInput, "unsafe remove path " + given);
    item.entry.flags = directory ? (kFlagRemove | kFlagDirectory | kFlagRemoveDirMark) : (kFlagRemove | kFlagFileMark);
    removes.push_back(std::move(item));
  };
  for (const std::string& p : project.removeFiles) addRemove(p, false);
  for (const std::string& p : project.removeDirs) addRemove(p, true);

  auto byPath = [](const PackageItem& a, const PackageItem& b) { return a.entry.path < b.entry.path; };
  // Removing in reverse byte order empties a folder before the folder itself goes.
  std::sort(removes.begin(), removes.end(), [&](const PackageItem& a, const PackageItem& b) { return byPath(b, a); });
  // Drops a path given twice; a file remove "\a" and a folder remove "\a\" differ and both stay.
  removes.erase(std::unique(removes.begin(), removes.end(),
                            [](const PackageItem& a, const PackageItem& b) { return a.entry.path == b.entry.path; }),
                removes.end());
  // Byte order puts "\d\" before "\d\f", so each folder is listed before its contents.
  std::sort(content.begin(), content.end(), byPath);
  // Remove entries come first in the result, ahead of all content items.
  removes.insert(removes.end(), std::make_move_iterator(content.begin()), std::make_move_iterator(content.end()));
  return removes;
}

}  // namespace onesetup
