#include "setup/engine.h"

#include <windows.h>

#include <cstdlib>

#include "format/packed_record.h"
#include "setup/buffered_file.h"
#include "setup/file_date.h"
#include "setup/install_lists.h"
#include "setup/program_group.h"
#include "setup/progress.h"
#include "setup/registration.h"
#include "setup/rollback.h"
#include "support/helpers.h"
#include "support/run_log.h"

namespace onesetup {

const char* unpackErrorText(int status) {
  switch (status) {
    case 1: return "CRC-Checksum-error";
    case 2: return "Out of Memory";
    case 3: return "Can't open File to read";
    case 5: return "File is not a packfile";
    case 6: return "File not found";
    default: return "Unknow pack error";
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

// The target file of one entry, closed on every path out of a branch.
struct TargetFile {
  BufferedFile file;
  TargetFile() = default;
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;
  ~TargetFile() { fileClose(file); }
};

// The data record of one entry, freed on every path out of a branch.
struct RecordBuffer {
  uint8_t* data = nullptr;
  uint32_t length = 0;
  uint32_t delivered = 0;
  RecordBuffer() = default;
  RecordBuffer(const RecordBuffer&) = delete;
  RecordBuffer& operator=(const RecordBuffer&) = delete;
  ~RecordBuffer() { std::free(data); }
};

// A record that the package cuts short would otherwise be installed with
// whatever the buffer held past the end of the file.
const char* readRecord(Package& package, const Entry& entry, RecordBuffer& record) {
  record.data = readDataRecord(package, entry, record.length, record.delivered);
  if (!record.data) return kNoMemory;
  if (record.delivered < record.length) return kCannotRead;
  return nullptr;
}

// A file that is shorter than its content (full disk) must not pass as
// installed.
const char* writeAll(TargetFile& target, const void* data, uint32_t size) {
  if (size == 0) return nullptr;
  return fileWrite(target.file, data, size) == size ? nullptr : kCannotWrite;
}

// Moves the complete temporary file over the target. An earlier file's
// attributes are cleared only now (a read-only file cannot be replaced) and
// given back when the move fails, so that it stays exactly as it was.
bool replaceTarget(const std::string& temp, const std::string& target, int32_t probe) {
  const DWORD earlier = probe >= 0 ? GetFileAttributesA(target.c_str()) : INVALID_FILE_ATTRIBUTES;
  if (earlier != INVALID_FILE_ATTRIBUTES) SetFileAttributesA(target.c_str(), 0);
  if (MoveFileExA(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  if (earlier != INVALID_FILE_ATTRIBUTES) SetFileAttributesA(target.c_str(), earlier);
  return false;
}

// Writes `size` bytes as the file `target` (whose probe result is `probe`)
// and puts it on the installed-files list. The content goes into a temporary
// file in the target's folder first and replaces the target only once it is
// complete: a write that fails (full disk) leaves an earlier file at the
// target byte for byte as it was, and the temporary file is deleted.
const char* placeFile(const std::string& target, int32_t probe, const void* data, uint32_t size) {
  if (probe == -2) return kCannotCreate;  // a directory cannot become a file
  const std::string temp = tempFileName(target.substr(0, target.rfind('\\') + 1).c_str());
  if (temp.empty()) return kCannotCreate;
  const char* error = nullptr;
  {
    TargetFile out;
    error = fileCreateWrite(out.file, temp.c_str()) ? writeAll(out, data, size) : kCannotCreate;
  }
  if (!error && !replaceTarget(temp, target, probe)) error = kCannotCreate;
  if (error) {
    deleteFile(temp.c_str());
    return error;
  }
  gInstalledFiles.push_back(target);
  gInstalledBytes += size;
  return nullptr;
}

// The content is unpacked before the target is touched, so a damaged record
// leaves an existing file as it was.
const char* installPacked(Package& package, const Entry& entry, const std::string& target,
                          int32_t probe) {
  setStatus("Unpack file:" + filePart(entry.path));
  const uint8_t* content = nullptr;
  {
    RecordBuffer record;
    if (const char* error = readRecord(package, entry, record)) return error;
    content = unpackRecord(record.data, record.length);
  }
  if (!content) return unpackErrorText(unpackerStatus());
  const char* error = placeFile(target, probe, content, static_cast<uint32_t>(unpackedSize()));
  releaseResult();
  return error;
}

// The record is read before the target is touched, so that a package cut
// short leaves an existing file as it was, as a damaged packed record does.
const char* installAsIs(Package& package, const Entry& entry, const std::string& target,
                        int32_t probe) {
  setStatus("Create file:" + filePart(entry.path));
  // An empty file travels as a record of length 0; it is installed empty.
  const bool empty = entry.dataEnd - entry.dataOffset + 1 == 0;
  RecordBuffer record;
  if (!empty) {
    if (const char* error = readRecord(package, entry, record)) return error;
  }
  return placeFile(target, probe, record.data, empty ? 0 : record.length);
}

// Acts on one entry. Returns the error message that ends the run, or nullptr.
const char* installEntry(Package& package, const Entry& entry, const std::string& dir) {
  const std::string target = dir + entry.path;
  const int32_t probe = probeFileSize(target.c_str());

  const bool onlyIfPresent = entry.flags & kFlagOnlyIfPresent;
  const bool onlyIfAbsent = entry.flags & kFlagOnlyIfAbsent;
  // With both flags an entry is never acted on: one of the two always fails.
  if (onlyIfPresent && probe == -1) return nullptr;
  if (onlyIfAbsent && probe != -1) return nullptr;

  const bool remove = entry.flags & kFlagRemove;
  if (entry.flags & kFlagDirectory) {
    if (remove) {
      setStatus("Remove directory:" + entry.path);
      RemoveDirectoryA(target.c_str());
    } else {
      setStatus("Create directory:" + entry.path);
      if (CreateDirectoryA(target.c_str(), nullptr)) gCreatedDirs.insert(gCreatedDirs.begin(), target);
    }
    return nullptr;
  }
  if (remove) {
    setStatus("Remove file:" + filePart(entry.path));
    SetFileAttributesA(target.c_str(), 0);
    DeleteFileA(target.c_str());
    return nullptr;
  }

  const char* error = (entry.flags & kFlagAsIs) ? installAsIs(package, entry, target, probe)
                                                : installPacked(package, entry, target, probe);
  if (error) return error;
  SetFileAttributesA(target.c_str(), entry.attributes);
  setFileDate(target.c_str(), entry.date);
  return nullptr;
}

}  // namespace

bool runInstall(Package& package, const std::string& dir, bool createGroup) {
  const Descriptor& descriptor = package.descriptor;
  enableStopFinish(true, false);
  setProgressRange(static_cast<int>(descriptor.entries.size()));
  setProgress(0);
  setRunMode(RunMode::kInstalling);

  logLine("Directory: " + dir);
  clearInstallLists();
  carryOverEarlierRecord(dir);
  setStatus("Create directory:" + dir);
  createPath(dir);

  bool completed = true;
  const char* error = nullptr;
  int counter = 0;
  for (const Entry& entry : descriptor.entries) {
    ++counter;
    setProgress(counter);
    if (drainEventsForStop()) {
      completed = false;
      break;
    }
    error = installEntry(package, entry, dir);
    if (error) {
      completed = false;
      break;
    }
  }

  if (completed) {
    setRunMode(RunMode::kRollingBack);  // finishing steps take no events
    if (createGroup) createProgramGroup(descriptor.product, dir, descriptor.entries);
    setStatus("Create uninstall");
    registerUninstall(dir, descriptor.product);
    registerProgramDetails(dir, descriptor, package.path);
    setStatus("Done");
  } else {
    if (error) {
      const std::string title = descriptor.product + " error";
      showMessage(progressWindow(), error, title, MB_OK);
    }
    rollback();
    setStatus("Abort");
  }
  logLine(completed ? "Result: installed" : error ? "Result: failed, rolled back" : "Result: stopped, rolled back");
  enableStopFinish(false, true);
  setRunMode(RunMode::kWizard);
  return completed;
}

}  // namespace onesetup
