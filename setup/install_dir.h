// The check of the installation directory that the wizard's path field or
// "/D=" names, shared by the interactive and the silent run.
#pragma once
#include <cstdint>
#include <string>

namespace onesetup {

// Makes `dir` canonical in place, then checks it. Canonical: "/" read as
// "\", a "\\?\" or "\\.\" prefix dropped ("\\?\UNC\server\share" is
// "\\server\share"), "." and ".." components resolved, doubled separators
// and a last component's trailing dots and blanks dropped (as the system
// resolves them, GetFullPathNameW), and the trailing backslash removed,
// except from a drive root ("C:\").
//
// Returns nullptr when the directory may be used, with `probe` holding its
// file-size probe (-1 nothing there, -2 a directory). Otherwise the first
// line of the refusal, to be followed by the directory:
//   "Not a full path:\n"   `dir` names no drive or share ("C:x", "x\y",
//                          "\x"); `dir` is then left as it was given;
//   "Can't install to a drive root or system folder:\n"
//                          the root of a drive or share, the Windows folder
//                          or a system folder (its own and, on 64-bit
//                          Windows, the other bitness's);
//   "Can't create Directory!\n"   a file of that name exists.
const char* checkInstallDir(std::string& dir, int32_t& probe);

}  // namespace onesetup
