#include "tool/build_command.h"

#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "format/code_page.h"
#include "tool/file_io.h"
#include "tool/inner_programs.h"
#include "encoder/jc_encoder.h"
#include "tool/package_check.h"
#include "tool/package_signing.h"
#include "package/package_writer.h"
#include "tool/portable_time.h"
#include "tool/project.h"
#include "package/record_jobs.h"
#include "package/record_writer.h"
#include "pe/icon_resource.h"
#include "pe/manifest_resource.h"
#include "package/solid_writer.h"
#include "pe/version_resource.h"
#include "format/bytes.h"
#include "format/crc32.h"
#include "format/descriptor.h"
#include "format/pe_headers.h"
#include "format/program_locator.h"

namespace fs = std::filesystem;

namespace onesetup {

const char kBuildOptions[] =
    "build options (override the project file; list options add to it):\n"
    "  --source DIR          folder whose contents are installed\n"
    "  --product NAME        product name\n"
    "  --info FILE           info text shown on the first page\n"
    "  --launcher FILE       launcher executable image (default: launcher.exe of the stubs folder,\n"
    "                        launcher-x64.exe with --arch x64)\n"
    "  --icon FILE.ico       the package's icon: every image of the .ico file (256-pixel PNG\n"
    "                        images too) replaces the launcher's built-in icon\n"
    "  --arch x86|x64        x86 (default): the 32-bit stub, installing into Program Files (x86)\n"
    "                        and the 32-bit registry view on 64-bit Windows; x64: the 64-bit stub,\n"
    "                        for 64-bit Windows only, into Program Files and the 64-bit view\n"
    "  -o, --output FILE     the setup executable to write (missing folders above it are made)\n"
    "  --group NAME          the program group's name (default: the product)\n"
    "  --shortcut PATH[|NAME]  file that gets a shortcut in the program group, named NAME\n"
    "                        (default: the file's name without its extension)\n"
    "  --desktop-shortcut PATH[|NAME]  file that gets a shortcut on the desktop as well\n"
    "  --no-overwrite PATH   file that never replaces an existing one\n"
    "  --remove-file PATH    file removed before installing\n"
    "  --remove-dir PATH     folder removed (when empty) before installing\n"
    "  --keep PATH           file that the uninstaller leaves in place (its /PURGE removes it)\n"
    "  --run PATH[|TEXT]     program that the last page offers to start (a checked box, its\n"
    "                        text TEXT; default \"Run\" and the product); never after /S\n"
    "  --url-info URL, --help-link URL, --url-update URL, --contact TEXT\n"
    "                        the uninstall entry's URLInfoAbout, HelpLink, URLUpdateInfo and\n"
    "                        Contact (texts only, never opened; no control character)\n"
    "  --version KEY=VALUE   version value: file_version (A.B.C.D), special_build, comments,\n"
    "                        internal_name, original_filename, legal_copyright, product_name\n"
    "                        (default: the product), product_version, company_name,\n"
    "                        file_description (default: the product + \" Setup\")\n"
    "                        (ProductVersion and CompanyName stay empty unless given)\n"
    "  --date SECONDS        stored date of every entry (wall-clock seconds since 1970)\n"
    "  --compression jc|lzma  jc (the default): a JC record per file; lzma: the files' contents\n"
    "                        in solid LZMA blocks (smaller; the setup program decodes a block\n"
    "                        with at most 64 MiB of dictionary)\n"
    "  --scope machine|user|either  for whom the package installs: machine (the default; asks for\n"
    "                        administrator rights, Program Files, HKLM, the all-users Start menu),\n"
    "                        user (no administrator rights: %LOCALAPPDATA%\\Programs, HKCU, the\n"
    "                        user's Start menu) or either (per user unless /ALLUSERS or the wizard\n"
    "                        asks for the machine)\n"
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

namespace {

// The largest .ico file taken: far above the 4 to 8 images of 16 to 256
// pixels that an icon holds, far below what the launcher's 32-bit sizes allow.
constexpr uint64_t kMaxIconFile = 16u << 20;

// Limits of `onesetup build -j`.
constexpr unsigned long kMaxJobs = 256;
// The longest --sign-timeout: its milliseconds fit 32 bits, as Windows waits in them.
constexpr unsigned long kMaxSignSeconds = 4294967;

// The memory that the files in flight may take together besides what every
// encoder keeps (a file that would take more in memory is read and packed a
// window at a time, which takes about 24 MiB): 40 MiB, less 600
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

// The stubs folder's launcher for `arch` ("x64", or x86 for anything else).
std::string defaultLauncher(const std::string& arch) {
  const Stubs s = findStubs();
  const std::string name = arch == "x64" ? kStubX64Name : kStubName;
  std::error_code ec;
  if (!s.folder.empty() && fs::is_regular_file(s.folder / name, ec)) return (s.folder / name).string();
  if (s.folder.empty())
    throw CliError(kExitInput,
                   std::string("no launcher image (--launcher or launcher=), and no stubs folder: ") + s.how);
  throw CliError(kExitInput, "no launcher image (--launcher or launcher=), and no " + name + " in " +
                                 s.folder.string() + " (" + s.how + "; ONESETUP_STUBS can name another)");
}

// With an architecture asked for, the launcher must be a program of it:
// an x86-64 launcher carries the 64-bit setup program, which installs into
// the 64-bit Program Files and registry view, and an i386 one the 32-bit.
void checkLauncherArch(const std::vector<uint8_t>& launcher, const Project& project) {
  if (project.arch.empty()) return;
  const PeHeaders headers = readPeHeaders(launcher.data(), launcher.size());
  const uint16_t wanted = project.arch == "x64" ? 0x8664 : 0x14C;
  if (headers.found != PeFound::kPe || headers.machine == wanted) return;  // no PE file: peImageEnd says so
  const std::string is = headers.machine == 0x8664  ? "an x86-64 program"
                         : headers.machine == 0x14C ? "an x86 (i386) program"
                                                    : "a program for another processor";
  throw CliError(kExitInput,
                 "launcher image " + project.launcher + " is " + is + ", not one for arch = " + project.arch);
}

std::string crlfText(const std::vector<uint8_t>& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) out += '\r';
    out += char(bytes[i]);
  }
  return out;
}

// Every file a build reads, which its output must not replace.
std::vector<NamedInput> buildInputs(const std::string& projectFile, const Project& project,
                                    const std::vector<PackageItem>& items) {
  std::vector<NamedInput> inputs;
  if (!projectFile.empty()) inputs.push_back({"project file", projectFile});
  inputs.push_back({"launcher image", project.launcher});
  if (!project.infoFile.empty()) inputs.push_back({"info file", project.infoFile});
  if (!project.icon.empty()) inputs.push_back({"icon file", project.icon});
  for (const PackageItem& item : items)
    if (!item.sourceFile.empty()) inputs.push_back({"source file", item.sourceFile});
  return inputs;
}

// The items as an LZMA package: each file is read when its block is
// packed; `added(i)` follows each file entry into the package.
void writeSolidPackage(PackageWriter& writer, std::vector<PackageItem>& items, unsigned jobs,
                       const std::function<void(size_t)>& added) {
  uint64_t blockTarget = kSolidBlockTarget;
#ifdef ONESETUP_TEST_HOOKS
  // Lets a test make a package of several blocks from small files.
  if (const char* size = std::getenv("ONESETUP_TEST_BLOCK_TARGET")) blockTarget = std::strtoull(size, nullptr, 10);
#endif
  const SolidPlan plan = planSolidBlocks(items, blockTarget, [&](size_t i) { return items[i].sourceSize; });
  auto content = [&](size_t i) {
    const PackageItem& item = items[i];
    std::vector<uint8_t> bytes = readWholeFile(item.sourceFile, kExitInput, "file", kMaxFileSize);
    if (bytes.size() != item.sourceSize)
      throw CliError(kExitInput, "file " + item.sourceFile + " changed while it was read");
    return bytes;
  };
  try {
    writeSolidItems(writer, items, plan, jobs, content, [&](size_t i) {
      if (isFileEntry(items[i].entry)) added(i);
    });
  } catch (const CliError&) {
    throw;
  } catch (const std::runtime_error& e) {
    throw CliError(kExitInput, e.what());
  }
}

// The setup program and the uninstaller of `launcher`, taken out and
// signed: the uninstaller first, with the product's version texts, then
// the setup program. Signed, they travel in the package as program
// entries; the launcher image itself stays as it is, apart from its
// locator, so that its sections never move.
SignedPrograms signPrograms(const Project& project, const std::vector<uint8_t>& launcher, const std::string& product,
                            unsigned timeoutSeconds) {
  SignedPrograms out;
  std::vector<uint8_t> setup, uninstaller;
  try {
    out.locator = setupLocatorOffset(launcher);
    if (out.locator == 0) {
      std::fprintf(stderr, "onesetup: note: %s cannot run a signed setup program; only the package is signed\n",
                   project.launcher.c_str());
      return out;
    }
    setup = embeddedProgram(launcher, "setup program");
  } catch (const ImageError& e) {
    throw CliError(kExitInput, project.launcher + ": " + e.what());
  }
  try {
    uninstaller = embeddedProgram(setup, "uninstaller");
    rewriteVersionResource(uninstaller, uninstallerVersion(project.version, product));
  } catch (const ImageError& e) {
    throw CliError(kExitInput, project.launcher + ": the setup program's uninstaller: " + e.what());
  }
  uninstaller = signProgram(project, timeoutSeconds, "uninstaller", std::move(uninstaller));
  setup = signProgram(project, timeoutSeconds, "setup program", std::move(setup));
  JcEncoder encoder;
  out.uninstallerSize = uint32_t(uninstaller.size());
  out.uninstallerRecord = makePackedRecord(uninstaller, encoder);
  out.setupSize = uint32_t(setup.size());
  out.setupRecord = makePackedRecord(setup, encoder);
  return out;
}

// The program entries go first, so that their records lead the data area.
void addPrograms(PackageWriter& writer, const SignedPrograms& programs) {
  Entry setup;
  setup.path = "\\Setup.exe";
  setup.flags = kFlagSetupProgram;
  setup.size = programs.setupSize;
  writer.add(setup, programs.setupRecord);
  Entry uninstaller;
  uninstaller.path = "\\Uninstall.exe";
  uninstaller.flags = kFlagUninstallerProgram;
  uninstaller.size = programs.uninstallerSize;
  writer.add(uninstaller, programs.uninstallerRecord);
}

// Points the launcher's locator at the setup program's record, now that
// the records have their final offsets.
void locateSetupProgram(PackageSink& sink, const PackageWriter& writer, const SignedPrograms& programs) {
  const Entry& setup = writer.entries().front();
  uint8_t place[8];
  writeLe32(place, setup.dataOffset);
  writeLe32(place + 4, setup.dataEnd - setup.dataOffset + 1);
  sink.rewrite(programs.locator + sizeof kLocatorMagic, place, sizeof place);
}

}  // namespace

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

int buildPackage(Project project, const BuildSettings& settings) {
  const bool quiet = settings.quiet;
  const unsigned jobs = settings.jobs;
  const std::string& projectFile = settings.projectFile;
  if (project.source.empty()) throw CliError(kExitUsage, "no source folder (--source or source=)");
  if (project.product.empty()) throw CliError(kExitUsage, "no product name (--product or product=)");
  if (project.output.empty()) throw CliError(kExitUsage, "no output file (--output or output=)");
  if (project.launcher.empty()) project.launcher = defaultLauncher(project.arch);
  const bool solid = project.compression == "lzma";
  const PackageScope scope = project.scope == "user"     ? PackageScope::kUser
                             : project.scope == "either" ? PackageScope::kEither
                                                         : PackageScope::kMachine;

  const auto start = std::chrono::steady_clock::now();
  crc32BuildTable();
  std::string info;
  std::vector<uint8_t> launcher;
  uint64_t packageSize = 0;
  const std::string product = toUtf8Text(project.product, "product name");
  // The name becomes a folder name and a registry key name on the user's
  // machine; the setup program refuses a package whose name is not plain.
  // It is also the proposed folder's and the program group's name, so it
  // must be a name Windows can create a folder under: no device name.
  if (!isPlainProductName(product) || !isSafeEntryPath("\\" + product) || hasControlUtf8(product))
    throw CliError(kExitInput, "product name \"" + project.product +
                                   "\" is not one plain name (1 to 200 bytes, no leading or trailing space, no "
                                   "trailing dot, no control character, none of \\ / : * ? \" < > |, no device "
                                   "name such as CON or NUL.txt)");
  if (!project.infoFile.empty()) {
    // Line ends only grow the text, so a file at the limit is refused unread.
    info = crlfText(readWholeFile(project.infoFile, kExitInput, "info file", kMaxLine - 1));
    // A byte-order mark says how the file is written, and is no part of the text.
    if (info.compare(0, kUtf8MarkSize, kUtf8Mark) == 0) info.erase(0, kUtf8MarkSize);
    info = toUtf8Text(info, "info text");
    refuseControls(info, true, "info text");
  }

  // Offsets in the package are 32-bit, so no launcher beyond 4 GiB can work.
  launcher = readRegularFile(project.launcher, kExitInput, "launcher image", 0xFFFFFFFFu);
  checkLauncherArch(launcher, project);
  if (!project.icon.empty()) {
    const std::vector<uint8_t> ico = readRegularFile(project.icon, kExitInput, "icon file", kMaxIconFile);
    std::vector<IconImage> images;
    try {
      images = readIconFile(ico);
    } catch (const ImageError& e) {
      throw CliError(kExitInput, "icon " + project.icon + ": " + e.what());
    }
    try {
      replaceIcons(launcher, images);
    } catch (const ImageError& e) {
      throw CliError(kExitInput, project.launcher + ": " + e.what());
    }
  }
  try {
    if (peImageEnd(launcher) != launcher.size())
      throw ImageError("launcher image has data after its last section (a signature or an appended package?)");
    applyProductTextDefaults(project, product);
    if (hasVersionResource(launcher)) rewriteVersionResource(launcher, project.version);
    else if (project.versionGiven)
      throw ImageError("launcher image has no version resource to put the version values in");
    // A package for one user must start without asking for an
    // administrator; the setup program asks itself when the person installs
    // an either package for the machine.
    if (scope != PackageScope::kMachine) setManifestAsInvoker(launcher);
  } catch (const ImageError& e) {
    throw CliError(kExitInput, project.launcher + ": " + e.what());
  }

  SignedPrograms programs;
  if (!project.sign.empty()) programs = signPrograms(project, launcher, product, settings.signTimeout);
  const bool signing = programs.locator != 0;  // the package carries signed programs

#ifdef __GLIBC__
  // Contents and records of a few MiB come and go on the worker threads;
  // glibc would raise its threshold for mapping them separately after the
  // first such free and from then on keep them in the threads' heaps, where
  // their memory is not given back. A fixed threshold gives it back.
  mallopt(M_MMAP_THRESHOLD, 256 << 10);
#endif
  std::vector<PackageItem> items = collectItems(project);
  // Texts outside ASCII go into the package as UTF-8, and its descriptor
  // says so (with a mark that counts towards the info text's length); a
  // package of ASCII texts stays as packages were before UTF-8.
  const std::vector<EntryText> texts = entryTexts(project);
  // A group named after the product is the default, and the package says nothing of it.
  std::string group = project.group.empty() ? "" : shortcutNameValue(project.group, "group");
  if (group == product) group.clear();
  bool utf8 = !isAscii(info) || !isAscii(product) || !isAscii(group);
  for (const PackageItem& item : items)
    utf8 = utf8 || !isAscii(item.entry.path) || !isAscii(item.entry.shortcutName) || !isAscii(item.entry.desktopName) ||
           !isAscii(item.entry.runText);
  for (const EntryText& text : texts) utf8 = utf8 || !isAscii(text.value);
  if (info.size() + (utf8 ? kDescriptorUtf8MarkSize : 0) >= kMaxLine)
    throw CliError(kExitInput, "info text must stay below 64,000 bytes");
  checkOutputPath(project.output, buildInputs(projectFile, project, items), project.source);
  makeOutputFolder(project.output);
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
      void rewrite(uint64_t at, const uint8_t* data, size_t size) override { file.rewrite(at, data, size); }
      void cutBack(uint64_t at) override { file.cutBack(at); }
      OutputFile& file;
    } sink(file);
    bytesIn = files = 0;
    PackageWriter writer(sink, launcher, info, product, items.size() + (signing ? 2 : 0), utf8);
    writer.setScope(scope);
    writer.setTexts(texts);
    writer.setGroup(group);
    if (signing) addPrograms(writer, programs);
    auto finish = [&] {
      packageSize = writer.finish();
      if (signing) locateSetupProgram(sink, writer, programs);
    };
    if (solid) {
      writeSolidPackage(writer, items, jobs, [&](size_t i) {
        ++files;
        bytesIn += items[i].sourceSize;
        if (progress) std::fprintf(stderr, "\r\033[K[%llu/%zu]", static_cast<unsigned long long>(files), fileCount);
      });
      try {
        finish();
      } catch (const std::runtime_error& e) {
        throw CliError(kExitInput, e.what());
      }
      if (progress) std::fprintf(stderr, "\r\033[K");
      file.commit();
      return;
    }
    RecordJobs work;
    work.count = items.size();
    work.threads = jobs;
    work.budget = recordMemoryBudget(items.size());
    // A file is packed in memory: the content and the stream, and the
    // decoded copy or (while encoding, before the copy is made) the tables
    // of a large input. One that would not fit the budget that way is
    // packed in its turn, read a window at a time and its record written
    // as it is made, when that takes less.
    auto inMemory = [](uint64_t size) {
      return 2 * size + std::max<uint64_t>(size, JcEncoder::passingMemoryFor(size_t(size)));
    };
    work.inTurn = [&](size_t i) {
      const uint64_t size = items[i].sourceSize;
      return isFileEntry(items[i].entry) && inMemory(size) > work.budget &&
             JcEncoder::windowedMemoryFor(size_t(size)) < inMemory(size);
    };
    work.cost = [&](size_t i) -> uint64_t {
      const uint64_t size = items[i].sourceSize;
      return work.inTurn(i) ? JcEncoder::windowedMemoryFor(size_t(size)) : inMemory(size);
    };
    work.kept = [&](size_t i) -> uint64_t { return records[i].capacity(); };
    std::vector<char> written(items.size(), 0);  // records written when made
    work.make = [&](size_t i, JcEncoder& encoder) {
      PackageItem& item = items[i];
      if (!isFileEntry(item.entry)) return;
      if (work.inTurn(i)) {
        const FileReader file(item.sourceFile, kExitInput, "file");
        const uint64_t size = file.size();
        // It was larger than a budget when the folder was read.
        if (size == 0 || size > kMaxFileSize)
          throw CliError(kExitInput, "file " + item.sourceFile + " changed while it was read");
        item.entry.size = uint32_t(size);
        writer.add(item.entry, [&](RecordSink& sink) {
          return writePackedRecord(
              sink, uint32_t(size), [&](uint64_t at, size_t n, uint8_t* out) { file.read(at, n, out); },
              "file " + item.sourceFile, encoder);
        });
        written[i] = 1;
        return;
      }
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
        if (progress)
          std::fprintf(stderr, "\r\033[K[%llu/%zu] %s", static_cast<unsigned long long>(files), fileCount,
                       item.entry.path.c_str());
      }
      if (!written[i]) writer.add(std::move(item.entry), records[i]);
      std::vector<uint8_t>().swap(records[i]);
      std::string().swap(item.sourceFile);
    };
    try {
      runRecordJobs(work);
      finish();
    } catch (const CliError&) {
      throw;
    } catch (const std::runtime_error& e) {
      throw CliError(kExitInput, e.what());
    }
    if (progress) std::fprintf(stderr, "\r\033[K");
    file.commit();
  };

  if (project.sign.empty()) writePackage(project.output);
  else packageSize = signPackage(project, settings.signTimeout, writePackage);
  if (!quiet) {
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const uint64_t out = packageSize - launcher.size();
    std::printf("%s: %llu files, %llu bytes in, %llu bytes out (%s), %.2f s\n", project.output.c_str(),
                static_cast<unsigned long long>(files), static_cast<unsigned long long>(bytesIn),
                static_cast<unsigned long long>(out), percent(out, bytesIn).c_str(), secs);
  }
  return kExitOk;
}

int buildCommand(int argc, char** argv) {
  Project project;
  BuildSettings settings;
  int i = 0;
  if (i < argc && argv[i][0] != '-') loadProjectFile(settings.projectFile = argv[i++], project);
  Project extra;  // list options from the command line, added after the project's
  for (; i < argc; ++i) {
    const std::string opt = argv[i];
    if (opt == "-q" || opt == "--quiet") {
      settings.quiet = true;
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
    if (const BuildOption* option = findBuildFlag(opt)) {
      if (option->kind == BuildValue::kCommand && value.empty())
        throw CliError(kExitUsage, "the signing command is empty");
      if (option->kind == BuildValue::kVersion) {
        const size_t eq = value.find('=');
        if (eq == std::string::npos || !setVersionValue(project, value.substr(0, eq), value.substr(eq + 1)))
          throw CliError(kExitUsage, "--version needs KEY=VALUE with a known key, not " + value);
      } else if (option->kind == BuildValue::kDate) {
        if (!parseDateSeconds(value, project.date)) throw CliError(kExitUsage, "--date needs seconds, not " + value);
        project.haveDate = true;
      } else {
        applyBuildOption(project, *option, value);
      }
    } else if (opt == "-j" || opt == "--jobs") {
      char* end = nullptr;
      const unsigned long v = std::strtoul(value.c_str(), &end, 10);
      if (value.empty() || !std::isdigit(static_cast<unsigned char>(value[0])) || *end || v < 1 || v > kMaxJobs)
        throw CliError(kExitUsage,
                       opt + " needs a number of threads from 1 to " + std::to_string(kMaxJobs) + ", not " + value);
      settings.jobs = unsigned(v);
    } else if (opt == "--sign-timeout") {
      char* end = nullptr;
      const unsigned long v = std::strtoul(value.c_str(), &end, 10);
      if (value.empty() || !std::isdigit(static_cast<unsigned char>(value[0])) || *end || v < 1 || v > kMaxSignSeconds)
        throw CliError(kExitUsage, opt + " needs a number of seconds from 1 to " + std::to_string(kMaxSignSeconds) +
                                       ", not " + value);
      settings.signTimeout = unsigned(v);
    } else {
      throw CliError(kExitUsage, "unknown option " + opt + " (see onesetup --help)");
    }
  }
  return buildPackage(project, settings);
}

}  // namespace onesetup
