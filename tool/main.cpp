// onesetup: builds, lists, extracts and verifies packages. Errors are
// thrown as CliError inside and turned into one line and an exit code here.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "tool/build_command.h"
#include "tool/cli_error.h"
#include "tool/inspect_commands.h"
#include "tool/interrupt_cleanup.h"

namespace fs = std::filesystem;
using namespace onesetup;

namespace {

#ifndef ONESETUP_VERSION
// Stands in when the build defines no ONESETUP_VERSION; only --version prints it.
#define ONESETUP_VERSION "unknown"
#endif

// The first of four help blocks; run prints them in the order kCommands, kBuildOptions,
// kEnvironment, kExitCodes, each followed by a newline except the last.
const char kCommands[] =
    "usage:\n"
    "  onesetup build [PROJECT.ini] [options]   make a setup executable\n"
    "  onesetup list PACKAGE                    show the product and every entry\n"
    "  onesetup extract [--strict] PACKAGE DIR  write the files and folders into DIR\n"
    "  onesetup extract --programs PACKAGE DIR  write the setup program and uninstaller that\n"
    "                                           the package runs into DIR (the signed ones of a\n"
    "                                           signed package)\n"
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

// Prints the version, then one of three stub lines: the folder found and how, no folder at all, or
// a folder that lacks kStubName. It returns kExitOk even when no stubs are found.
int printVersion() {
  const Stubs s = findStubs();
  std::printf("onesetup %s\n", ONESETUP_VERSION);
  if (s.found) std::printf("stubs: %s (%s)\n", s.folder.string().c_str(), s.how.c_str());
  else if (s.folder.empty()) std::printf("stubs: none (%s)\n", s.how.c_str());
  else std::printf("stubs: none, no %s in %s (%s)\n", kStubName, s.folder.string().c_str(), s.how.c_str());
  return kExitOk;
}

// Installs the interrupt handler before any command runs, so that every temporary file or folder a
// command registers later is covered.
int run(int argc, char** argv) {
  installInterruptCleanup();
  // A bare "onesetup" is a usage error (exit 2), not a request for help.
  if (argc < 2) throw CliError(kExitUsage, "no command (see onesetup --help)");
  const std::string command = argv[1];
  // Help is recognised only as the first argument; "build --help" goes on to buildCommand.
  if (command == "--help" || command == "-h" || command == "help") {
    std::printf("%s\n%s\n%s\n%s", kCommands, kBuildOptions, kEnvironment, kExitCodes);
    return kExitOk;
  }
  if (command == "--version" || command == "-V") return printVersion();
  // The build command gets every argument after "build" untouched and parses its own options; the
  // stripping of flags below applies only to list, extract and verify.
  if (command == "build") return buildCommand(argc - 2, argv + 2);
  std::vector<std::string> args(argv + 2, argv + argc);
  bool strict = false;
  // Only the first "--strict" is removed, and only for extract and verify. A second one, or one
  // given to list, stays among the arguments and makes the count checks below fail with a usage
  // error.
  const auto option = std::find(args.begin(), args.end(), "--strict");
  if ((command == "extract" || command == "verify") && option != args.end()) {
    strict = true;
    args.erase(option);
  }
  bool programs = false;
  const auto programsOption = std::find(args.begin(), args.end(), "--programs");
  // "--programs" is taken only for extract; given to verify or list it remains an argument and the
  // count check rejects it.
  if (command == "extract" && programsOption != args.end()) {
    programs = true;
    args.erase(programsOption);
  }
  uint64_t maxContent = 0;  // the default for the package
  if (command == "extract" || command == "verify") maxContent = takeMaxSize(args);
  // The positional counts are 1 for list, 2 for extract and 1 for verify. Any other count, or an
  // unknown command, falls through to the usage error.
  if (command == "list" && args.size() == 1) return listCommand(args[0]);
  if (command == "extract" && args.size() == 2) return extractCommand(args[0], args[1], strict, maxContent, programs);
  if (command == "verify" && args.size() == 1) return verifyCommand(args[0], strict, maxContent);
  throw CliError(kExitUsage, "unknown command or wrong arguments: " + command + " (see onesetup --help)");
}

}  // namespace

// Turns every escaping exception into one "onesetup: ..." line on stderr and an exit code.
// CliError carries its own code, and the other three handlers return kExitInput. filesystem_error
// and bad_alloc must be caught before std::exception, from which both derive, or they would lose
// their own messages.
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
    // A filesystem error gives exit 3 whether it came from reading or from writing. When path1 is
    // empty, only the system message is printed.
    return kExitInput;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "onesetup: out of memory\n");
    return kExitInput;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "onesetup: %s\n", e.what());
    return kExitInput;
  }
}
