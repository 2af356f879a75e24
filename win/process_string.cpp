// The UTF-8 forms of the process helpers, in a file of their own: the
// launcher uses only the wide forms and then links no string code from the
// C++ library.
#include "win/process.h"
#include "win/text.h"

namespace onesetup {

uintptr_t runProgram(const std::string& program, const std::string& params, const std::string& workDir, int options) {
  const WideText wideProgram = wide(program), wideParams = wide(params), wideDir = wide(workDir);
  return runProgramWide(wideProgram.c_str(), wideParams.c_str(), wideDir.c_str(), options);
}

std::string commandLine() { return narrow(GetCommandLineW()); }

}  // namespace onesetup
