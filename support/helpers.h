// File and process helpers shared by the launcher, the setup program and the
// uninstaller. None of them shows a message; failures come back as results.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

namespace onesetup {

// File-size probe: -1 nothing there (or `name` null/empty, or 1024 characters
// and longer), -2 a directory or an existing drive root ("C:" and "C:\"),
// otherwise the file's size (low 32 bits, signed: wrong for files of 2 GiB and
// more). One trailing backslash is ignored. Opens nothing, so files held open
// by others, hidden and system files give their size; a name whose folder
// cannot be searched gives -1. "*" and "?" act as wildcards (no caller passes
// them).
int32_t probeFileSize(const char* name);

// Full path of the running program's executable (at most MAX_PATH characters).
std::string ownPath();

// DeleteFileA, its result passed back: non-zero if the file was deleted.
int deleteFile(const char* name);

// The system's temporary folder, ending with a backslash; the empty text when
// the system gives none (tempFileName() then fails in turn).
std::string tempFolder();

// A new, empty, uniquely named file "~TQxxxx.TMP" in `dir` (ending with a
// backslash), created to reserve the name; the caller deletes it. The empty
// text on failure (`dir` null or missing), and then no file is made.
std::string tempFileName(const char* dir);

// The same three texts written into the caller's buffer, for the launcher:
// without std::string it links none of the C++ library's exception and
// string code, which is most of its file otherwise. Each returns the length
// written (0 with out[0] == 0 for the empty text); never writes past
// out + kPathRoom.
constexpr size_t kPathRoom = MAX_PATH + 1;
size_t ownPath(char (&out)[kPathRoom]);
size_t tempFolder(char (&out)[kPathRoom]);
size_t tempFileName(const char* dir, char (&out)[kPathRoom]);

enum RunOptions { kRunWait = 1, kRunHidden = 2 };

// Runs `program` through the shell with the verb "Open". The working
// directory is `workDir` when given and non-empty, otherwise the folder of
// `program` (up to its last backslash, the first character not counted), or
// the caller's when `program` has no such backslash. The shell is loaded by
// full path from the system directory. Returns 0 if the program could not
// be started (or the shell could not be loaded); otherwise the process
// handle (or a non-zero value when the shell gives none). With kRunWait it returns after the
// program has ended, without a time-out. The handle is left open for the
// caller (the programs never close it; it goes when they end). Never shows a
// message, also not the shell's own error box for a missing program. The
// derived folder is only built for program paths under 511 characters.
uintptr_t runProgram(const char* program, const char* params, const char* workDir, int options);

// Sleeps `ms` milliseconds.
void delay(unsigned ms);

}  // namespace onesetup
