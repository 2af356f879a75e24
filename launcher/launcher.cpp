#include "launcher/launcher.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "format/crc32.h"
#include "format/packed_record.h"
#include "win/owners.h"
#include "win/files.h"
#include "win/process.h"

// No std::string here, and no C runtime at all (see main.cpp).

namespace onesetup {

namespace {

constexpr unsigned kCleanupPollMs = 100;
constexpr char kSetupSuffix[] = ".exe";
constexpr int kExitCannotStart = 3;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The end of the argument at `p`: the first blank outside double quotes.
const char* argumentEnd(const char* p) {
  bool quoted = false;
  for (; *p && (quoted || !isBlank(*p)); ++p)
    if (*p == '"') quoted = !quoted;
  return p;
}

const char* skipBlanks(const char* p) {
  while (isBlank(*p)) ++p;
  return p;
}

// The launcher's own arguments: its command line behind its own name
// (quoted or not) and the blanks after it.
const char* ownArguments() { return skipBlanks(argumentEnd(GetCommandLineA())); }

// True when the arguments hold "/S" (either case, quoted or not) as an
// argument of its own before any "/D=", which takes the rest of the line.
bool asksSilent(const char* p) {
  while (*p) {
    const char* start = p;
    p = argumentEnd(p);
    const char* end = p;
    if (*start == '"') ++start;
    if (end > start && end[-1] == '"') --end;
    const size_t len = static_cast<size_t>(end - start);
    if (len >= 3 && start[0] == '/' && (start[1] | 0x20) == 'd' && start[2] == '=') return false;
    if (len == 2 && start[0] == '/' && (start[1] | 0x20) == 's') return true;
    p = skipBlanks(p);
  }
  return false;
}

// The setup program's parameters: the own path in double quotes (the quotes
// keep a path with blanks one argument), then the launcher's own arguments
// as they were given. From the process heap; nullptr when there is none.
char* setupParameters(const char* arguments) {
  char self[kPathRoom];
  size_t len = ownPath(self);
  size_t argLen = std::strlen(arguments);
  char* text = static_cast<char*>(calloc(len + argLen + 4, 1));
  if (text == nullptr) return nullptr;
  text[0] = '"';
  std::memcpy(text + 1, self, len);
  text[len + 1] = '"';
  if (argLen != 0) {
    text[len + 2] = ' ';
    std::memcpy(text + len + 3, arguments, argLen);
  }
  return text;
}

// The exit code of the ended process behind `handle`, or `fallback` when
// there is none to read.
int exitCodeOf(uintptr_t handle, int fallback) {
  DWORD code = 0;
  if (handle == 0 || !GetExitCodeProcess(reinterpret_cast<HANDLE>(handle), &code)) return fallback;
  return static_cast<int>(code);
}

// Writes the setup program where the shell can start it. Only the handle is
// kept: a short write is not detected, the file as written is started (and
// fails to start, which the caller also does not detect).
bool writeSetupFile(const char* name, const uint8_t* content, int32_t size) {
  ScopedHandle file(CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  DWORD written = 0;
  WriteFile(file.get(), content, static_cast<DWORD>(size), &written, nullptr);
  return true;
}

// Makes the reserved name T a folder of the launcher's own. The setup
// program goes there rather than into the temporary folder itself, where
// any program may have left DLLs that the system would load into it from
// beside it. The name is reserved as a file first, so no other program
// that asks the system for a temporary name can get it; between deleting
// that file and creating the folder someone may take the name, and then
// CreateDirectoryA fails rather than hand over a folder filled by others.
bool makePrivateFolder(const char* name) {
  deleteFileAnsi(name);
  return CreateDirectoryA(name, nullptr) != 0;
}

}  // namespace

int runLauncher(const uint8_t* record, size_t size) {
  crc32BuildTable();
  const char* arguments = ownArguments();
  // Nothing changes for a plain start: whatever fails, the exit code is 0.
  // An unattended caller learns from 3 that the setup program never ran.
  const int notStarted = asksSilent(arguments) ? kExitCannotStart : 0;

  char temp[kPathRoom];
  tempFolder(temp);
  char folder[kPathRoom];
  size_t folderLen = tempFileName(temp, folder);
  // Without a reserved name the setup file would land in whatever folder
  // the launcher was started from; end quietly instead. The same when the
  // folder cannot be made: the name is then not the launcher's to clean up.
  if (folderLen == 0 || !makePrivateFolder(folder)) return notStarted;

  // The setup file is T's own name with ".exe" inside T. The room covers
  // any T; a path too long for the system makes the create fail.
  size_t baseStart = folderLen;
  while (baseStart > 0 && folder[baseStart - 1] != '\\') --baseStart;
  const char* baseName = folder + baseStart;
  size_t baseLen = folderLen - baseStart;
  char setupFile[2 * kPathRoom + sizeof kSetupSuffix];
  std::memcpy(setupFile, folder, folderLen);
  setupFile[folderLen] = '\\';
  std::memcpy(setupFile + folderLen + 1, baseName, baseLen);
  std::memcpy(setupFile + folderLen + 1 + baseLen, kSetupSuffix, sizeof kSetupSuffix);

  int exitCode = notStarted;
  if (const uint8_t* content = unpackRecord(record, size)) {
    bool written = writeSetupFile(setupFile, content, unpackedSize());
    releaseResult();
    char* parameters = written ? setupParameters(arguments) : nullptr;
    if (parameters != nullptr) {
      // No working directory: the setup file's folder, the private folder,
      // becomes it, so the current directory holds nothing planted either.
      exitCode = exitCodeOf(runProgramAnsi(setupFile, parameters, "", kRunWait), notStarted);
      free(parameters);
    }
  }

  // The folder goes only once it is empty; the setup file goes once nothing
  // runs it any more. Both are retried every pass until the folder is gone.
  do {
    deleteFileAnsi(setupFile);
    RemoveDirectoryA(folder);
    delay(kCleanupPollMs);
  } while (probeFileSizeAnsi(folder) != -1);
  return exitCode;
}

}  // namespace onesetup
