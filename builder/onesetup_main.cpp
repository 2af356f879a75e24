// onesetup: builds, lists, extracts and verifies packages. Errors are
// thrown as CliError inside and turned into one line and an exit code here.
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <langinfo.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "builder/code_page.h"
#include "builder/file_io.h"
#include "builder/interrupt_cleanup.h"
#include "builder/jc_encoder.h"
#include "builder/package_reader.h"
#include "builder/package_writer.h"
#include "builder/portable_time.h"
#include "builder/project.h"
#include "builder/record_jobs.h"
#include "builder/record_writer.h"
#include "builder/sign_command.h"
#include "builder/tree_writer.h"
#include "builder/version_resource.h"
#include "format/crc32.h"
#include "format/descriptor.h"
#include "format/bytes.h"
#include "format/package_end.h"

namespace fs = std::filesystem;
using namespace onesetup;

namespace {

#ifndef ONESETUP_VERSION
#define ONESETUP_VERSION "unknown"
#endif

const char kCommands[] =
    "usage:\n"
    "  onesetup build [PROJECT.ini] [options]   make a setup executable\n"
    "  onesetup list PACKAGE                    show the product and every entry\n"
    "  onesetup extract [--strict] PACKAGE DIR  write the files and folders into DIR\n"
    "  onesetup verify [--strict] PACKAGE       check trailer, records and checksums\n"
    "  onesetup --version                       version and the stubs folder in use (also -V)\n"
    "  onesetup --help                          this text; onesetup build --help: build options only\n"
    "\n"
    "verify and extract report faults (what would make an install fail or write wrong bytes)\n"
    "and notes (what the setup program installs but onesetup build never writes: a stream\n"
    "without content checksum, a size field that differs, spare bytes, shared or reordered\n"
    "records). Notes are printed as \"note: ...\" and leave the exit code alone;\n"
    "  --strict              counts notes as faults\n"
    "  --max-size BYTES      the most content the entries may unpack to, all entries counted\n"
    "                        (K, M or G may follow; default: 64 times the package's size,\n"
    "                        at least 1 GiB); past it verify finds a fault, extract writes nothing\n"
    "extract reads and checks every entry before it writes anything; a new DIR is made\n"
    "beside it under a temporary name and renamed when complete.\n";

const char kBuildOptions[] =
    "build options (override the project file; list options add to it):\n"
    "  --source DIR          folder whose contents are installed\n"
    "  --product NAME        product name\n"
    "  --info FILE           info text shown on the first page\n"
    "  --launcher FILE       launcher executable image (default: launcher.exe of the stubs folder)\n"
    "  -o, --output FILE     the setup executable to write\n"
    "  --shortcut PATH       file that gets a shortcut in the program group\n"
    "  --no-overwrite PATH   file that never replaces an existing one\n"
    "  --remove-file PATH    file removed before installing\n"
    "  --remove-dir PATH     folder removed (when empty) before installing\n"
    "  --version KEY=VALUE   version value: file_version (A.B.C.D), special_build, comments,\n"
    "                        internal_name, original_filename, legal_copyright, product_name\n"
    "                        (default: the product), product_version, company_name,\n"
    "                        file_description (default: the product + \" Setup\")\n"
    "                        (ProductVersion and CompanyName stay empty unless given)\n"
    "  --date SECONDS        stored date of every entry (wall-clock seconds since 1970)\n"
    "  --follow-links        also follow symbolic links that lead out of the source folder\n"
    "  --sign COMMAND        sign the package before it is written: COMMAND runs (without a shell)\n"
    "                        with {in} and {out} standing for the unsigned and the signed file\n"
    "                        (no {out}: it signs {in} in place); the result must verify and\n"
    "                        hold the same package (only the PE checksum, the certificate\n"
    "                        directory entry and the appended certificate table may differ)\n"
    "  --sign-timeout SECONDS  stop the signing command after this long (default 600)\n"
    "  -j, --jobs N          pack N files at once (default: one per processor online; from 2\n"
    "                        on, a file of 1 MiB or more is packed on three threads); the\n"
    "                        package is the same for every N\n"
    "  -q, --quiet           no progress and no summary\n"
    "  -h, --help            these options\n";

const char kEnvironment[] =
    "environment:\n"
    "  ONESETUP_STUBS        folder of the launcher stubs; without it onesetup looks in\n"
    "                        ../share/onesetup/stubs beside its own executable\n"
    "  TZ                    dates are the files' modification times on this local clock\n"
    "  SOURCE_DATE_EPOCH     caps the modification times, and dates are then counted as if\n"
    "                        the local clock were UTC, so TZ no longer matters\n";

const char kExitCodes[] =
    "exit codes:\n"
    "  0  success\n"
    "  1  verify found faults in the package (each printed), or cannot read it\n"
    "  2  wrong command line\n"
    "  3  unusable input: project file, product name, source folder, info file or launcher image\n"
    "  4  the output could not be written\n"
    "  5  list/extract: the package cannot be read, has a fault, or an entry would land outside DIR\n";

// Limits of `onesetup build -j`.
constexpr unsigned long kMaxJobs = 256;
// The longest --sign-timeout: its milliseconds fit 32 bits, as Windows waits in them.
constexpr unsigned long kMaxSignSeconds = 4294967;

// The memory that the files in flight may take together besides what every
// encoder keeps (a file larger than that is packed alone): 40 MiB, less 600
// bytes per entry (what an entry holds, about 500, and some room to spare),
// but not below 16 MiB. The files in flight fill it whenever a large one
// waits, so with two threads (about 10 MiB kept by each encoder) and the
// program itself a build stays below 80 MB, also for a package of 40,000
// files.
uint64_t recordMemoryBudget(size_t entries) {
  const uint64_t most = uint64_t(40) << 20, least = uint64_t(16) << 20;
  const uint64_t room = 50000000, perEntry = 600;
  const uint64_t left = room > perEntry * entries ? room - perEntry * entries : 0;
  return std::min(most, std::max(least, left));
}

// The product's launcher stub in a stubs folder; the x86_64 one beside it
// is only for running tests on 64-bit machines.
const char kStubName[] = "launcher.exe";

std::string ownExecutable() {
#ifdef _WIN32
  char buf[MAX_PATH * 2];
  const DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
  return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
#else
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.string();
#endif
}

// The stubs folder: ONESETUP_STUBS when set, else ../share/onesetup/stubs
// beside the executable (which covers both an install prefix and /usr).
// `found` tells whether the product stub is there; `how` says where the
// folder came from.
struct Stubs {
  fs::path folder;
  bool found = false;
  std::string how;
};

Stubs findStubs() {
  Stubs s;
  const char* env = std::getenv("ONESETUP_STUBS");
  if (env && *env) {
    s.folder = fs::path(env);
    s.how = "the folder ONESETUP_STUBS names";
  } else {
    const std::string self = ownExecutable();
    if (self.empty()) {
      s.how = "own executable not found";
      return s;
    }
    s.folder = (fs::path(self).parent_path() / ".." / "share" / "onesetup" / "stubs").lexically_normal();
    s.how = "the stubs folder beside " + self;
  }
  std::error_code ec;
  s.found = fs::is_regular_file(s.folder / kStubName, ec);
  return s;
}

std::string defaultLauncher() {
  const Stubs s = findStubs();
  if (s.found) return (s.folder / kStubName).string();
  if (s.folder.empty()) throw CliError(kExitInput, std::string("no launcher image (--launcher or launcher=), and no stubs folder: ") + s.how);
  throw CliError(kExitInput, "no launcher image (--launcher or launcher=), and no " + std::string(kStubName) + " in " +
                                 s.folder.string() + " (" + s.how + "; ONESETUP_STUBS can name another)");
}

int printVersion() {
  const Stubs s = findStubs();
  std::printf("onesetup %s\n", ONESETUP_VERSION);
  if (s.found) std::printf("stubs: %s (%s)\n", s.folder.string().c_str(), s.how.c_str());
  else if (s.folder.empty()) std::printf("stubs: none (%s)\n", s.how.c_str());
  else std::printf("stubs: none, no %s in %s (%s)\n", kStubName, s.folder.string().c_str(), s.how.c_str());
  return kExitOk;
}

std::string crlfText(const std::vector<uint8_t>& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) out += '\r';
    out += char(bytes[i]);
  }
  return out;
}

std::string percent(uint64_t part, uint64_t whole) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.1f%%", whole ? 100.0 * double(part) / double(whole) : 0.0);
  return buf;
}

// A name or text of a package as it is printed (defined below).
std::string shown(const std::string& text);

// The most content `verify` and `extract` let a package ask for unless
// --max-size says otherwise: 64 times the package's size, at least 1 GiB.
// Packing rarely gains more than a factor of 10 on real files, while a
// crafted package may let many entries share one record that unpacks to
// 2 GiB.
uint64_t defaultMaxContent(uint64_t packageSize) {
  return std::max<uint64_t>(uint64_t(1) << 30, 64 * packageSize);
}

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
                  const std::function<void(bool fault, const std::string& line)>& reportRaw,
                  const std::function<void(size_t entry, Content& content)>& use) {
  // Every line is ASCII around the package's names.
  auto report = [&](bool fault, const std::string& line) { reportRaw(fault, shown(line)); };
  if (!view.signatureFault.empty()) report(true, "signature block damaged: " + view.signatureFault);
  // The product names the proposed folder and the program group.
  if (!isSafeEntryPath("\\" + view.descriptor.product))
    report(true, "product name " + view.descriptor.product + ": a device name, which no folder can be named");
  for (const std::string& note : view.notes) report(strict, strict ? note : "note: " + note);
  const std::vector<EntryNote> found = entryFindings(view);
  size_t next = 0;  // into found
  Content content;
  // The outcome of the last record read, for the entries after it that
  // share it (layoutNotes names them): its notes without the size field's.
  struct Outcome {
    uint64_t offset = 0, end = 0;
    bool read = false, ok = false;
    std::string error;
    std::vector<std::string> notes;
  } last;
  uint64_t total = 0;
  for (size_t k = 0; k < view.descriptor.entries.size(); ++k) {
    const Entry& e = view.descriptor.entries[k];
    const std::string name = "entry " + e.path + ": ";
    std::vector<std::string> notes;
    for (; next < found.size() && found[next].entry == k; ++next) {
      if (found[next].fault) report(true, name + found[next].text);
      else notes.push_back(found[next].text);
    }
    if (isFileEntry(e)) {
      total += entryContentSize(file, view, e);
      if (total > maxContent) {
        report(true, "the entries unpack to more than " + std::to_string(maxContent) +
                         " bytes (the most this package may unpack; see --max-size)");
        return;
      }
      const bool shared = last.read && last.offset == e.dataOffset && last.end == e.dataEnd && dataRecordLength(e) != 0;
      if (!shared) {
        last = Outcome{e.dataOffset, e.dataEnd, true};
        last.ok = readEntryContent(file, view, e, content, last.error, last.notes);
        const std::string sizeNote = sizeFieldNote(e.size, content.size());
        last.notes.erase(std::remove(last.notes.begin(), last.notes.end(), sizeNote), last.notes.end());
      }
      if (!last.ok) {
        report(true, name + last.error);
      } else {
        notes.insert(notes.end(), last.notes.begin(), last.notes.end());
        if (content.size() != e.size) notes.push_back(sizeFieldNote(e.size, content.size()));
        use(k, content);
      }
    }
    for (const std::string& note : notes) report(strict, (strict ? "" : "note: ") + name + note);
  }
}

// A fresh folder beside `dir`, created under a random name that nobody can
// have planted (creating fails on any existing name, a link included).
fs::path makeFolderBeside(const fs::path& dir) {
  std::random_device seed;
  std::mt19937 random(seed());
  const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "." + dir.filename().string() + ".";
    for (int i = 0; i < 8; ++i) name += letters[random() % (sizeof letters - 1)];
    std::error_code ec;
    if (fs::create_directory(dir.parent_path() / name, ec)) return dir.parent_path() / name;
  }
  throw CliError(kExitOutput, "cannot create a folder beside " + dir.string());
}

// Offsets of the two fields of a PE image that a signer rewrites besides
// appending its certificate table: the checksum and the certificate
// (security) directory entry. `head` is the image's start; 0 when it holds
// no optional header with that entry.
struct SignerFields {
  uint64_t checksum = 0, certificateEntry = 0;
};

SignerFields signerFields(const uint8_t* head, size_t length) {
  SignerFields f;
  if (length < 0x40) return f;
  const uint64_t optional = uint64_t(readLe32(head + 0x3C)) + 24;
  if (optional + 2 > length) return f;
  const bool pe32 = (head[optional] | head[optional + 1] << 8) == 0x10B;
  const uint64_t entry = optional + (pe32 ? 96 : 112) + 4 * 8;
  if (entry + 8 > length) return f;
  f.checksum = optional + 64;
  f.certificateEntry = entry;
  return f;
}

// True when the first `original.size()` bytes of `signedFile` are those of
// `original` apart from the signer's fields, and its certificate table
// starts right after them: the signer added its signature and nothing
// else. Reads both a piece at a time.
bool holdsSamePackage(const FileReader& signedFile, const FileReader& original) {
  uint8_t head[kPackageHeadSize];
  const size_t headLength = size_t(std::min<uint64_t>(signedFile.size(), sizeof head));
  signedFile.read(0, headLength, head);
  const PackageEnd end = packageEnd(head, headLength, signedFile.size());
  if (!end.signed_ || end.end != original.size()) return false;
  const SignerFields fields = signerFields(head, headLength);
  if (fields.checksum == 0) return false;
  std::vector<uint8_t> a(size_t(1) << 20), b(a.size());
  for (uint64_t at = 0; at < original.size(); at += a.size()) {
    const size_t n = size_t(std::min<uint64_t>(a.size(), original.size() - at));
    signedFile.read(at, n, a.data());
    original.read(at, n, b.data());
    for (const auto& [offset, length] : {std::pair<uint64_t, size_t>{fields.checksum, 4}, {fields.certificateEntry, 8}})
      for (uint64_t k = offset; k < offset + length; ++k)
        if (k >= at && k < at + n) a[size_t(k - at)] = b[size_t(k - at)];
    if (std::memcmp(a.data(), b.data(), n) != 0) return false;
  }
  return true;
}

// Writes the package with `writeUnsigned` (given the path to write it as),
// runs the project's signing command on it, at most `timeoutSeconds`, and
// writes the signed package as the output, checked as verify checks it
// and holding the very package that was signed; returns its size. The
// files lie in a fresh folder of our own beside the output, created under a
// random name that nobody can have planted and open to its owner alone, so
// neither the signer nor we can be led elsewhere by a link; the signer
// gets an {out} name that does not exist yet, as signing tools ask, and a
// copy of the package, so that what it changes can be told. The folder is
// removed whatever happens, also when the build is interrupted.
uint64_t signPackage(const Project& project, unsigned timeoutSeconds,
                     const std::function<void(const std::string&)>& writeUnsigned) {
  std::vector<std::string> words;
  std::string error;
  if (!splitCommand(project.sign, words, error)) throw CliError(kExitUsage, error);
  const bool separate = writesSeparateOutput(words);
  struct Cleanup {
    fs::path folder;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
  } temp{makeFolderBeside(fs::absolute(project.output))};
  const InterruptCleanup interrupted(temp.folder.string(), {"package.exe", "unsigned.exe", "signed.exe"});
  std::error_code ec;
  fs::permissions(temp.folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) throw CliError(kExitOutput, "cannot make " + temp.folder.string() + " private: " + ec.message());
  const std::string kept = (temp.folder / "package.exe").string(), in = (temp.folder / "unsigned.exe").string(),
                    out = (temp.folder / "signed.exe").string();
  writeUnsigned(kept);
  if (!fs::copy_file(kept, in, ec) || ec) throw CliError(kExitOutput, "cannot write " + in + ": " + ec.message());
  const int code = runProgram(substitutePaths(words, in, out), timeoutSeconds, error);
  if (code < 0) throw CliError(kExitOutput, "signing failed: " + error);
  if (code != 0) throw CliError(kExitOutput, "signing failed: " + words[0] + " exited with " + std::to_string(code));
  const FileReader signedFile(separate ? out : in, kExitOutput, "signed package");
  PackageView view;
  if (!readPackageDescriptor(signedFile, view, error))
    throw CliError(kExitOutput, "signing broke the package: " + error);
  std::string fault;
  checkPackage(
      signedFile, view, false, std::numeric_limits<uint64_t>::max(),
      [&](bool isFault, const std::string& line) {
        if (isFault && fault.empty()) fault = line;
      },
      [](size_t, Content&) {});
  if (!fault.empty()) throw CliError(kExitOutput, "signing broke the package: " + fault);
  if (!view.isSigned) throw CliError(kExitOutput, "the signing command left the package unsigned");
  if (!holdsSamePackage(signedFile, FileReader(kept, kExitOutput, "package")))
    throw CliError(kExitOutput, "the signing command changed the package (a signer may only set the checksum and the "
                                "certificate directory entry and append the certificate table)");
  OutputFile file(project.output);
  std::vector<uint8_t> piece(size_t(1) << 20);
  for (uint64_t at = 0; at < signedFile.size(); at += piece.size()) {
    const size_t n = size_t(std::min<uint64_t>(piece.size(), signedFile.size() - at));
    signedFile.read(at, n, piece.data());
    file.write(piece.data(), n);
  }
  file.commit();
  return signedFile.size();
}

// Every file a build reads, which its output must not replace.
std::vector<NamedInput> buildInputs(const std::string& projectFile, const Project& project,
                                    const std::vector<PackageItem>& items) {
  std::vector<NamedInput> inputs;
  if (!projectFile.empty()) inputs.push_back({"project file", projectFile});
  inputs.push_back({"launcher image", project.launcher});
  if (!project.infoFile.empty()) inputs.push_back({"info file", project.infoFile});
  for (const PackageItem& item : items)
    if (!item.sourceFile.empty()) inputs.push_back({"source file", item.sourceFile});
  return inputs;
}

int build(int argc, char** argv) {
  Project project;
  bool quiet = false;
  unsigned jobs = defaultRecordThreads();
  unsigned signTimeout = 600;  // a signer that asks for a PIN nobody types must not hold the build forever
  int i = 0;
  std::string projectFile;
  if (i < argc && argv[i][0] != '-') loadProjectFile(projectFile = argv[i++], project);
  Project extra;  // list options from the command line, added after the project's
  for (; i < argc; ++i) {
    const std::string opt = argv[i];
    if (opt == "-q" || opt == "--quiet") {
      quiet = true;
      continue;
    }
    if (opt == "--follow-links") {
      project.followLinks = true;
      continue;
    }
    if (opt == "-h" || opt == "--help") {
      std::printf("usage: onesetup build [PROJECT.ini] [options]\n\n%s", kBuildOptions);
      return kExitOk;
    }
    if (i + 1 >= argc) throw CliError(kExitUsage, "option " + opt + " needs a value (see onesetup --help)");
    const std::string value = argv[++i];
    if (opt == "--source") project.source = value;
    else if (opt == "--product") project.product = value;
    else if (opt == "--info") project.infoFile = value;
    else if (opt == "--launcher") project.launcher = value;
    else if (opt == "-o" || opt == "--output") project.output = value;
    else if (opt == "--sign" && value.empty()) throw CliError(kExitUsage, "the signing command is empty");
    else if (opt == "--sign") project.sign = value;
    else if (opt == "--shortcut") project.shortcuts.push_back(value);
    else if (opt == "--no-overwrite") project.noOverwrite.push_back(value);
    else if (opt == "--remove-file") project.removeFiles.push_back(value);
    else if (opt == "--remove-dir") project.removeDirs.push_back(value);
    else if (opt == "--version") {
      const size_t eq = value.find('=');
      if (eq == std::string::npos || !setVersionValue(project, value.substr(0, eq), value.substr(eq + 1)))
        throw CliError(kExitUsage, "--version needs KEY=VALUE with a known key, not " + value);
    } else if (opt == "-j" || opt == "--jobs") {
      char* end = nullptr;
      const unsigned long v = std::strtoul(value.c_str(), &end, 10);
      if (value.empty() || !std::isdigit(static_cast<unsigned char>(value[0])) || *end || v < 1 || v > kMaxJobs)
        throw CliError(kExitUsage, opt + " needs a number of threads from 1 to " + std::to_string(kMaxJobs) + ", not " + value);
      jobs = unsigned(v);
    } else if (opt == "--sign-timeout") {
      char* end = nullptr;
      const unsigned long v = std::strtoul(value.c_str(), &end, 10);
      if (value.empty() || !std::isdigit(static_cast<unsigned char>(value[0])) || *end || v < 1 || v > kMaxSignSeconds)
        throw CliError(kExitUsage, opt + " needs a number of seconds from 1 to " + std::to_string(kMaxSignSeconds) +
                                       ", not " + value);
      signTimeout = unsigned(v);
    } else if (opt == "--date") {
      char* end = nullptr;
      const unsigned long long v = std::strtoull(value.c_str(), &end, 10);
      if (value.empty() || *end || v > 0xFFFFFFFFull) throw CliError(kExitUsage, "--date needs seconds, not " + value);
      project.haveDate = true;
      project.date = uint32_t(v);
    } else {
      throw CliError(kExitUsage, "unknown option " + opt + " (see onesetup --help)");
    }
  }
  if (project.source.empty()) throw CliError(kExitUsage, "no source folder (--source or source=)");
  if (project.product.empty()) throw CliError(kExitUsage, "no product name (--product or product=)");
  if (project.output.empty()) throw CliError(kExitUsage, "no output file (--output or output=)");
  if (project.launcher.empty()) project.launcher = defaultLauncher();

  const auto start = std::chrono::steady_clock::now();
  crc32BuildTable();
  std::string info;
  std::vector<uint8_t> launcher;
  uint64_t packageSize = 0;
  const std::string product = toCodePage1252(project.product, "product name");
  // The name becomes a folder name and a registry key name on the user's
  // machine; the setup program refuses a package whose name is not plain.
  // It is also the proposed folder's and the program group's name, so it
  // must be a name Windows can create a folder under: no device name.
  if (!isPlainProductName(product) || !isSafeEntryPath("\\" + product) || hasControl1252(product))
    throw CliError(kExitInput, "product name \"" + project.product +
                                   "\" is not one plain name (1 to 200 bytes, no leading or trailing space, no "
                                   "trailing dot, no control character, none of \\ / : * ? \" < > |, no device "
                                   "name such as CON or NUL.txt)");
  if (!project.infoFile.empty()) {
    // Line ends only grow the text, so a file at the limit is refused unread.
    info = crlfText(readWholeFile(project.infoFile, kExitInput, "info file", kMaxLine - 1));
    if (info.size() >= kMaxLine) throw CliError(kExitInput, "info text must stay below 64,000 bytes");
    refuseControls(info, true, "info text");
  }

  // Offsets in the package are 32-bit, so no launcher beyond 4 GiB can work.
  launcher = readRegularFile(project.launcher, kExitInput, "launcher image", 0xFFFFFFFFu);
  try {
    if (peImageEnd(launcher) != launcher.size())
      throw ImageError("launcher image has data after its last section (a signature or an appended package?)");
    applyProductTextDefaults(project, product);
    if (hasVersionResource(launcher)) rewriteVersionResource(launcher, project.version);
    else if (project.versionGiven) throw ImageError("launcher image has no version resource to put the version values in");
  } catch (const ImageError& e) {
    throw CliError(kExitInput, project.launcher + ": " + e.what());
  }

#ifdef __GLIBC__
  // Contents and records of a few MiB come and go on the worker threads;
  // glibc would raise its threshold for mapping them separately after the
  // first such free and from then on keep them in the threads' heaps, where
  // their memory is not given back. A fixed threshold gives it back.
  mallopt(M_MMAP_THRESHOLD, 256 << 10);
#endif
  std::vector<PackageItem> items = collectItems(project);
  checkOutputPath(project.output, buildInputs(projectFile, project, items), project.source);
  std::vector<std::vector<uint8_t>> records(items.size());
  const bool progress = !quiet && isatty(2);
  uint64_t bytesIn = 0, files = 0;
  size_t fileCount = 0;
  for (const PackageItem& item : items) fileCount += isFileEntry(item.entry) ? 1 : 0;

  // Each file is read and packed when its turn comes, on one of `jobs`
  // threads, and its record written as soon as those before it are; only
  // the records in flight are held.
  auto writePackage = [&](const std::string& path) {
    OutputFile file(path);
    struct FileSink : PackageSink {
      explicit FileSink(OutputFile& f) : file(f) {}
      void write(const uint8_t* data, size_t size) override { file.write(data, size); }
      void insertZeros(uint64_t at, size_t count) override { file.insertZeros(at, count); }
      OutputFile& file;
    } sink(file);
    bytesIn = files = 0;
    PackageWriter writer(sink, launcher, info, product, items.size());
    RecordJobs work;
    work.count = items.size();
    work.threads = jobs;
    work.budget = recordMemoryBudget(items.size());
    work.cost = [&](size_t i) -> uint64_t {
      const uint64_t size = items[i].sourceSize;
      // The content and the stream, and the decoded copy or (while
      // encoding, before the copy is made) the tables of a large input.
      return 2 * size + std::max<uint64_t>(size, JcEncoder::passingMemoryFor(size_t(size)));
    };
    work.kept = [&](size_t i) -> uint64_t { return records[i].capacity(); };
    work.make = [&](size_t i, JcEncoder& encoder) {
      PackageItem& item = items[i];
      if (!isFileEntry(item.entry)) return;
      const std::vector<uint8_t> content = readWholeFile(item.sourceFile, kExitInput, "file", kMaxFileSize);
      records[i] = makeFileRecord(item.entry, content, encoder);
    };
    // The entry moves on into the descriptor; the rest of the item is done
    // with, so a package of many files holds each path once.
    work.take = [&](size_t i) {
      PackageItem& item = items[i];
      if (isFileEntry(item.entry)) {
        ++files;
        bytesIn += item.entry.size;
        if (progress) std::fprintf(stderr, "\r\033[K[%llu/%zu] %s", static_cast<unsigned long long>(files), fileCount,
                                   item.entry.path.c_str());
      }
      writer.add(std::move(item.entry), records[i]);
      std::vector<uint8_t>().swap(records[i]);
      std::string().swap(item.sourceFile);
    };
    try {
      runRecordJobs(work);
      packageSize = writer.finish();
    } catch (const CliError&) {
      throw;
    } catch (const std::runtime_error& e) {
      throw CliError(kExitInput, e.what());
    }
    if (progress) std::fprintf(stderr, "\r\033[K");
    file.commit();
  };

  if (project.sign.empty()) writePackage(project.output);
  else packageSize = signPackage(project, signTimeout, writePackage);
  if (!quiet) {
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const uint64_t out = packageSize - launcher.size();
    std::printf("%s: %llu files, %llu bytes in, %llu bytes out (%s), %.2f s\n", project.output.c_str(),
                static_cast<unsigned long long>(files), static_cast<unsigned long long>(bytesIn),
                static_cast<unsigned long long>(out), percent(out, bytesIn).c_str(), secs);
  }
  return kExitOk;
}

PackageView openPackage(const std::string& path, const FileReader& file) {
  PackageView view;
  std::string error;
  if (!readPackageDescriptor(file, view, error)) throw CliError(kExitPackage, path + ": " + error);
  return view;
}

// Names and texts in a package are code page 1252; they are shown as they
// are unless the output takes UTF-8 (the locale's character set, or the
// console's output code page on Windows).
bool outputIsUtf8() {
#ifdef _WIN32
  return GetConsoleOutputCP() == CP_UTF8;
#else
  if (!std::setlocale(LC_CTYPE, "")) return false;
  const std::string codeset = nl_langinfo(CODESET);
  return codeset == "UTF-8" || codeset == "utf8";
#endif
}

// A name or text of a package (code page 1252) as it is printed: in UTF-8
// when the output takes it, and with every control character written as
// <0xNN>, so that a crafted package cannot steer the terminal. ("<" and ">"
// cannot stand in a name.) The rest of a line around it must be ASCII.
std::string shown(const std::string& text) {
  static const bool utf8 = outputIsUtf8();
  std::string out;
  for (const char ch : text) {
    const uint8_t c = static_cast<uint8_t>(ch);
#ifdef _WIN32
    // The console shows code page 1252's 0x80-0x9F as the letters they are.
    const bool control = utf8 ? isControl1252(c) : c < 0x20 || c == 0x7F;
#else
    // Outside UTF-8 a terminal may take 0x80-0x9F as C1 controls.
    const bool control = isControl1252(c) || (!utf8 && c >= 0x80 && c < 0xA0);
#endif
    if (control) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "<0x%02X>", c);
      out += buf;
    } else {
      out += utf8 ? fromCodePage1252(std::string(1, ch)) : std::string(1, ch);
    }
  }
  return out;
}

// A stored date as its wall-clock reading; it has no time zone.
std::string dateText(uint32_t date) {
  struct tm f;
  if (!utcFields(time_t(date), f)) return "-";
  char buf[32];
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
std::vector<std::pair<std::string, std::string>> launcherVersionStrings(const FileReader& file, const PackageView& view) {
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

int list(const std::string& path) {
  const FileReader file(path, kExitPackage, "package");
  const PackageView view = openPackage(path, file);
  std::printf("Product: %s\n", shown(view.descriptor.product).c_str());
  std::printf("Info text: %zu bytes\n", view.descriptor.info.size());
  try {
    for (const auto& kv : launcherVersionStrings(file, view))
      if (!kv.second.empty()) std::printf("Version %s: %s\n", kv.first.c_str(), shown(kv.second).c_str());
  } catch (const ImageError&) {
    std::printf("Version: (launcher image not readable)\n");
  }
  std::printf("%-32s %10s %10s %7s  %-19s  %-6s  %s\n", "flags", "size", "packed", "ratio", "date", "attrib", "path");
  for (const Entry& e : view.descriptor.entries) {
    const uint32_t packed = dataRecordLength(e);
    char flags[64], attributes[16];
    std::snprintf(flags, sizeof flags, "%s", describeFlags(e.flags).c_str());
    std::snprintf(attributes, sizeof attributes, "0x%04X", e.attributes);
    const std::string stamp = dateText(e.date);
    if (isFileEntry(e))
      std::printf("%-32s %10u %10u %7s  %-19s  %-6s  %s\n", flags, e.size, packed, percent(packed, e.size).c_str(),
                  stamp.c_str(), attributes, shown(e.path).c_str());
    else
      std::printf("%-32s %10s %10s %7s  %-19s  %-6s  %s\n", flags, "-", "-", "-", stamp.c_str(), attributes,
                  shown(e.path).c_str());
  }
  if (!view.signatureFault.empty()) std::printf("signature block damaged: %s\n", view.signatureFault.c_str());
  for (const std::string& note : view.notes) std::printf("note: %s\n", note.c_str());
  std::printf("%zu entries, descriptor record %u bytes\n", view.descriptor.entries.size(), view.descriptorPackedSize);
  return kExitOk;
}

// Where an entry lands, relative to `dir`, or an error when it would leave
// it: the format's own rule first, then a check of the joined path itself,
// since a "/" inside a component means nothing to the installer but a lot
// to this platform.
fs::path targetOf(const fs::path& dir, const std::string& entryPath) {
  if (!isSafeEntryPath(entryPath) || entryPath.find('/') != std::string::npos)
    throw CliError(kExitPackage, "entry " + shown(entryPath) + " would land outside the target folder; nothing extracted");
  fs::path target = dir;
  size_t begin = 1;
  while (begin < entryPath.size()) {
    size_t end = entryPath.find('\\', begin);
    if (end == std::string::npos) end = entryPath.size();
    target /= entryPath.substr(begin, end - begin);
    begin = end + 1;
  }
  const fs::path rel = target.lexically_normal().lexically_relative(dir);
  if (rel.empty() || *rel.begin() == "..")
    throw CliError(kExitPackage, "entry " + shown(entryPath) + " would land outside the target folder; nothing extracted");
  // A symbolic link already in DIR could lead a write elsewhere.
  fs::path walk = dir;
  for (const fs::path& part : rel) {
    walk /= part;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(walk, ec)))
      throw CliError(kExitPackage, "entry " + shown(entryPath) + " passes through the symbolic link " + walk.string() +
                                       "; nothing extracted");
  }
  return rel;
}

// The stored date is local wall-clock time: the UTC second whose local
// reading is that date.
time_t modificationTime(uint32_t date) {
  struct tm fields;
  if (!utcFields(time_t(date), fields)) return time_t(date);
  fields.tm_isdst = -1;
  return mktime(&fields);
}

int extract(const std::string& path, const std::string& dirArg, bool strict, uint64_t maxContent) {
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
  for (const Entry& e : entries) targets.push_back(targetOf(dir, e.path).native());
  checkPackage(
      file, view, strict, maxContent ? maxContent : defaultMaxContent(file.size()),
      [](bool fault, const std::string& line) {
        if (fault) throw CliError(kExitPackage, line + "; nothing extracted");
        std::printf("%s\n", line.c_str());
      },
      [](size_t, Content&) {});

  // A new DIR is filled under another name and renamed when complete, so a
  // failed write leaves nothing either.
  if (!existed) {
    fs::create_directories(dir.parent_path(), ec);
    if (!fs::is_directory(dir.parent_path())) throw CliError(kExitOutput, "cannot create folder " + dir.parent_path().string());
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
      if (e.flags & kFlagRemove) continue;  // acts on an installed product only
      if (e.flags & kFlagDirectory) {
        tree.makeFolder(target);
        continue;
      }
      // Entries that share a record follow each other, and the record is
      // unpacked once for all of them.
      if (!decoded || decoded->dataOffset != e.dataOffset || decoded->dataEnd != e.dataEnd) {
        std::string error;
        std::vector<std::string> notes;
        decoded = nullptr;
        if (!readEntryContent(file, view, e, content, error, notes))
          throw CliError(kExitPackage, "entry " + shown(e.path) + ": " + error);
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

int verify(const std::string& path, bool strict, uint64_t maxContent) {
  const FileReader file(path, kExitProblems, "package");
  PackageView view;
  std::string error;
  if (!readPackageDescriptor(file, view, error)) {
    std::printf("%s: %s\n", path.c_str(), error.c_str());
    return kExitProblems;
  }
  size_t faults = 0, notes = 0;
  checkPackage(
      file, view, strict, maxContent ? maxContent : defaultMaxContent(file.size()),
      [&](bool fault, const std::string& line) {
        ++(fault ? faults : notes);
        std::printf("%s\n", line.c_str());
      },
      [](size_t, Content&) {});
  if (faults) {
    std::printf("%s: %zu faults%s\n", path.c_str(), faults, strict ? " (notes count as faults with --strict)" : "");
    return kExitProblems;
  }
  std::printf("%s: OK, %zu entries", path.c_str(), view.descriptor.entries.size());
  if (notes) std::printf(", %zu notes", notes);
  std::printf(", %s\n", view.isSigned ? "signed" : "not signed");
  return kExitOk;
}

// Takes "--max-size BYTES" out of `args`: a number of bytes, or of KiB,
// MiB or GiB with K, M or G after it. Returns 0 when it is not given.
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

int run(int argc, char** argv) {
  installInterruptCleanup();
  if (argc < 2) throw CliError(kExitUsage, "no command (see onesetup --help)");
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::printf("%s\n%s\n%s\n%s", kCommands, kBuildOptions, kEnvironment, kExitCodes);
    return kExitOk;
  }
  if (command == "--version" || command == "-V") return printVersion();
  if (command == "build") return build(argc - 2, argv + 2);
  std::vector<std::string> args(argv + 2, argv + argc);
  bool strict = false;
  const auto option = std::find(args.begin(), args.end(), "--strict");
  if ((command == "extract" || command == "verify") && option != args.end()) {
    strict = true;
    args.erase(option);
  }
  uint64_t maxContent = 0;  // the default for the package
  if (command == "extract" || command == "verify") maxContent = takeMaxSize(args);
  if (command == "list" && args.size() == 1) return list(args[0]);
  if (command == "extract" && args.size() == 2) return extract(args[0], args[1], strict, maxContent);
  if (command == "verify" && args.size() == 1) return verify(args[0], strict, maxContent);
  throw CliError(kExitUsage, "unknown command or wrong arguments: " + command + " (see onesetup --help)");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const CliError& e) {
    std::fprintf(stderr, "onesetup: %s\n", e.what());
    return e.exitCode;
  } catch (const fs::filesystem_error& e) {
    // A plain line, as for every other error: what failed and on which path.
    std::fprintf(stderr, "onesetup: %s%s%s\n", e.path1().empty() ? "" : e.path1().string().c_str(),
                 e.path1().empty() ? "" : ": ", e.code().message().c_str());
    return kExitInput;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "onesetup: out of memory\n");
    return kExitInput;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "onesetup: %s\n", e.what());
    return kExitInput;
  }
}
