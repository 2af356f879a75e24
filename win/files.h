// Files and folders for the setup program and the uninstaller. Every path
// is UTF-8 and reaches the system through its wide calls; none of them
// shows a message, failures come back as results (GetLastError() tells the
// system's reason where the contract says so).
//
// Long paths: a full path ("X:\..." or "\\server\share\...") of 248
// characters or more goes to the system in its literal form ("\\?\X:\...",
// "\\?\UNC\server\share\..."), which lifts the MAX_PATH limit of the older
// calls. The literal form takes the path as it stands; the programs only
// build such paths from a checked full directory and checked entry paths
// (no "." or ".." levels, no forward slashes).
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "win/owners.h"
#include "win/text.h"

namespace onesetup {

// `path` in UTF-16, in its literal form when it is that long (see above).
WideText systemPath(const std::string& path);

// The wide calls, each with a UTF-8 path and the result of the call it
// stands for (CreateFileW, DeleteFileW, ...).
HANDLE createFile(const char* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security, DWORD disposition,
                  DWORD flags, HANDLE templateFile);
int deleteFile(const char* path);
DWORD fileAttributes(const char* path);
BOOL setFileAttributes(const char* path, DWORD attributes);
BOOL fileAttributesEx(const char* path, WIN32_FILE_ATTRIBUTE_DATA& out);
BOOL createDirectory(const char* path);
BOOL removeDirectory(const char* path);
BOOL moveFile(const char* from, const char* to, DWORD flags);  // `to` may be nullptr (delete at restart)
BOOL copyFile(const char* from, const char* to, BOOL failIfExists);
BOOL setCurrentDirectory(const char* path);

// GetFullPathNameW: the full path of `path`; "" when it fails.
std::string fullPathName(const std::string& path);
// GetShortPathNameW: the 8.3 form of an existing path; "" when it fails (or
// the volume keeps no short names).
std::string shortPathName(const std::string& path);
// GetLongPathNameW: the long form of an existing path; "" when it fails.
std::string longPathName(const std::string& path);

// One directory search (FindFirstFileW ... FindNextFileW), closed on every
// path out. `name` is the current entry's name in UTF-8.
class DirListing {
 public:
  explicit DirListing(const std::string& pattern);
  bool valid() const { return handle_.valid(); }
  bool next();  // false at the end
  const WIN32_FIND_DATAW& entry() const { return entry_; }
  const std::string& name() const { return name_; }

 private:
  WIN32_FIND_DATAW entry_{};  // before handle_: the search fills it first
  ScopedFindHandle handle_;
  std::string name_;
};

// File-size probe: -1 nothing there (or `name` null/empty), -2 a directory
// or an existing drive root ("C:" and "C:\"), otherwise the file's size (low
// 32 bits, signed: wrong for files of 2 GiB and more). One trailing
// backslash is ignored. Opens nothing, so files held open by others, hidden
// and system files give their size; a name whose folder cannot be searched
// gives -1. "*" and "?" act as wildcards (no caller passes them).
int32_t probeFileSize(const std::string& name);

// Full path of the running program's executable.
std::string ownPath();

// The system's temporary folder, ending with a backslash; the empty text
// when the system gives none (tempFileName() then fails in turn).
std::string tempFolder();

// A new, empty, uniquely named file "~TQxxxx.TMP" in `dir` (ending with a
// backslash), created to reserve the name; the caller deletes it. The empty
// text on failure (`dir` empty or missing), and then no file is made.
std::string tempFileName(const std::string& dir);

}  // namespace onesetup
