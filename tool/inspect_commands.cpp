#include "tool/inspect_commands.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "tool/cli_error.h"
#include "tool/file_io.h"
#include "tool/package_check.h"
#include "tool/portable_time.h"
#include "tool/tree_writer.h"
#include "pe/version_resource.h"
#include "tool/inner_programs.h"
#include "format/descriptor.h"
#include "format/package_end.h"

namespace fs = std::filesystem;

namespace onesetup {

namespace {

PackageView openPackage(const std::string& path, const FileReader& file) {
  PackageView view;
  std::string error;
  if (!readPackageDescriptor(file, view, error)) throw CliError(kExitPackage, path + ": " + error);
  return view;
}

// A stored date as its wall-clock reading; it has no time zone.
std::string dateText(uint32_t date) {
  struct tm f;
  if (!utcFields(time_t(date), f)) return "-";
  char buf[64];  // room for any int fields, though a 32-bit date needs 19
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour,
                f.tm_min, f.tm_sec);
  return buf;
}

// The version strings of the launcher image at the start of the package.
// Only the start of the file is read, in growing steps: what the image's
// headers, sections and resources need. Whenever the strings can be read
// from a start of the file at all, the whole file gives the same ones,
// since every section then lies inside that start. The image ends before
// the first data record, and a launcher is far smaller than 16 MiB, so no
// more than that is read: an image whose headers are damaged would
// otherwise be looked for in the whole package.
std::vector<std::pair<std::string, std::string>> launcherVersionStrings(const FileReader& file,
                                                                        const PackageView& view) {
  uint64_t imageEnd = view.descriptorOffset;
  for (const Entry& e : view.descriptor.entries)
    if (dataRecordLength(e) != 0 && e.dataOffset != 0) imageEnd = std::min<uint64_t>(imageEnd, e.dataOffset);
  const uint64_t most = std::min<uint64_t>({file.size(), imageEnd, uint64_t(16) << 20});
  uint64_t length = std::min<uint64_t>(most, 64 << 10);
  std::vector<uint8_t> start;
  for (;;) {
    const size_t held = start.size();
    start.resize(size_t(length));
    file.read(held, start.size() - held, start.data() + held);
    // No image at all: no more bytes can change that.
    if (start.size() >= 2 && (start[0] != 'M' || start[1] != 'Z')) throw ImageError("no MZ header");
    try {
      return readVersionStrings(start);
    } catch (const ImageError&) {
      if (length == most) throw;
    }
    length = std::min<uint64_t>(most, 4 * length);
  }
}

}  // namespace

int listCommand(const std::string& path) {
  const FileReader file(path, kExitPackage, "package");
  const PackageView view = openPackage(path, file);
  std::printf("Product: %s\n", shown(view.descriptor.product, view.descriptor.utf8).c_str());
  std::printf("Info text: %zu bytes\n", view.descriptor.info.size());
  // A machine package (every package before scopes) lists as it always did.
  if (view.descriptor.scope != PackageScope::kMachine)
    std::printf("Scope: %s\n", view.descriptor.scope == PackageScope::kUser ? "user" : "either");
  if (!view.descriptor.group.empty())
    std::printf("Program group: %s\n", shown(view.descriptor.group, view.descriptor.utf8).c_str());
  for (const EntryText& text : view.descriptor.texts)
    std::printf("%s: %s\n", text.name.c_str(), shown(text.value, view.descriptor.utf8).c_str());
  try {
    for (const auto& kv : launcherVersionStrings(file, view))
      if (!kv.second.empty()) std::printf("Version %s: %s\n", kv.first.c_str(), shown(kv.second, true).c_str());
  } catch (const ImageError&) {
    std::printf("Version: (launcher image not readable)\n");
  }
  std::printf("%-32s %10s %10s %7s  %-19s  %-6s  %s\n", "flags", "size", "packed", "ratio", "date", "attrib", "path");
  for (const Entry& e : view.descriptor.entries) {
    const uint32_t packed = dataRecordLength(e);
    char flags[64], attributes[16];
    // The solid bit means something only beside a block table.
    std::snprintf(
        flags, sizeof flags, "%s",
        e.solid ? (describeFlags(e.flags & ~kFlagSolid) + ", solid").c_str() : describeFlags(e.flags).c_str());
    std::snprintf(attributes, sizeof attributes, "0x%04X", e.attributes);
    const std::string stamp = dateText(e.date);
    std::string shownPath = shown(e.path, view.descriptor.utf8);
    if (!e.shortcutName.empty()) shownPath += " (shortcut \"" + shown(e.shortcutName, view.descriptor.utf8) + "\")";
    if (!e.desktopName.empty())
      shownPath += " (desktop shortcut \"" + shown(e.desktopName, view.descriptor.utf8) + "\")";
    if (!e.runText.empty()) shownPath += " (run box \"" + shown(e.runText, view.descriptor.utf8) + "\")";
    if (e.solid)  // its packed bytes are its block's, listed below
      std::printf("%-32s %10u %10s %7s  %-19s  %-6s  %s\n", flags, e.size, "block", std::to_string(e.block + 1).c_str(),
                  stamp.c_str(), attributes, shownPath.c_str());
    else if (isFileEntry(e))
      std::printf("%-32s %10u %10u %7s  %-19s  %-6s  %s\n", flags, e.size, packed, percent(packed, e.size).c_str(),
                  stamp.c_str(), attributes, shownPath.c_str());
    else
      std::printf("%-32s %10s %10s %7s  %-19s  %-6s  %s\n", flags, "-", "-", "-", stamp.c_str(), attributes,
                  shownPath.c_str());
  }
  if (!view.signatureFault.empty()) std::printf("signature block damaged: %s\n", view.signatureFault.c_str());
  for (const std::string& note : view.notes) std::printf("note: %s\n", note.c_str());
  for (size_t b = 0; b < view.descriptor.blocks.size(); ++b) {
    const SolidBlock& block = view.descriptor.blocks[b];
    const uint32_t packed = block.dataEnd - block.dataOffset + 1;
    std::printf("solid block %zu: %u bytes, %u packed (%s, LZMA)\n", b + 1, block.unpackedSize, packed,
                percent(packed, block.unpackedSize).c_str());
  }
  std::printf("%zu entries, descriptor record %u bytes\n", view.descriptor.entries.size(), view.descriptorPackedSize);
  return kExitOk;
}

namespace {

// Where an entry lands, relative to `dir`, or an error when it would leave
// it: the format's own rule first, then a check of the joined path itself,
// since a "/" inside a component means nothing to the installer but a lot
// to this platform.
fs::path targetOf(const fs::path& dir, const std::string& entryPath, bool utf8) {
  if (!isSafeEntryPath(entryPath) || entryPath.find('/') != std::string::npos)
    throw CliError(kExitPackage,
                   "entry " + shown(entryPath, utf8) + " would land outside the target folder; nothing extracted");
  fs::path target = dir;
  size_t begin = 1;
  while (begin < entryPath.size()) {
    size_t end = entryPath.find('\\', begin);
    if (end == std::string::npos) end = entryPath.size();
    const std::string name = entryPath.substr(begin, end - begin);
    target /= utf8 ? fs::u8path(name) : fs::path(name);
    begin = end + 1;
  }
  const fs::path rel = target.lexically_normal().lexically_relative(dir);
  if (rel.empty() || *rel.begin() == "..")
    throw CliError(kExitPackage,
                   "entry " + shown(entryPath, utf8) + " would land outside the target folder; nothing extracted");
  // A symbolic link already in DIR could lead a write elsewhere.
  fs::path walk = dir;
  for (const fs::path& part : rel) {
    walk /= part;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(walk, ec)))
      throw CliError(kExitPackage, "entry " + shown(entryPath, utf8) + " passes through the symbolic link " +
                                       walk.string() + "; nothing extracted");
  }
  return rel;
}

}  // namespace

// The stored date is local wall-clock time: the UTC second whose local
// reading is that date.
time_t modificationTime(uint32_t date) {
  struct tm fields;
  if (!utcFields(time_t(date), fields)) return time_t(date);
  fields.tm_isdst = -1;
  return mktime(&fields);
}

namespace {

// The launcher image at the start of the package: everything before the
// first data record.
std::vector<uint8_t> launcherImage(const FileReader& file, const PackageView& view) {
  uint64_t end = view.descriptorOffset;
  for (const Entry& e : view.descriptor.entries)
    if (dataRecordLength(e) != 0 && e.dataOffset != 0) end = std::min<uint64_t>(end, e.dataOffset);
  std::vector<uint8_t> image(size_t(std::min<uint64_t>(end, file.size())));
  file.read(0, image.size(), image.data());
  return image;
}

// Writes the setup program and the uninstaller that the package runs into
// `dir` as Setup.exe and Uninstall.exe: the signed copies of its program
// entries when it has them, otherwise the launcher's embedded ones.
int extractPrograms(const FileReader& file, const PackageView& view, const fs::path& dir) {
  std::vector<uint8_t> setup, uninstaller;
  Content content;
  for (const Entry& e : view.descriptor.entries) {
    if (!(e.flags & kFlagProgram)) continue;
    std::string error;
    std::vector<std::string> notes;
    if (!readEntryContent(file, view, e, content, error, notes))
      throw CliError(kExitPackage, "entry " + e.path + ": " + error);
    ((e.flags & kFlagSetupProgram) ? setup : uninstaller).assign(content.data(), content.data() + content.size());
  }
  try {
    if (setup.empty()) setup = embeddedProgram(launcherImage(file, view), "setup program");
    if (uninstaller.empty()) uninstaller = embeddedProgram(setup, "uninstaller");
  } catch (const ImageError& e) {
    throw CliError(kExitPackage, std::string("launcher image: ") + e.what());
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir)) throw CliError(kExitOutput, "cannot create folder " + dir.string());
  writeFileReplacing((dir / "Setup.exe").string(), setup.data(), setup.size());
  writeFileReplacing((dir / "Uninstall.exe").string(), uninstaller.data(), uninstaller.size());
  std::printf("setup program and uninstaller written to %s\n", dir.string().c_str());
  return kExitOk;
}

// The signature of a program entry's content, as verify reports it:
// nullptr when there is none, "" when it is whole, else what is wrong.
const char* programSignature(const Content& content, std::string& fault) {
  const PackageEnd end = packageEndInFile(content.data(), content.size());
  if (end.brokenTable) {
    fault = "its certificate table does not end the program";
    return fault.c_str();
  }
  if (!end.signed_) return nullptr;
  struct Table {
    const Content& bytes;
    uint64_t start;
  } table{content, end.end};
  const char* bad = certificateTableFault(
      content.size() - end.end,
      [](void* context, uint64_t offset, uint8_t out[8]) {
        const Table& t = *static_cast<Table*>(context);
        if (t.start + offset + 8 > t.bytes.size()) return false;
        std::copy(t.bytes.data() + t.start + offset, t.bytes.data() + t.start + offset + 8, out);
        return true;
      },
      &table);
  fault = bad != nullptr ? bad : "";
  return fault.c_str();
}

}  // namespace

int extractCommand(const std::string& path, const std::string& dirArg, bool strict, uint64_t maxContent,
                   bool programs) {
  if (dirArg.empty()) throw CliError(kExitUsage, "extract needs a folder to write into, not an empty name");
  const FileReader file(path, kExitPackage, "package");
  const PackageView view = openPackage(path, file);
  const std::vector<Entry>& entries = view.descriptor.entries;
  fs::path dir = fs::absolute(dirArg).lexically_normal();
  if (dir.filename().empty()) dir = dir.parent_path();  // "out/"
  std::error_code ec;
  const bool existed = fs::exists(dir, ec);
  if (existed && !fs::is_directory(dir, ec)) throw CliError(kExitOutput, dir.string() + " exists and is not a folder");

  // Every path and every entry is checked, and every record unpacked,
  // before anything is written, so a package with a fault leaves DIR as it
  // was. The contents are not kept: each is read and unpacked again when it
  // is written, so only one record is held at a time.
  // Kept as the system's strings: a path object holds each of its
  // components apart, which for a package of many entries costs more than
  // a record.
  std::vector<fs::path::string_type> targets;
  for (const Entry& e : entries) targets.push_back(targetOf(dir, e.path, view.descriptor.utf8).native());
  checkPackage(
      file, view, strict, maxContent ? maxContent : defaultMaxContent(file.size()),
      [](bool fault, const std::string& line) {
        if (fault) throw CliError(kExitPackage, line + "; nothing extracted");
        std::printf("%s\n", line.c_str());
      },
      [](size_t, Content&) {});
  if (programs) return extractPrograms(file, view, dir);

  // A new DIR is filled under another name and renamed when complete, so a
  // failed write leaves nothing either.
  if (!existed) {
    fs::create_directories(dir.parent_path(), ec);
    if (!fs::is_directory(dir.parent_path()))
      throw CliError(kExitOutput, "cannot create folder " + dir.parent_path().string());
  }
  const fs::path root = existed ? dir : makeFolderBeside(dir);
#ifdef ONESETUP_TEST_HOOKS
  // Lets a test change DIR between the checks and the writes.
  if (const char* hook = std::getenv("ONESETUP_TEST_BEFORE_WRITES")) std::system(hook);
#endif
  size_t written = 0;
  Content content;
  try {
    TreeWriter tree(root.string(), dir.string());
    const Entry* decoded = nullptr;  // whose record `content` holds
    for (size_t k = 0; k < entries.size(); ++k) {
      const Entry& e = entries[k];
      const std::string target = fs::path(targets[k]).generic_string();
      if (e.flags & kFlagRemove) continue;   // acts on an installed product only
      if (e.flags & kFlagProgram) continue;  // the package's own, not the product's
      if (e.flags & kFlagDirectory) {
        tree.makeFolder(target);
        continue;
      }
      // Entries that share a record follow each other, and the record is
      // unpacked once for all of them.
      if (!decoded || e.solid || decoded->dataOffset != e.dataOffset || decoded->dataEnd != e.dataEnd) {
        std::string error;
        std::vector<std::string> notes;
        decoded = nullptr;
        if (!readEntryContent(file, view, e, content, error, notes))
          throw CliError(kExitPackage, "entry " + shown(e.path, view.descriptor.utf8) + ": " + error);
        decoded = &e;
      }
      tree.writeFile(target, content.data(), content.size(), modificationTime(e.date));
      ++written;
    }
    if (!existed) {
      fs::rename(root, dir, ec);
      if (ec) throw CliError(kExitOutput, "cannot create folder " + dir.string() + ": " + ec.message());
    }
  } catch (...) {
    if (!existed) fs::remove_all(root, ec);
    throw;
  }
  std::printf("%zu files written to %s\n", written, dir.string().c_str());
  return kExitOk;
}

int verifyCommand(const std::string& path, bool strict, uint64_t maxContent) {
  const FileReader file(path, kExitProblems, "package");
  PackageView view;
  std::string error;
  if (!readPackageDescriptor(file, view, error)) {
    std::printf("%s: %s\n", path.c_str(), error.c_str());
    return kExitProblems;
  }
  size_t faults = 0, notes = 0;
  bool setupSigned = false, uninstallerSigned = false;
  checkPackage(
      file, view, strict, maxContent ? maxContent : defaultMaxContent(file.size()),
      [&](bool fault, const std::string& line) {
        ++(fault ? faults : notes);
        std::printf("%s\n", line.c_str());
      },
      [&](size_t k, Content& content) {
        const Entry& e = view.descriptor.entries[k];
        if (!(e.flags & kFlagProgram)) return;
        std::string fault;
        const char* signature = programSignature(content, fault);
        if (signature == nullptr) return;
        if (*signature) {
          ++faults;
          std::printf("entry %s: signature block damaged: %s\n", e.path.c_str(), signature);
        } else {
          ((e.flags & kFlagSetupProgram) ? setupSigned : uninstallerSigned) = true;
        }
      });
  if (faults) {
    std::printf("%s: %zu faults%s\n", path.c_str(), faults, strict ? " (notes count as faults with --strict)" : "");
    return kExitProblems;
  }
  std::printf("%s: OK, %zu entries", path.c_str(), view.descriptor.entries.size());
  if (notes) std::printf(", %zu notes", notes);
  std::printf(", %s\n", view.isSigned ? "signed" : "not signed");
  // Every signature found, the programs' inside the package too.
  std::string signatures;
  for (const auto& [found, name] : {std::pair<bool, const char*>{view.isSigned, "package"},
                                    {setupSigned, "setup program"},
                                    {uninstallerSigned, "uninstaller"}})
    if (found) signatures += (signatures.empty() ? "" : ", ") + std::string(name);
  if (!signatures.empty()) std::printf("signed: %s\n", signatures.c_str());
  return kExitOk;
}

uint64_t takeMaxSize(std::vector<std::string>& args) {
  const auto option = std::find(args.begin(), args.end(), "--max-size");
  if (option == args.end()) return 0;
  if (option + 1 == args.end()) throw CliError(kExitUsage, "option --max-size needs a value (see onesetup --help)");
  const std::string value = *(option + 1);
  args.erase(option, option + 2);
  char* end = nullptr;
  errno = 0;
  uint64_t v = std::strtoull(value.c_str(), &end, 10);
  const std::string unit = end ? end : "";
  const int shift = unit.empty() ? 0 : unit == "K" ? 10 : unit == "M" ? 20 : unit == "G" ? 30 : -1;
  if (value.empty() || !std::isdigit(static_cast<unsigned char>(value[0])) || errno || shift < 0 || v == 0 ||
      v > (UINT64_MAX >> shift))
    throw CliError(kExitUsage, "--max-size needs a number of bytes (K, M or G may follow), not " + value);
  return v << shift;
}

}  // namespace onesetup
