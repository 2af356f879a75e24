#include "setup/registration.h"

#include <cstdlib>
#include <memory>

#include "format/packed_record.h"
#include "format/uninstall_record.h"
#include "setup/buffered_file.h"
#include "setup/install_lists.h"
#include "setup/registry.h"

// The uninstaller program as a packed record, generated at build time.
extern const unsigned char kUninstallerRecord[];
extern const unsigned kUninstallerRecordSize;

namespace onesetup {

namespace {

// A buffered file closed on every path out.
class ScopedFile {
 public:
  ScopedFile() = default;
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;
  ~ScopedFile() { fileClose(file_); }
  BufferedFile& get() { return file_; }

 private:
  BufferedFile file_;
};

struct FreeDeleter {
  void operator()(uint8_t* p) const { free(p); }
};

// Writes `size` bytes as the whole new content of `path`. A file that could
// not be written completely (disk full) is deleted again: a cut-short
// uninstaller or record must never pass for a good one. Returns true when
// the file is complete.
bool writeWholeFile(const std::string& path, const void* data, uint32_t size) {
  bool complete;
  {
    ScopedFile out;
    if (!fileCreateWrite(out.get(), path.c_str())) return false;
    complete = fileWrite(out.get(), data, size) == size;
  }
  if (!complete) DeleteFileA(path.c_str());
  return complete;
}

}  // namespace

void carryOverEarlierRecord(const std::string& dir) {
  ScopedFile in;
  if (!fileOpenRead(in.get(), (dir + "\\uninstall.inf").c_str())) return;

  // The record is small; reading it whole lets the format's reader apply the
  // read-line rules to the bytes.
  const uint32_t size = fileLength(in.get());
  if (size == INVALID_FILE_SIZE) return;
  std::unique_ptr<uint8_t, FreeDeleter> data(static_cast<uint8_t*>(malloc(size ? size : 1)));
  if (!data) return;
  const uint32_t delivered = fileRead(in.get(), data.get(), size);

  const size_t filesBefore = gInstalledFiles.size();
  const size_t dirsBefore = gCreatedDirs.size();
  if (!carryOverRecord(data.get(), delivered, gInstalledFiles, gCreatedDirs)) return;
  gCarriedFiles += gInstalledFiles.size() - filesBefore;
  gCarriedDirs += gCreatedDirs.size() - dirsBefore;
}

void registerUninstall(const std::string& dir, const std::string& product) {
  const std::string uninstaller = dir + "\\Uninstall.exe";
  const std::string record = dir + "\\Uninstall.inf";

  if (const uint8_t* program = unpackRecord(kUninstallerRecord, kUninstallerRecordSize)) {
    writeWholeFile(uninstaller, program, static_cast<uint32_t>(unpackedSize()));
    releaseResult();
  }

  // Listed whether or not they could be written: the record always names
  // the uninstaller and itself.
  gInstalledFiles.push_back(uninstaller);
  gInstalledFiles.push_back(record);

  const std::string bytes = writeUninstallRecord(product, gInstalledFiles, gCreatedDirs);
  writeWholeFile(record, bytes.data(), static_cast<uint32_t>(bytes.size()));

  const std::string key = uninstallKey(product);
  regWrite(HKEY_LOCAL_MACHINE, key.c_str(), "DisplayName", product.c_str());
  const std::string command = "\"" + dir + "\\uninstall.EXE\"";
  regWrite(HKEY_LOCAL_MACHINE, key.c_str(), "UninstallString", command.c_str());
  regWrite(HKEY_LOCAL_MACHINE, key.c_str(), "QuietUninstallString", (command + " /S").c_str());
}

}  // namespace onesetup
