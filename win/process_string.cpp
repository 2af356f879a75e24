// The UTF-8 forms of the process helpers, in a file of their own: the
// launcher uses only the wide forms and then links no string code from the
// C++ library.
#include "win/process.h"
#include "win/owners.h"
#include "win/text.h"

namespace onesetup {

uintptr_t runProgram(const std::string& program, const std::string& params, const std::string& workDir, int options) {
  const WideText wideProgram = wide(program), wideParams = wide(params), wideDir = wide(workDir);
  return runProgramWide(wideProgram.c_str(), wideParams.c_str(), wideDir.c_str(), options);
}

std::string commandLine() { return narrow(GetCommandLineW()); }

bool isElevated() {
  ScopedHandle token;
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.out())) return false;
  // Windows XP knows no TokenElevation: no elevation to ask for there.
  if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size))
    return GetLastError() == ERROR_INVALID_PARAMETER;
  return elevation.TokenIsElevated != 0;
}

}  // namespace onesetup
