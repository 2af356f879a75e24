// `onesetup build`: a package made from a project, as a call that tests
// can make without a subprocess, and its command line.
#pragma once
#include <filesystem>
#include <string>

#include "tool/project.h"
#include "package/record_jobs.h"

namespace onesetup {

// How a build runs, apart from what it packs.
struct BuildSettings {
  bool quiet = false;                      // no progress and no summary
  unsigned jobs = defaultRecordThreads();  // files packed at once; the package is the same for every number
  unsigned signTimeout = 600;              // a signer that asks for a PIN nobody types must not hold the build forever
  std::string projectFile;                 // the project file read, if any: the output must not replace it
};

// Makes the setup executable `project.output` from `project` (an empty
// launcher means the stubs folder's). Checks every input before it writes,
// writes the output under another name and renames it when complete (signed
// first when `project.sign` is set), and prints a summary unless quiet.
// Returns kExitOk; throws CliError with the exit code of the first problem.
int buildPackage(Project project, const BuildSettings& settings);

// `onesetup build [PROJECT.ini] [options]`, `argv` holding what follows
// "build": the options (one table with the project file's keys) override
// the project's single values and add to its lists. Prints the options for
// -h. Returns kExitOk; throws CliError(kExitUsage) for a wrong option.
int buildCommand(int argc, char** argv);

// The build options as `onesetup --help` and `onesetup build --help` print them.
extern const char kBuildOptions[];

// The launcher stubs in a stubs folder: the i686 one, the default, and the
// x86_64 one for 64-bit installs.
constexpr char kStubName[] = "launcher.exe";
// The x86_64 launcher stub, for packages built with arch = x64.
constexpr char kStubX64Name[] = "launcher-x64.exe";

// The stubs folder: ONESETUP_STUBS when set, else ../share/onesetup/stubs
// beside the executable (which covers both an install prefix and /usr).
// `found` tells whether the product stub is there; `how` says where the
// folder came from.
struct Stubs {
  std::filesystem::path folder;
  bool found = false;
  std::string how;
};
Stubs findStubs();

}  // namespace onesetup
