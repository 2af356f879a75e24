// Start-up values of the uninstaller: which stage runs, with which flag, and
// which record file belongs to this executable.
#pragma once
#include <cstdint>
#include <string>

namespace onesetup {

// Parameter `index` of a full command line as GetCommandLineA gives it;
// index 0 is the program's own name. Parameters are separated by spaces; one
// that begins with a double quote runs to the next double quote (or the end
// of the line), the quotes not included. "" when there is no such parameter.
std::string commandParameter(const char* commandLine, int index);

// `text` without leading and trailing spaces (0x20 only).
std::string trimSpaces(const std::string& text);

// A decimal number as the removal stage reads its flag: leading spaces
// skipped, an optional "-" or "+", then digits up to the first non-digit.
// No digits gives 0; more digits than fit wrap around in 32 bits.
int32_t parseDecimal(const std::string& text);

// True when the first argument (already trimmed) asks for the removal stage:
// exactly "/Uninstall", letter case included.
bool isRemovalStageArgument(const std::string& firstArgument);

// The parameter text with which the confirmation stage starts the removal
// stage: "/Uninstall ", the flag as 1 or 0, then the installation directory
// (the folder that holds the record) in double quotes, then 1 when the
// program group is this installation's or 0 when another installation of
// the product owns it. The removal stage runs from a copy in a temporary
// folder and learns only from this where the installation is; a path never
// holds a double quote.
std::string removalStageParameters(bool keepNewFiles, const std::string& installDir, bool ownsProgramGroup);

// Number of parameters of the removal stage before its switches.
constexpr int kRemovalStageParameters = 4;

// False only when the fourth parameter of `commandLine` is "0": a removal
// stage started in place, without it, owns its program group.
bool removalOwnsProgramGroup(const char* commandLine);

// The installation directory the removal stage acts in: the third
// parameter of `commandLine` when there is one, otherwise `ownDir` (the
// stage was started in place, beside the record).
std::string removalInstallDir(const char* commandLine, const std::string& ownDir);

// The record file that belongs to an executable: its file name without the
// last three characters, followed by "INF" ("Uninstall.exe" gives
// "Uninstall.INF", "Remove.exe" gives "Remove.INF").
std::string recordFileName(const std::string& ownFileName);

// The own path split at its last backslash: the directory keeps the
// backslash, the file name is the rest.
struct OwnLocation {
  std::string directory;  // "C:\Games\Example\"
  std::string fileName;   // "Uninstall.exe"
};
OwnLocation splitOwnPath(const std::string& ownPath);

}  // namespace onesetup
