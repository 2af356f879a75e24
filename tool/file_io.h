// Reading inputs and writing outputs of the onesetup command. Both refuse
// what they cannot handle with a CliError naming the file, and neither
// follows a symbolic link planted where it writes.
#pragma once
#include <cstdint>
#include <ctime>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tool/interrupt_cleanup.h"
#include "package/package_reader.h"

namespace onesetup {

// The whole content of the file at `path`. A missing file, a folder, a
// file larger than `limit` (judged from its size, before anything is read)
// or a read error throw CliError(code) whose text starts with `what` and
// the path.
std::vector<uint8_t> readWholeFile(const std::string& path, int code, const std::string& what,
                                   uint64_t limit = std::numeric_limits<uint64_t>::max());

// readWholeFile for an input that must be a regular file, whose size is
// known before a byte is read: a pipe or a device (which may never end)
// throws CliError(code) "WHAT PATH is not a regular file".
std::vector<uint8_t> readRegularFile(const std::string& path, int code, const std::string& what,
                                     uint64_t limit = std::numeric_limits<uint64_t>::max());

// A regular file read by position, so that a large file need not be held
// in memory: opened with the checks and errors of readRegularFile. A read
// that fails later, for instance because the file was cut short meanwhile,
// throws CliError(code) "cannot read WHAT PATH".
class FileReader : public PositionedFile {
 public:
  FileReader(const std::string& path, int code, const std::string& what);
  ~FileReader() override;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  uint64_t size() const override { return size_; }
  void read(uint64_t offset, size_t length, uint8_t* out) const override;

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
  int code_;
  std::string error_;  // "cannot read WHAT PATH"
};

// Refuses the file at `path` as readWholeFile would, from its type and size
// and by opening it, without reading it. Returns its size.
uint64_t checkInputFile(const std::string& path, int code, const std::string& what,
                        uint64_t limit = std::numeric_limits<uint64_t>::max());

// An input of the build, for checkOutputPath: what it is ("launcher
// image", "source file", ...) and its path.
struct NamedInput {
  std::string what;
  std::string path;
};

// Refuses, with CliError(kExitUsage), an output path that a build must not
// write: one that exists and is not a regular file (a device node or FIFO
// would be replaced by the package), one that is the same file as an input
// (by device and inode, links resolved: the input would be lost), and one
// that lies inside `sourceFolder` (links in its folder resolved: the next
// build would pack it). Reads nothing and writes nothing.
void checkOutputPath(const std::string& output, const std::vector<NamedInput>& inputs, const std::string& sourceFolder);

// Makes the folder that `output` is to be written into, with any missing
// folders above it, so that `-o out/cli/x.exe` works on a fresh checkout.
// Throws CliError(kExitOutput) naming the folder when one cannot be made (a
// file of that name, no rights).
void makeOutputFolder(const std::string& output);

// A file written front to back as `path`, replacing whatever has that name
// (a file, or a symbolic link, which is replaced and not followed). The
// bytes go first into a fresh file in the same folder, created exclusively
// under a random name, which commit() renames; so a failed write leaves
// nothing behind (the destructor removes the temporary file unless it was
// committed) and a link planted under a temporary name cannot lead the write
// elsewhere. Every error throws CliError(kExitOutput) naming `path`.
class OutputFile {
 public:
  explicit OutputFile(const std::string& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Appends `size` bytes.
  void write(const uint8_t* data, size_t size);
  // Moves the bytes from offset `at` to the end `count` bytes further,
  // zero bytes filling the gap, a piece at a time.
  void insertZeros(uint64_t at, size_t count);
  // Puts `size` bytes over bytes written before, from `at` on.
  void rewrite(uint64_t at, const uint8_t* data, size_t size);
  // Drops everything from `at` on.
  void cutBack(uint64_t at);
  uint64_t size() const { return size_; }
  // Gives the file the usual permissions and `modified`, when given, as its
  // modification time, and renames it to `path`.
  void commit(const time_t* modified = nullptr);

 private:
  [[noreturn]] void fail();

  std::string path_;
  std::string temp_;
  std::unique_ptr<InterruptCleanup> interrupted_;  // removes temp_ when the build is interrupted
  int fd_ = -1;
  uint64_t size_ = 0;
};

// Writes `size` bytes at `data` as the file `path` through an OutputFile;
// `modified`, when given, becomes the file's modification time.
void writeFileReplacing(const std::string& path, const uint8_t* data, size_t size, const time_t* modified = nullptr);

}  // namespace onesetup
