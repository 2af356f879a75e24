// The errors of the onesetup command. Everything below main throws
// CliError; main prints its text as one line and exits with its code.
#pragma once
#include <stdexcept>
#include <string>

namespace onesetup {

// Exit codes of the onesetup command; `onesetup --help` lists them too.
enum ExitCode : int {
  kExitOk = 0,
  kExitProblems = 1,  // verify: the package has faults (each printed)
  kExitUsage = 2,     // the command line is wrong
  kExitInput = 3,     // a project file, source folder, info file or launcher image is unusable
  kExitOutput = 4,    // the output could not be written
  kExitPackage = 5,   // list/extract: the package cannot be read, or an entry would land outside DIR
};

// The one exception type of the command; main turns it into one line and
// its exit code.
struct CliError : std::runtime_error {
  CliError(int code, const std::string& message) : std::runtime_error(message), exitCode(code) {}
  int exitCode;
};

}  // namespace onesetup
