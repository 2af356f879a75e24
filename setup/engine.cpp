#include "setup/engine.h"

#include <windows.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "format/packed_record.h"
#include "win/owners.h"
#include "setup/buffered_file.h"
#include "setup/file_date.h"
#include "setup/held_files.h"
#include "setup/install_lists.h"
#include "setup/install_scope.h"
#include "setup/program_group.h"
#include "setup/progress.h"
#include "setup/registration.h"
#include "setup/rollback.h"
#include "setup/solid_block.h"
#include "win/files.h"
#include "win/late_calls.h"
#include "win/run_log.h"
#include "win/text.h"

namespace onesetup {

const char* unpackErrorText(int status) {
  switch (status) {
    case 1:
      return "CRC-Checksum-error";
    case 2:
      return "Out of Memory";
    case 3:
      return "Can't open File to read";
    case 5:
      return "File is not a packfile";
    case 6:
      return "File not found";
    default:
      return "Unknow pack error";
  }
}

namespace {

constexpr const char* kNoMemory = "Out of memory!";
constexpr const char* kCannotCreate = "Can't create file!";
constexpr const char* kCannotRead = "Can't read package!";
constexpr const char* kCannotWrite = "Can't write file!";

std::string filePart(const std::string& path) {
  size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The package's bytes at the records being installed. Records lie one after
// the other in the package, so one read of this window serves many small
// files; the window is kept for the whole run. A record larger than the
// window is read into a buffer of its exact length, freed after its file.
constexpr uint32_t kWindowSize = 1u << 20;

struct RecordWindow {
  uint8_t* data = nullptr;  // kWindowSize bytes once needed
  uint32_t start = 0;       // package offset of data[0]
  uint32_t filled = 0;      // bytes of data that the package gave
  RecordWindow() = default;
  RecordWindow(const RecordWindow&) = delete;
  RecordWindow& operator=(const RecordWindow&) = delete;
  ~RecordWindow() { std::free(data); }
};

// The data record of one entry: in the window, or in a buffer of its own.
struct Record {
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  uint8_t* own = nullptr;
  Record() = default;
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  ~Record() { std::free(own); }
};

// A record that the package cuts short would otherwise be installed with
// whatever the buffer held past the end of the file.
const char* readRecord(Package& package, RecordWindow& window, const Entry& entry, Record& record) {
  const uint32_t length = entry.dataEnd - entry.dataOffset + 1;
  const bool fits = entry.dataEnd >= entry.dataOffset && length != 0 && length <= kWindowSize;
  if (fits && !window.data) window.data = static_cast<uint8_t*>(std::malloc(kWindowSize));
  if (!fits || !window.data) {
    uint32_t delivered = 0;
    record.own = readDataRecord(package, entry, record.length, delivered);
    record.bytes = record.own;
    if (!record.own) return kNoMemory;
    return delivered < record.length ? kCannotRead : nullptr;
  }
  record.length = length;
  if (entry.dataOffset < window.start || entry.dataOffset - window.start > window.filled ||
      window.filled - (entry.dataOffset - window.start) < length) {
    window.filled = 0;
    // An offset that a seek cannot reach delivers nothing.
    if (entry.dataOffset > 0x7FFFFFFFu) return kCannotRead;
    fileSeek(package.file, static_cast<int32_t>(entry.dataOffset), kSeekStart);
    window.start = entry.dataOffset;
    window.filled = fileRead(package.file, window.data, kWindowSize);
    if (window.filled < length) return kCannotRead;
  }
  record.bytes = window.data + (entry.dataOffset - window.start);
  return nullptr;
}

// Attributes that a new file takes from its creation exactly as
// SetFileAttributesA would give them: the archive bit (which every new file
// gets) and the not-indexed bit. Any other word is set after the move (a
// read-only file, for one, could not be written to set its date).
bool createdWithAttributes(uint32_t attributes) {
  return (attributes & FILE_ATTRIBUTE_ARCHIVE) &&
         !(attributes & ~(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
}

// A new, empty file "~TQxxxx.TMP" in the folder of `target` (an absolute
// path), chosen and reserved as GetTempFileNameA does, but left open for
// writing and for its rename.
uint32_t gTempNumber = 0;  // the last number tried; seeded from the clock

HANDLE createTempBeside(const std::string& target, DWORD attributes, std::string& name) {
  const std::string folder = target.substr(0, target.rfind('\\') + 1);
  uint32_t& unique = gTempNumber;
  if (unique == 0) unique = GetTickCount();
  for (uint32_t tries = 0; tries < 0xFFFF; ++tries) {
    unique = (unique + 1) & 0xFFFF;
    if (unique == 0) unique = 1;
    char number[5], *p = number + sizeof number;
    *--p = '\0';
    for (uint32_t n = unique; n; n >>= 4) *--p = "0123456789ABCDEF"[n & 15];
    name = folder + "~TQ" + p + ".TMP";
    HANDLE file = createFile(name.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, attributes, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS && error != ERROR_SHARING_VIOLATION) break;
  }
  name.clear();
  return INVALID_HANDLE_VALUE;
}

// Renames the open file `file` to `target` (an absolute "X:\\..." path),
// replacing a file there, as MoveFileExW does but without opening the file
// again: SetFileInformationByHandle, where the system has it (from Vista on).
// False when it cannot, whatever the reason; the caller then moves by name.
struct RenameInfo {  // FILE_RENAME_INFO, its name as long as it needs to be
  DWORD replace;     // ReplaceIfExists
  HANDLE root;
  DWORD length;  // of the name, in bytes
  WCHAR name[1];
};

bool renameOpenFile(HANDLE file, const std::string& target) {
  const auto setInfo = lateCalls().setFileInformationByHandle;
  if (!setInfo || target.size() < 3 || target[1] != ':' || target[2] != '\\') return false;
  constexpr int kFileRenameInfo = 3;
  const WideText name = L"\\??\\" + wide(target);
  const size_t size = offsetof(RenameInfo, name) + (name.size() + 1) * sizeof(WCHAR);
  std::vector<uint64_t> storage((size + 7) / 8, 0);  // aligned for the handle
  RenameInfo* info = reinterpret_cast<RenameInfo*>(storage.data());
  info->replace = TRUE;
  info->length = static_cast<DWORD>(name.size() * sizeof(WCHAR));
  std::memcpy(info->name, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
  return setInfo(file, kFileRenameInfo, info, static_cast<DWORD>(size)) != FALSE;
}

// The targets whose file is this run's own (written, or an earlier file
// kept), as 8-byte hashes of the path compared as the record compares
// paths (letter case as the file system ignores it): a search of the lists themselves would make an upgrade of many
// thousand files quadratic in string comparisons.
std::string gOwned;

// Marks `target` as this run's; true when it already was.
bool claim(const std::string& target) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (wchar_t c : nameKey(target)) hash = (hash ^ static_cast<uint16_t>(c)) * 1099511628211ull;
  for (size_t i = 0; i < gOwned.size(); i += sizeof hash)
    if (std::memcmp(&gOwned[i], &hash, sizeof hash) == 0) return true;
  gOwned.append(reinterpret_cast<const char*>(&hash), sizeof hash);
  return false;
}

// Moves the earlier file at `target` aside under a reserved name in its own
// folder (so the move is a rename on one volume, which keeps its bytes,
// attributes and dates and needs no room), until the run ends. A file that
// this run wrote itself is no earlier file: it is replaced or deleted as
// before, so each target keeps at most one copy. Returns 0, or why the file
// could not be moved (the rename's error; ERROR_CANNOT_MAKE when no name
// could be reserved); the file then stays.
DWORD keepEarlier(const std::string& target) {
  std::string copy;
  HANDLE reserved = createTempBeside(target, FILE_ATTRIBUTE_NORMAL, copy);
  if (reserved == INVALID_HANDLE_VALUE) return ERROR_CANNOT_MAKE;
  CloseHandle(reserved);
  if (!moveFile(target.c_str(), copy.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const DWORD error = GetLastError();
    deleteFile(copy.c_str());
    return error ? error : ERROR_CANNOT_MAKE;
  }
  gKeptFiles.push_back(target);
  gKeptFiles.push_back(copy);
  return 0;
}

// A program that runs from the product holds its files while it is
// upgraded. Interactive, the person is asked to close it (Retry) or to stop
// (Cancel); silent, the run waits for it once a second while its wait lasts
// (kHeldWaitSeconds in all, for all files: a product that does not end
// within that time will not end for the next file either), and then has the
// file replaced at the next restart.
enum class Held { kRetry, kAtRestart, kGiveUp };
constexpr int kHeldWaitSeconds = 30;
int gWaitLeft = 0;            // seconds of the silent run's wait left
const std::string* gProduct;  // the run's product name, for the question
bool gAsked = false;          // the person has seen why the run stops
std::string gWaitingFor;      // the file whose wait is logged

Held whenHeld(const Entry& entry, const std::string& target) {
  const std::string inside = entry.path.substr(1);  // no leading backslash
  if (isSilent()) {
    if (gWaitLeft == 0) return Held::kAtRestart;
    if (gWaitingFor != target) {
      const std::string names = programsHolding(target);
      logLine("Waiting for " + inside + ": it is in use by " + (names.empty() ? "another program" : names));
      gWaitingFor = target;
    }
    --gWaitLeft;
    Sleep(1000);
    return Held::kRetry;
  }
  const std::string names = programsHolding(target);
  limitRepaint(false);  // the entry shows while the question is open
  const int answer =
      showMessage(progressWindow(),
                  "Can't replace " + inside + ": it is in use by " + (names.empty() ? "another program" : names) +
                      ".\n\nClose the program, then choose Retry. Cancel stops the installation.",
                  *gProduct, MB_RETRYCANCEL);
  limitRepaint(true);
  if (answer == IDRETRY) return Held::kRetry;
  gAsked = true;
  return Held::kGiveUp;
}

// Puts the complete temporary file over the target, through its open
// handle or else by name. An earlier file's attributes are cleared only now
// (a read-only file cannot be replaced) and given back when the move fails,
// so that it stays exactly as it was. Closes `file`.
bool replaceTarget(ScopedHandle& file, const std::string& temp, const std::string& target, int32_t probe) {
  const DWORD earlier = probe >= 0 ? fileAttributes(target.c_str()) : INVALID_FILE_ATTRIBUTES;
  if (earlier != INVALID_FILE_ATTRIBUTES) setFileAttributes(target.c_str(), 0);
  bool moved = renameOpenFile(file.get(), target);
  file.close();
  if (!moved) moved = moveFile(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
  if (!moved && earlier != INVALID_FILE_ATTRIBUTES) setFileAttributes(target.c_str(), earlier);
  return moved;
}

// Writes `size` bytes as the file `target` (whose probe result is `probe`)
// with the entry's attributes and date, and puts it on the installed-files
// list. The content goes into a temporary file in the target's folder first
// and replaces the target only once it is complete: a write that fails
// (full disk) leaves an earlier file at the target byte for byte as it was,
// and the temporary file is deleted. The date is set through the open file
// (a read-only file's afterwards, by name).
const char* placeFile(const Entry& entry, const std::string& target, int32_t probe, FileContent& content) {
  if (probe == -2) return kCannotCreate;  // a directory cannot become a file
  const uint32_t size = content.size();
  const bool attributesAtCreation = createdWithAttributes(entry.attributes);
  std::string temp;
  ScopedHandle out(createTempBeside(target, attributesAtCreation ? entry.attributes : FILE_ATTRIBUTE_NORMAL, temp));
  if (!out.valid()) return kCannotCreate;
  // A file that is shorter than its content (full disk) must not pass as
  // installed.
  const char* error = content.writeTo(out.get());
  const bool readOnly = entry.attributes & FILE_ATTRIBUTE_READONLY;
  FILETIME date;
  if (!error && !readOnly && storedDateToFileTime(entry.date, date)) SetFileTime(out.get(), nullptr, nullptr, &date);
  // An earlier file is kept only once the new content is complete: a full
  // disk leaves it where it is.
  const bool ownFile = claim(target);
  bool atRestart = false;
  while (!error && probe >= 0 && !ownFile) {
    const DWORD why = keepEarlier(target);
    if (why == 0) {
      probe = -1;
      break;
    }
    const Held held = isHeldError(why) ? whenHeld(entry, target) : Held::kGiveUp;
    if (held == Held::kRetry) continue;
    if (held == Held::kAtRestart) {
      // The file gets its attributes and date now, as the target would;
      // only once it stays (a read-only one would not be deleted).
      out.close();
      // The list of replacements at the restart is the machine's (HKLM): a
      // per-user run leaves it alone and ends as where the system refuses.
      atRestart = !isPerUser() && replaceAtRestart(temp, target);
      if (atRestart && !attributesAtCreation) setFileAttributes(temp.c_str(), entry.attributes);
      if (atRestart && readOnly) setFileDate(temp.c_str(), entry.date);
      logLine((atRestart ? "Replace at restart: " : "Still in use: ") + entry.path.substr(1));
    }
    if (!atRestart) error = kCannotCreate;
    break;
  }
  if (atRestart) {
    gRestartFiles.push_back(target);
    gRestartFiles.push_back(temp);
    gInstalledBytes += size;
    return nullptr;
  }
  if (!error && !replaceTarget(out, temp, target, probe)) error = kCannotCreate;
  out.close();
  if (error) {
    deleteFile(temp.c_str());
    return error;
  }
  gInstalledFiles.push_back(target);
  gInstalledBytes += size;
  if (!attributesAtCreation) setFileAttributes(target.c_str(), entry.attributes);
  // A read-only file is dated by name after its attributes, as always: a
  // system that refuses to open it for writing leaves it the time of its
  // writing, one that lets it be opened gives it its date.
  if (readOnly) setFileDate(target.c_str(), entry.date);
  return nullptr;
}

// The content is unpacked before the target is touched, so a damaged record
// leaves an existing file as it was.
const char* installPacked(Package& package, RecordWindow& window, const Entry& entry, const std::string& target,
                          int32_t probe) {
  setStatus("Unpack file:" + filePart(entry.path));
  const uint8_t* content = nullptr;
  {
    Record record;
    if (const char* error = readRecord(package, window, entry, record)) return error;
    content = gUnpacker.unpackRecord(record.bytes, record.length);
  }
  if (!content) return unpackErrorText(gUnpacker.status());
  BufferContent bytes(content, static_cast<uint32_t>(gUnpacker.unpackedSize()));
  const char* error = placeFile(entry, target, probe, bytes);
  gUnpacker.releaseResult();
  return error;
}

// The record is read before the target is touched, so that a package cut
// short leaves an existing file as it was, as a damaged packed record does.
const char* installAsIs(Package& package, RecordWindow& window, const Entry& entry, const std::string& target,
                        int32_t probe) {
  setStatus("Create file:" + filePart(entry.path));
  // An empty file travels as a record of length 0; it is installed empty.
  const bool empty = entry.dataEnd - entry.dataOffset + 1 == 0;
  Record record;
  if (!empty) {
    if (const char* error = readRecord(package, window, entry, record)) return error;
  }
  BufferContent bytes(record.bytes, record.length);
  return placeFile(entry, target, probe, bytes);
}

// The file-size probe (-1 nothing there, -2 a directory, otherwise the
// size's low 32 bits) for a path the run builds, asked of the path's
// attributes rather than of a directory search: the same answers, since no
// entry path holds a wildcard, with one system call instead of three.
int32_t probeTarget(const std::string& target) {
  std::string name = target;
  if (name.size() > 1 && name.back() == '\\') name.pop_back();  // one is ignored
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!fileAttributesEx(name.c_str(), data)) return -1;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -2;
  return static_cast<int32_t>(data.nFileSizeLow);
}

// Acts on one entry. Returns the error message that ends the run, or nullptr.
const char* installEntry(Package& package, RecordWindow& window, const Entry& entry, const std::string& dir) {
  const std::string target = dir + entry.path;
  const int32_t probe = probeTarget(target);

  const bool onlyIfPresent = entry.flags & kFlagOnlyIfPresent;
  const bool onlyIfAbsent = entry.flags & kFlagOnlyIfAbsent;
  // With both flags an entry is never acted on: one of the two always fails.
  if (onlyIfPresent && probe == -1) return nullptr;
  if (onlyIfAbsent && probe != -1) return nullptr;

  const bool remove = entry.flags & kFlagRemove;
  if (entry.flags & kFlagDirectory) {
    if (remove) {
      setStatus("Remove directory:" + entry.path);
      removeDirectory(target.c_str());
    } else {
      setStatus("Create directory:" + entry.path);
      if (createDirectory(target.c_str())) gCreatedDirs.insert(gCreatedDirs.begin(), target);
    }
    return nullptr;
  }
  if (remove) {
    setStatus("Remove file:" + filePart(entry.path));
    // An earlier file is kept for the rollback; one that this run wrote goes.
    if (probe >= 0 && (claim(target) || !keepEarlier(target))) {
      setFileAttributes(target.c_str(), 0);
      deleteFile(target.c_str());
    }
    return nullptr;
  }

  if (entry.solid) return installSolid(package, entry, target, probe);
  return (entry.flags & kFlagAsIs) ? installAsIs(package, window, entry, target, probe)
                                   : installPacked(package, window, entry, target, probe);
}

}  // namespace

const char* BufferContent::writeTo(HANDLE file) {
  DWORD written = 0;
  return size_ == 0 || (WriteFile(file, data_, size_, &written, nullptr) && written == size_) ? nullptr : kCannotWrite;
}

const char* installFile(const Entry& entry, const std::string& target, int32_t probe, FileContent& content) {
  return placeFile(entry, target, probe, content);
}

bool restartNeeded() { return !gRestartFiles.empty(); }

bool runInstall(Package& package, const std::string& dir, bool createGroup) {
  const Descriptor& descriptor = package.descriptor;
  enableStopFinish(true, false);
  setProgressRange(static_cast<int>(descriptor.entries.size()) +
                   solidProgressUnits(descriptor, descriptor.entries.size()));
  setProgress(0);
  setRunMode(RunMode::kInstalling);

  logLine("Directory: " + dir);
  clearInstallLists();
  gOwned.clear();
  gWaitLeft = kHeldWaitSeconds;
  gWaitingFor.clear();
  gAsked = false;
  gProduct = &descriptor.product;
  carryOverEarlierRecord(dir);
  setStatus("Create directory:" + dir);
  createPath(dir);

  bool completed = true;
  const char* error = nullptr;
  int counter = 0;
  {
    RecordWindow window;
    limitRepaint(true);
    for (const Entry& entry : descriptor.entries) {
      setProgress(counter + 1 + solidProgressUnits(descriptor, size_t(counter)));
      ++counter;
      if (drainEventsForStop()) {
        completed = false;
        break;
      }
      error = installEntry(package, window, entry, dir);
      if (error) {
        completed = false;
        if (error == kSolidStopped) error = nullptr;  // a stop asked for within a file
        break;
      }
    }
    endSolidRun();
    // The entry that failed, or the last one, is on screen from here on.
    limitRepaint(false);
  }

  if (completed) {
    setRunMode(RunMode::kRollingBack);  // finishing steps take no events
    if (createGroup) createProgramGroup(descriptor.product, descriptor.group, dir, descriptor.entries);
    setStatus("Create uninstall");
    // What waits for the restart is the installation's from now on.
    for (size_t i = 0; i < gRestartFiles.size(); i += 2) gInstalledFiles.push_back(gRestartFiles[i]);
    uint32_t length = 0, delivered = 0;
    uint8_t* program =
        package.hasUninstaller ? readDataRecord(package, package.uninstaller, length, delivered) : nullptr;
    std::vector<std::string> kept;
    for (const Entry& entry : descriptor.entries)
      if ((entry.flags & kFlagKeep) && isFileEntry(entry)) kept.push_back(dir + entry.path);
    registerUninstall(dir, descriptor.product, descriptor.utf8, program, delivered, kept);
    free(program);
    registerProgramDetails(dir, descriptor, package.path);
    dropKeptFiles();
    setStatus("Done");
    for (size_t i = 0; i < gRestartFiles.size(); i += 2) logLine("Restart needed: " + gRestartFiles[i]);
  } else {
    if (error) {
      const std::string title = descriptor.product + " error";
      // Cancel on the in-use question was the person's answer to this error.
      if (gAsked) logLine(title + ": " + error);
      else showMessage(progressWindow(), error, title, MB_OK);
    }
    rollback();
    setStatus("Abort");
  }
  logLine(!completed              ? error ? "Result: failed, rolled back" : "Result: stopped, rolled back"
          : gRestartFiles.empty() ? "Result: installed"
                                  : "Result: installed, restart needed");
  enableStopFinish(false, true);
  setRunMode(RunMode::kWizard);
  return completed;
}

}  // namespace onesetup
