#include "tool/project.h"

#include "format/code_page.h"
#include "tool/file_io.h"
#include "package/name_case.h"
#include "package/package_reader.h"
#include "tool/portable_time.h"
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <map>

namespace fs = std::filesystem;

namespace onesetup {

namespace {

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

std::string resolve(const fs::path& base, const std::string& value) {
  if (value.empty()) return value;
  fs::path p(value);
  return (p.is_absolute() ? p : base / p).lexically_normal().string();
}

// A project file is a few lines; anything near this size is no project file.
constexpr uint64_t kMaxProjectFile = 1 << 20;

std::string controlName(unsigned char c) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%02X", c);
  return b;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && isBlank(s[a])) ++a;
  while (b > a && isBlank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// A ';' after a blank starts a comment, so a value may hold ';' itself
// ("a;b") but "x ; note" is the value "x".
std::string withoutInlineComment(const std::string& s) {
  for (size_t i = 1; i < s.size(); ++i)
    if (s[i] == ';' && isBlank(s[i - 1])) return s.substr(0, i);
  return s;
}

// Keys of the project file that name one thing each; given twice, which
// one was meant is a guess, so the file is refused.
bool isListKey(const std::string& section) { return section == "entries"; }

// Takes one `name = value` of `section` into the project; throws
// CliError(kExitInput) for an unknown section or key and a bad value.
void takeValue(Project& p, const fs::path& base, const std::string& section, const std::string& name,
               const std::string& value) {
  bool knownSection = false;
  const BuildOption* option = findProjectKey(section, name, knownSection);
  if (!knownSection) throw CliError(kExitInput, "unknown section [" + section + "]");
  if (!option) throw CliError(kExitInput, "unknown key " + name);
  switch (option->kind) {
    case BuildValue::kPath:
      applyBuildOption(p, *option, resolve(base, value));
      break;
    case BuildValue::kDate:
      if (!parseDateSeconds(value, p.date)) throw CliError(kExitInput, "date must be seconds (0..4294967295)");
      p.haveDate = true;
      break;
    case BuildValue::kVersion:
      if (!setVersionValue(p, name, value)) throw CliError(kExitInput, "unknown key " + name);
      break;
    default:
      applyBuildOption(p, *option, value);
  }
}

// "A.B.C.D", each part 0..65535 in decimal digits, nothing else (no sign,
// no blank, no wrap-around of a larger number).
bool parseFileVersion(const std::string& text, uint16_t (&out)[4]) {
  size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && (at >= text.size() || text[at++] != '.')) return false;
    uint32_t v = 0;
    size_t digits = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
      v = v * 10 + uint32_t(text[at] - '0');
      if (v > 0xFFFF) return false;
    }
    if (digits == 0) return false;
    out[part] = uint16_t(v);
  }
  return at == text.size();
}

// Characters that no file name on the target platform may hold.
bool isInstallableName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || hasControlUtf8(name)) return false;
  for (unsigned char c : name)
    if (std::string("<>:\"/\\|?*").find(char(c)) != std::string::npos) return false;
  return name.back() != ' ' && name.back() != '.';
}

// "0xNN" for a C0 control or DEL, "U+NNNN" for any other character.
std::string characterName(uint32_t cp) {
  if (cp < 0x80) return controlName(static_cast<unsigned char>(cp));
  char b[16];
  std::snprintf(b, sizeof b, "U+%04X", unsigned(cp));
  return b;
}

// True when `text` holds the UTF-8 form of a surrogate (ED A0-BF): half of
// a UTF-16 pair, which no name or text can hold on its own.
bool hasSurrogate(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) == 0xED && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0xA0)
      return true;
  return false;
}

std::string trimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string shortcutNameValue(const std::string& given, const std::string& what) {
  const std::string name = toUtf8Text(trimBlanks(given), what);
  if (!isInstallableName(name) || !isSafeName(name) || name.size() >= kMaxLine)
    throw CliError(kExitUsage, what + " name \"" + given + "\" cannot name a file");
  return name;
}

const BuildOption kBuildOptionTable[] = {
    {"package", "product", nullptr, "--product", BuildValue::kText, &Project::product},
    {"package", "info", nullptr, "--info", BuildValue::kPath, &Project::infoFile},
    {"package", "source", nullptr, "--source", BuildValue::kPath, &Project::source},
    {"package", "launcher", nullptr, "--launcher", BuildValue::kPath, &Project::launcher},
    {"package", "icon", nullptr, "--icon", BuildValue::kPath, &Project::icon},
    {"package", "arch", nullptr, "--arch", BuildValue::kChoice, &Project::arch, nullptr, "x86|x64"},
    {"package", "output", "-o", "--output", BuildValue::kPath, &Project::output},
    {"package", "sign", nullptr, "--sign", BuildValue::kCommand, &Project::sign},
    {"package", "date", nullptr, "--date", BuildValue::kDate},
    {"package", "compression", nullptr, "--compression", BuildValue::kChoice, &Project::compression, nullptr,
     "jc|lzma"},
    {"package", "scope", nullptr, "--scope", BuildValue::kChoice, &Project::scope, nullptr, "machine|user|either"},
    {"package", "group", nullptr, "--group", BuildValue::kText, &Project::group},
    {"package", "run", nullptr, "--run", BuildValue::kText, &Project::run},
    {"package", "url_info", nullptr, "--url-info", BuildValue::kText, &Project::urlInfo},
    {"package", "help_link", nullptr, "--help-link", BuildValue::kText, &Project::helpLink},
    {"package", "url_update", nullptr, "--url-update", BuildValue::kText, &Project::urlUpdate},
    {"package", "contact", nullptr, "--contact", BuildValue::kText, &Project::contact},
    {"entries", "shortcut", nullptr, "--shortcut", BuildValue::kList, nullptr, &Project::shortcuts},
    {"entries", "desktop_shortcut", nullptr, "--desktop-shortcut", BuildValue::kList, nullptr,
     &Project::desktopShortcuts},
    {"entries", "no_overwrite", nullptr, "--no-overwrite", BuildValue::kList, nullptr, &Project::noOverwrite},
    {"entries", "remove_file", nullptr, "--remove-file", BuildValue::kList, nullptr, &Project::removeFiles},
    {"entries", "remove_dir", nullptr, "--remove-dir", BuildValue::kList, nullptr, &Project::removeDirs},
    {"entries", "keep", nullptr, "--keep", BuildValue::kList, nullptr, &Project::keep},
    {"version", nullptr, nullptr, "--version", BuildValue::kVersion},
};

const BuildOption* findProjectKey(const std::string& section, const std::string& key, bool& knownSection) {
  knownSection = false;
  for (const BuildOption& o : kBuildOptionTable) {
    if (section != o.section) continue;
    knownSection = true;
    if (!o.key || key == o.key) return &o;
  }
  return nullptr;
}

const BuildOption* findBuildFlag(const std::string& flag) {
  for (const BuildOption& o : kBuildOptionTable)
    if (flag == o.flag || (o.shortFlag && flag == o.shortFlag)) return &o;
  return nullptr;
}

void applyBuildOption(Project& project, const BuildOption& option, const std::string& value) {
  if (option.kind == BuildValue::kChoice) {
    const std::string choices = option.choices;
    bool allowed = false;
    std::string said;  // "x86 or x64", "a, b or c"
    for (size_t at = 0; at <= choices.size();) {
      size_t bar = choices.find('|', at);
      if (bar == std::string::npos) bar = choices.size();
      const std::string choice = choices.substr(at, bar - at);
      allowed = allowed || value == choice;
      said += (at == 0 ? "" : bar == choices.size() ? " or " : ", ") + choice;
      at = bar + 1;
    }
    if (!allowed) throw CliError(kExitUsage, std::string(option.key) + " must be " + said + ", not \"" + value + "\"");
  }
  if (option.list) (project.*option.list).push_back(value);
  else if (option.text) project.*option.text = value;
}

bool parseDateSeconds(const std::string& text, uint32_t& out) {
  if (text.empty()) return false;
  uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
    if (v > 0xFFFFFFFFull) return false;
  }
  out = uint32_t(v);
  return true;
}

void loadProjectFile(const std::string& path, Project& project) {
  const std::vector<uint8_t> bytes = readWholeFile(path, kExitInput, "project file", kMaxProjectFile);
  const fs::path base = fs::path(path).parent_path();
  std::string section;
  std::map<std::string, size_t> given;  // "section/name" -> line of a single value
  size_t lineNo = 0;
  auto fail = [&](const std::string& what) {
    throw CliError(kExitInput, path + ":" + std::to_string(lineNo) + ": " + what);
  };
  for (size_t at = 0; at < bytes.size();) {
    ++lineNo;
    size_t stop = at;
    while (stop < bytes.size() && bytes[stop] != '\n') ++stop;
    std::string raw(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(stop));
    at = stop + 1;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    if (lineNo == 1 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) raw.erase(0, 3);
    // Values become names and texts in UTF-8; a file in another encoding
    // would have them turn into other characters without a word.
    if (!isValidUtf8(raw)) fail("not UTF-8 (save the project file as UTF-8)");
    for (const char c : raw) {
      const unsigned char u = static_cast<unsigned char>(c);
      if (u == 0) fail("NUL byte");
      if ((u < 0x20 && c != '\t') || u == 0x7F) fail("control character " + controlName(u));
    }
    // Every line stands on its own: an indented line is not the tail of
    // the one before (which would let a stray indent change a value).
    const std::string line = trimmed(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      const std::string rest = close == std::string::npos ? "" : trimmed(line.substr(close + 1));
      if (close == std::string::npos || (!rest.empty() && rest[0] != ';' && rest[0] != '#'))
        fail("syntax error: a section line is [NAME]");
      section = lower(trimmed(line.substr(1, close - 1)));
      continue;
    }
    const size_t eq = line.find_first_of("=:");
    if (eq == std::string::npos || eq == 0) fail("syntax error: expected NAME = VALUE, [SECTION] or a comment");
    const std::string name = lower(trimmed(line.substr(0, eq)));
    const std::string value = trimmed(withoutInlineComment(trimmed(line.substr(eq + 1))));
    if (section.empty()) fail("key " + name + " outside a section");
    if (!isListKey(section)) {
      const auto [first, fresh] = given.emplace(section + "/" + name, lineNo);
      if (!fresh)
        fail("[" + section + "] " + name + " is given again (first on line " + std::to_string(first->second) + ")");
    }
    try {
      takeValue(project, base, section, name, value);
    } catch (const CliError& e) {
      fail("[" + section + "] " + e.what());
    }
  }
}

bool setVersionValue(Project& p, const std::string& key, const std::string& value) {
  VersionValues& v = p.version;
  if (key == "file_version") {
    if (!parseFileVersion(value, v.fileVersion))
      throw CliError(kExitInput, "file_version must be four numbers 0..65535 with dots, not \"" + value + "\"");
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
    if (!target) return false;
    *target = toUtf8Text(value, "version value " + key);
    // The texts are shown by the file's properties and by `list`, where a
    // control character could do anything from breaking a line to steering
    // a terminal.
    refuseControls(*target, false, "version value " + key);
  }
  p.versionGiven = true;
  return true;
}

void refuseControls(const std::string& text, bool multiLine, const std::string& what) {
  for (size_t at = 0; at < text.size();) {
    const uint32_t c = nextCodePoint(text, at);
    if (multiLine && (c == '\r' || c == '\n' || c == '\t')) continue;
    if (isControlCodePoint(c)) throw CliError(kExitInput, what + " holds the control character " + characterName(c));
  }
}

namespace {

// A text that the descriptor carries on a line of its own, as given for
// `key`: in UTF-8, and refused when it holds a control character (it could
// break the line, or whatever shows it) or takes 16,000 bytes or more.
std::string descriptorLineText(const std::string& given, const std::string& key) {
  const std::string text = toUtf8Text(given, key);
  refuseControls(text, false, key);
  if (text.size() >= kMaxLine / 4) throw CliError(kExitInput, key + " is too long (16,000 bytes at most)");
  return text;
}

}  // namespace

std::vector<EntryText> entryTexts(const Project& project) {
  const std::string Project::*const fields[] = {&Project::urlInfo, &Project::helpLink, &Project::urlUpdate,
                                                &Project::contact};
  const char* const keys[] = {"url_info", "help_link", "url_update", "contact"};
  std::vector<EntryText> texts;
  for (size_t i = 0; i < 4; ++i) {
    const std::string& given = project.*fields[i];
    if (!given.empty()) texts.push_back({kEntryTextNames[i], descriptorLineText(given, keys[i])});
  }
  return texts;
}

void applyProductTextDefaults(Project& p, const std::string& product) {
  VersionValues& v = p.version;
  if (v.productName.empty()) v.productName = product;
  if (v.fileDescription.empty()) v.fileDescription = product + " Setup";
}

std::string toUtf8Text(const std::string& text, const std::string& what) {
  if (isValidUtf8(text)) return text;
  // In code page 1252 these bytes would be "í" and a character that never
  // follows it in a name; far likelier, a name from a system that wrote
  // UTF-16 without checking its pairs.
  if (hasSurrogate(text)) throw CliError(kExitInput, what + " holds an unpaired surrogate (no character)");
  return fromCodePage1252(text);
}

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

bool sourceDateEpoch(int64_t& cap) {
  const char* sde = std::getenv("SOURCE_DATE_EPOCH");
  if (!sde || !*sde) return false;
  // A value that is not read as meant would give dates the builder's user
  // did not ask for and a package that differs from machine to machine.
  int64_t v = 0;
  for (const char* c = sde; *c; ++c) {
    if (*c < '0' || *c > '9' || v > (INT64_MAX - 9) / 10)
      throw CliError(kExitInput, std::string("SOURCE_DATE_EPOCH must be seconds since 1970 in decimal digits, not \"") +
                                     sde + "\"");
    v = v * 10 + (*c - '0');
  }
  cap = v;
  return true;
}

uint32_t storedDate(int64_t mtime) {
  int64_t cap;
  if (sourceDateEpoch(cap)) {
    // A reproducible build: the date must not depend on the build
    // machine's time zone, so its clock is taken to be UTC.
    return uint32_t(std::clamp<int64_t>(std::min<int64_t>(mtime, cap), 0, 0xFFFFFFFF));
  }
  const time_t t = time_t(mtime);
  struct tm local;
  if (!localFields(t, local)) return 0;
  const int64_t wall = int64_t(fieldsAsUtc(local));
  return uint32_t(std::clamp<int64_t>(wall, 0, 0xFFFFFFFF));
}

namespace {

// A file name of the source folder as UTF-8 (Windows keeps its names in
// UTF-16; elsewhere they are the bytes the file system holds).
std::string sourceName(const fs::path& part) {
#ifdef _WIN32
  try {
    return part.u8string();
  } catch (const std::exception&) {
    throw CliError(kExitInput, "file name holds an unpaired surrogate (no character)");
  }
#else
  return part.string();
#endif
}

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
    stack_.push_back(rootReal_);
    walkFolder(root_, fs::path(), add);
  }

 private:
  template <typename Add>
  void walkFolder(const fs::path& folder, const fs::path& rel, const Add& add) {
    std::error_code ec;
    const fs::directory_iterator end;
    fs::directory_iterator it(folder, ec);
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
    const fs::file_status own = fs::symlink_status(path, ec);
    if (ec) throw CliError(kExitInput, "cannot read " + path.string() + ": " + ec.message());
    real = fs::canonical(path, ec);
    if (ec) {
      if (own.type() == fs::file_type::symlink)
        throw CliError(kExitInput, "symbolic link " + path.string() + " leads nowhere: " + ec.message());
      throw CliError(kExitInput, "cannot read " + path.string() + ": " + ec.message());
    }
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

  int64_t cap;
  sourceDateEpoch(cap);  // a malformed value fails the build even when --date makes it unused
  std::vector<PackageItem> content;
  std::map<std::string, std::string> seen;  // path by Windows' case rule -> path: names the platform would merge
  SourceWalk(project, root).walk([&](const fs::path& path, const fs::path& rel, bool isDir) {
    std::string entryPath;
    for (const fs::path& part : rel) {
      const std::string name = toUtf8Text(sourceName(part), "file name " + rel.string());
      if (!isInstallableName(name)) throw CliError(kExitInput, "file name cannot be installed: " + rel.string());
      entryPath += "\\" + name;
    }
    if (isDir) entryPath += "\\";
    if (!isSafeEntryPath(entryPath))
      throw CliError(kExitInput, "file name cannot be installed (a device name?): " + rel.string());
    if (windowsPathLength(entryPath, true) > kMaxEntryPath)
      throw CliError(kExitInput, "path too long to be installed (over " + std::to_string(kMaxEntryPath) +
                                     " characters): " + rel.string());
    // A folder and a file of one name cannot stand side by side either.
    const std::string key = nameCaseKey(isDir ? entryPath.substr(0, entryPath.size() - 1) : entryPath, true);
    const auto [where, fresh] = seen.emplace(key, entryPath);
    if (!fresh)
      throw CliError(kExitInput,
                     "names are one on Windows (which ignores letter case): " + where->second + " and " + entryPath);

    struct stat st;
    if (::stat(path.string().c_str(), &st) != 0) throw CliError(kExitInput, "cannot read " + path.string());
    PackageItem item;
    item.entry.path = entryPath;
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
      item.sourceSize = checkInputFile(item.sourceFile, kExitInput, "file", kMaxFileSize);
    }
    content.push_back(std::move(item));
  });

  // A shortcut's value may name it after a bar: "PATH | NAME".
  auto mark = [&](const std::vector<std::string>& values, uint32_t flag, const char* what) {
    for (const std::string& value : values) {
      std::string given = value, name;
      if (flag & (kFlagShortcut | kFlagDesktopShortcut)) {
        const size_t bar = value.find('|');
        if (bar != std::string::npos) {
          given = trimBlanks(value.substr(0, bar));
          name = shortcutNameValue(value.substr(bar + 1), what);
        }
      }
      const std::string want = nameCaseKey(toEntryPath(toUtf8Text(given, what), false), true);
      auto hit = std::find_if(content.begin(), content.end(), [&](const PackageItem& i) {
        return !(i.entry.flags & kFlagDirectory) && nameCaseKey(i.entry.path, true) == want;
      });
      if (hit == content.end())
        throw CliError(kExitInput, std::string(what) + " " + given + " names no file of the source folder");
      hit->entry.flags |= flag;
      if (!name.empty()) {
        hit->entry.flags |= kFlagShortcutNames;
        (flag == kFlagShortcut ? hit->entry.shortcutName : hit->entry.desktopName) = name;
      }
    }
  };
  mark(project.shortcuts, kFlagShortcut, "shortcut");
  mark(project.desktopShortcuts, kFlagDesktopShortcut, "desktop_shortcut");
  mark(project.noOverwrite, kFlagOnlyIfAbsent, "no_overwrite");
  mark(project.keep, kFlagKeep, "keep");

  // The last page's box: "PATH | TEXT", the text shown as it is (one line).
  if (!project.run.empty()) {
    const size_t bar = project.run.find('|');
    const std::string text =
        bar == std::string::npos ? "" : descriptorLineText(trimBlanks(project.run.substr(bar + 1)), "run");
    mark({trimBlanks(project.run.substr(0, bar))}, kFlagRun, "run");
    for (PackageItem& item : content)
      if (item.entry.flags & kFlagRun) item.entry.runText = text;
  }

  // The package's icon stays in the installation for the uninstall entry to
  // show: under its own name at the top, or as the source folder's file of
  // that name when that holds the same bytes (an icon kept among the sources).
  if (!project.icon.empty()) {
    const fs::path icon(project.icon);
    const std::string name = toUtf8Text(sourceName(icon.filename()), "icon file name");
    const std::string entryPath = "\\" + name;
    if (!isInstallableName(name) || !isSafeEntryPath(entryPath))
      throw CliError(kExitInput, "icon file name cannot be installed: " + name);
    struct stat st;
    if (::stat(project.icon.c_str(), &st) != 0) throw CliError(kExitInput, "cannot read " + project.icon);
    const uint64_t size = checkInputFile(project.icon, kExitInput, "icon file", kMaxFileSize);
    const std::string key = nameCaseKey(entryPath, true);
    auto hit = std::find_if(content.begin(), content.end(),
                            [&](const PackageItem& i) { return nameCaseKey(i.entry.path, true) == key; });
    if (hit == content.end()) {
      PackageItem item;
      item.entry.path = entryPath;
      item.entry.date = project.haveDate ? project.date : storedDate(int64_t(st.st_mtime));
      item.entry.flags = kFlagFileMark | kFlagDisplayIcon;
      item.entry.attributes = kFileAttributes;
      item.sourceFile = project.icon;
      item.sourceSize = size;
      content.push_back(std::move(item));
    } else if (!(hit->entry.flags & kFlagDirectory) && hit->sourceSize == size &&
               readRegularFile(hit->sourceFile, kExitInput, "file", size) ==
                   readRegularFile(project.icon, kExitInput, "icon file", size)) {
      hit->entry.flags |= kFlagDisplayIcon;
    } else {
      throw CliError(kExitInput, "icon " + project.icon + " and the source folder's " + hit->entry.path +
                                     " would be installed as one file");
    }
  }

  std::vector<PackageItem> removes;
  auto addRemove = [&](const std::string& given, bool directory) {
    PackageItem item;
    item.entry.path = toEntryPath(toUtf8Text(given, "remove path"), directory);
    if (!isSafeEntryPath(item.entry.path) || windowsPathLength(item.entry.path, true) > kMaxEntryPath ||
        hasControlUtf8(item.entry.path))
      throw CliError(kExitInput, "unsafe remove path " + given);
    item.entry.flags = directory ? (kFlagRemove | kFlagDirectory | kFlagRemoveDirMark) : (kFlagRemove | kFlagFileMark);
    removes.push_back(std::move(item));
  };
  for (const std::string& p : project.removeFiles) addRemove(p, false);
  for (const std::string& p : project.removeDirs) addRemove(p, true);

  auto byPath = [](const PackageItem& a, const PackageItem& b) { return a.entry.path < b.entry.path; };
  // Removing in reverse byte order empties a folder before the folder itself goes.
  std::sort(removes.begin(), removes.end(), [&](const PackageItem& a, const PackageItem& b) { return byPath(b, a); });
  removes.erase(std::unique(removes.begin(), removes.end(),
                            [](const PackageItem& a, const PackageItem& b) { return a.entry.path == b.entry.path; }),
                removes.end());
  std::sort(content.begin(), content.end(), byPath);
  removes.insert(removes.end(), std::make_move_iterator(content.begin()), std::make_move_iterator(content.end()));
  return removes;
}

}  // namespace onesetup
