// Starting programs, the command line and waiting, for the three programs.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

namespace onesetup {

// kRunElevated: the verb "runas", which asks the person for administrator
// rights first (a process that has them already starts without asking).
enum RunOptions { kRunWait = 1, kRunHidden = 2, kRunElevated = 4 };

// Runs `program` through the shell with the verb "Open". The working
// directory is `workDir` when given and non-empty, otherwise the folder of
// `program` (up to its last backslash, the first character not counted), or
// the caller's when `program` has no such backslash. The shell is loaded by
// full path from the system directory. Returns 0 if the program could not
// be started (or the shell could not be loaded); otherwise the process
// handle (or a non-zero value when the shell gives none). With kRunWait it
// returns after the program has ended, without a time-out. The handle is
// left open for the caller (the programs never close it; it goes when they
// end). Never shows a message, also not the shell's own error box for a
// missing program. Paths and parameters are UTF-8.
uintptr_t runProgram(const std::string& program, const std::string& params, const std::string& workDir, int options);

// The same with UTF-16 texts (nullptr for none), for a caller that links
// no string code. The derived folder is only built for program paths
// under 511 characters.
uintptr_t runProgramWide(const wchar_t* program, const wchar_t* params, const wchar_t* workDir, int options);

// The program's command line in UTF-8.
std::string commandLine();

// True when the process runs with administrator rights: its token is
// elevated, or the system has no elevation (before Vista), where whatever
// rights the person has are all there are to ask for.
bool isElevated();

// Sleeps `ms` milliseconds.
void delay(unsigned ms);

}  // namespace onesetup
