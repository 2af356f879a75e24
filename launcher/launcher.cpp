#include "launcher/launcher.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <cstring>

#include "format/crc32.h"
#include "format/packed_record.h"
#include "format/program_locator.h"
#include "win/dll_safety.h"
#include "win/late_calls.h"
#include "win/owners.h"

// No std::string here, and no C runtime at all (see main.cpp). Every path
// is UTF-16: the own path, the temporary folder and the setup file may hold
// any character, which the ANSI calls would turn into "?".

namespace onesetup {

namespace {

constexpr unsigned kCleanupPollMs = 100;
constexpr int kExitCannotStart = 3;
// The longest path the system's wide calls take, terminator included.
constexpr size_t kWideRoom = 32768;

size_t wideLength(const wchar_t* text) {
  const wchar_t* p = text;
  while (*p) ++p;
  return static_cast<size_t>(p - text);
}

// A text on the process heap that grows as it is appended to; an append
// that finds no memory leaves it as it was (a message then only loses its
// details).
struct WideText {
  wchar_t* text = nullptr;
  size_t length = 0;

  WideText() = default;
  WideText(const WideText&) = delete;
  WideText& operator=(const WideText&) = delete;
  ~WideText() { free(text); }

  WideText& append(const wchar_t* part, size_t count) {
    wchar_t* grown = static_cast<wchar_t*>(calloc(length + count + 1, sizeof(wchar_t)));
    if (grown == nullptr) return *this;
    if (text != nullptr) std::memcpy(grown, text, length * sizeof(wchar_t));
    std::memcpy(grown + length, part, count * sizeof(wchar_t));
    free(text);
    text = grown;
    length += count;
    return *this;
  }
  WideText& append(const wchar_t* part) { return append(part, wideLength(part)); }
  const wchar_t* get() const { return text != nullptr ? text : L""; }
};

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The end of the argument at `p`: the first blank outside double quotes.
const wchar_t* argumentEnd(const wchar_t* p) {
  bool quoted = false;
  for (; *p && (quoted || !isBlank(*p)); ++p)
    if (*p == L'"') quoted = !quoted;
  return p;
}

const wchar_t* skipBlanks(const wchar_t* p) {
  while (isBlank(*p)) ++p;
  return p;
}

// The launcher's own arguments: its command line behind its own name
// (quoted or not) and the blanks after it.
const wchar_t* ownArguments() { return skipBlanks(argumentEnd(GetCommandLineW())); }

// True when the arguments hold "/S" (either case, quoted or not) as an
// argument of its own before any "/D=", which takes the rest of the line.
bool asksSilent(const wchar_t* p) {
  while (*p) {
    const wchar_t* start = p;
    p = argumentEnd(p);
    const wchar_t* end = p;
    if (*start == L'"') ++start;
    if (end > start && end[-1] == L'"') --end;
    const size_t len = static_cast<size_t>(end - start);
    if (len >= 3 && start[0] == L'/' && (start[1] | 0x20) == L'd' && start[2] == L'=') return false;
    if (len == 2 && start[0] == L'/' && (start[1] | 0x20) == L's') return true;
    p = skipBlanks(p);
  }
  return false;
}

// The exit code of the ended process behind `handle`, or `fallback` when
// there is none to read.
int exitCodeOf(HANDLE handle, int fallback) {
  DWORD code = 0;
  if (handle == nullptr || !GetExitCodeProcess(handle, &code)) return fallback;
  return static_cast<int>(code);
}

// Starts `program` through the shell with `parameters` in `folder`, shown,
// and waits for it. The shell comes by full path rather than as an import:
// the launcher imports KERNEL32 alone, so that no DLL beside a downloaded
// package can be mapped before its first instruction. Returns the process
// (closed by the caller), or nullptr with the system's error code set.
HANDLE startAndWait(const wchar_t* program, const wchar_t* parameters, const wchar_t* folder) {
  const ShellExecuteExFn shellExecute = shellExecuteEx();
  if (shellExecute == nullptr) return nullptr;
  SHELLEXECUTEINFOW info;
  std::memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  // No error box from the shell: the launcher says itself why nothing
  // started, once, and not at all in a silent run.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = program;
  info.lpParameters = parameters;
  info.lpDirectory = folder;
  info.nShow = SW_SHOWNORMAL;
  if (!shellExecute(&info)) return nullptr;
  if (info.hProcess == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  WaitForSingleObject(info.hProcess, INFINITE);
  return info.hProcess;
}

// Why the setup program did not start, for a person: `what` and `path`,
// then the system's own text for `error` (none for 0).
void explain(const wchar_t* what, const wchar_t* path, DWORD error) {
  WideText text;
  text.append(what);
  if (path != nullptr) text.append(L"\n").append(path);
  wchar_t* system = nullptr;
  if (error != 0 &&
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<wchar_t*>(&system), 0, nullptr) != 0) {
    text.append(L"\n\n").append(system);
    LocalFree(system);
  }
  // USER32 only now, by full path, and only for this one box: an import
  // would be a DLL mapped before the first instruction.
  if (const MessageBoxFn box = messageBox()) box(nullptr, text.get(), L"error", MB_OK);
}

// Makes the reserved name T a folder of the launcher's own. The setup
// program goes there rather than into the temporary folder itself, where
// any program may have left DLLs that the system would load into it from
// beside it. The name is reserved as a file first, so no other program
// that asks the system for a temporary name can get it; between deleting
// that file and creating the folder someone may take the name, and then
// CreateDirectoryW fails rather than hand over a folder filled by others.
bool makePrivateFolder(const wchar_t* name) {
  DeleteFileW(name);
  return CreateDirectoryW(name, nullptr) != 0;
}

// The parts of a run that need cleaning up and the texts they are made of,
// on the heap: every path may take the system's longest.
struct Paths {
  wchar_t* self = static_cast<wchar_t*>(calloc(kWideRoom, sizeof(wchar_t)));
  wchar_t* temp = static_cast<wchar_t*>(calloc(kWideRoom, sizeof(wchar_t)));
  wchar_t folder[MAX_PATH + 1] = {};  // what GetTempFileNameW fills
  WideText setupFile;
  ~Paths() {
    free(self);
    free(temp);
  }
  bool allocated() const { return self != nullptr && temp != nullptr; }
};

// The place of the signed setup program in a signed package (see
// program_locator.h); the builder writes it into the file. Volatile, so
// that the compiler never takes the zeros it is linked with for its value.
const volatile SetupLocator gSignedSetup = {
    {'O', 'n', 'e', 'S', 'e', 't', 'u', 'p', ' ', 's', 'i', 'g', 'n', 'e', 'd', 0x1A}, 0, 0};

// `size` bytes from `offset` on of the file `path`, on the heap (freed by
// the caller), or nullptr when the file does not give them all.
uint8_t* readFileRange(const wchar_t* path, uint32_t offset, uint32_t size) {
  ScopedHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file.valid()) return nullptr;
  LONG high = 0;  // the offset counts unsigned, up to 4 GiB
  if (SetFilePointer(file.get(), static_cast<LONG>(offset), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
      GetLastError() != NO_ERROR)
    return nullptr;
  uint8_t* bytes = static_cast<uint8_t*>(calloc(size, 1));
  DWORD read = 0;
  if (bytes != nullptr && (!ReadFile(file.get(), bytes, size, &read, nullptr) || read != size)) {
    free(bytes);
    return nullptr;
  }
  return bytes;
}

}  // namespace

int runLauncher(const uint8_t* record, size_t size) {
  crc32BuildTable();
  const wchar_t* arguments = ownArguments();
  // A silent caller learns from 3 that the setup program never ran; a
  // person gets one message saying why, and the exit code stays 0.
  const bool silent = asksSilent(arguments);
  const int notStarted = silent ? kExitCannotStart : 0;
  auto fail = [silent, notStarted](const wchar_t* what, const wchar_t* path, DWORD error) {
    if (!silent) explain(what, path, error);
    return notStarted;
  };

  Paths paths;
  if (!paths.allocated()) return fail(L"Not enough memory to start the setup program.", nullptr, 0);
  const DWORD selfLength = GetModuleFileNameW(nullptr, paths.self, kWideRoom);
  if (selfLength == 0 || selfLength >= kWideRoom) {
    return fail(L"Cannot find the path of this file.", nullptr, GetLastError());
  }
  const DWORD tempLength = GetTempPathW(kWideRoom, paths.temp);
  if (tempLength == 0 || tempLength >= kWideRoom) {
    return fail(L"Cannot find the temporary folder.", nullptr, GetLastError());
  }
  // Without a reserved name the setup file would land in whatever folder
  // the launcher was started from; stop instead. The same when the folder
  // cannot be made: the name is then not the launcher's to clean up.
  if (GetTempFileNameW(paths.temp, L"~TQ", 0, paths.folder) == 0) {
    return fail(L"Cannot create a temporary file in this folder:", paths.temp, GetLastError());
  }
  if (!makePrivateFolder(paths.folder)) {
    const DWORD error = GetLastError();
    DeleteFileW(paths.folder);
    return fail(L"Cannot create this temporary folder:", paths.folder, error);
  }

  // The setup file is T's own name with ".exe" inside T.
  const wchar_t* baseName = paths.folder;
  for (const wchar_t* p = paths.folder; *p; ++p)
    if (*p == L'\\') baseName = p + 1;
  paths.setupFile.append(paths.folder).append(L"\\").append(baseName).append(L".exe");
  const wchar_t* setupFile = paths.setupFile.get();

  // A signed package runs the signed copy it carries; one that cannot be
  // read whole is as damaged as a broken embedded record.
  uint8_t* carried = nullptr;
  if (const uint32_t carriedSize = gSignedSetup.size) {
    carried = readFileRange(paths.self, gSignedSetup.offset, carriedSize);
    record = carried;
    size = carried != nullptr ? carriedSize : 0;
  }

  int exitCode = notStarted;
  Unpacker unpacker;
  if (const uint8_t* content = unpacker.unpackRecord(record, size)) {
    ScopedHandle file(CreateFileW(setupFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    const DWORD length = static_cast<DWORD>(unpacker.unpackedSize());
    const bool complete =
        file.valid() && WriteFile(file.get(), content, length, &written, nullptr) && written == length;
    const DWORD writeError = GetLastError();
    file.close();
    unpacker.releaseResult();
    if (!complete) {
      exitCode = fail(L"Cannot write the setup program to this file:", setupFile, writeError);
    } else {
      // The own path in double quotes (the quotes keep a path with blanks
      // one argument), then the launcher's own arguments as they were given.
      WideText parameters;
      parameters.append(L"\"").append(paths.self, selfLength).append(L"\"");
      if (*arguments) parameters.append(L" ").append(arguments);
      // The setup file's own folder is its current directory, so that
      // folder holds nothing planted either.
      HANDLE process = startAndWait(setupFile, parameters.get(), paths.folder);
      if (process == nullptr) {
        exitCode = fail(L"Cannot start the setup program:", setupFile, GetLastError());
      } else {
        exitCode = exitCodeOf(process, notStarted);
        CloseHandle(process);
      }
    }
  } else {
    exitCode = fail(unpacker.status() == kUnpackNoMemory ? L"Not enough memory to unpack the setup program."
                                                         : L"The setup program in this file is damaged.",
                    nullptr, 0);
  }

  free(carried);

  // The folder goes only once it is empty; the setup file goes once nothing
  // runs it any more. Both are retried every pass until the folder is gone.
  do {
    DeleteFileW(setupFile);
    RemoveDirectoryW(paths.folder);
    Sleep(kCleanupPollMs);
  } while (GetFileAttributesW(paths.folder) != INVALID_FILE_ATTRIBUTES);
  return exitCode;
}

}  // namespace onesetup
