#include "builder/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#include <sys/utime.h>
#else
#include <sys/time.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "builder/project.h"

namespace fs = std::filesystem;

namespace onesetup {

namespace {

// The checks both readers make before opening: returns the file's type and
// the size of a regular file.
fs::file_type checkReadable(const std::string& path, int code, const std::string& what, uint64_t& size) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) throw CliError(code, what + " " + path + " does not exist");
  if (status.type() == fs::file_type::directory) throw CliError(code, what + " " + path + " is a folder, not a file");
  if (ec) throw CliError(code, "cannot read " + what + " " + path + ": " + ec.message());
  size = 0;
  if (status.type() == fs::file_type::regular) {
    size = fs::file_size(path, ec);
    if (ec) throw CliError(code, "cannot read " + what + " " + path + ": " + ec.message());
  }
  return status.type();
}

}  // namespace

std::vector<uint8_t> readWholeFile(const std::string& path, int code, const std::string& what, uint64_t limit) {
  uint64_t expected = 0;
  if (checkReadable(path, code, what, expected) == fs::file_type::regular && expected > limit)
    throw CliError(code, what + " " + path + " is too large (" + std::to_string(expected) + " bytes, at most " +
                             std::to_string(limit) + ")");
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw CliError(code, "cannot read " + what + " " + path + ": " + std::strerror(errno));
  std::vector<uint8_t> bytes;
  bytes.reserve(size_t(expected));
  // A pipe or device has no size to judge beforehand; its content is
  // checked against the limit as it comes.
  uint8_t chunk[1 << 16];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    if (bytes.size() + n > limit) {
      std::fclose(f);
      throw CliError(code, what + " " + path + " is too large (more than " + std::to_string(limit) + " bytes)");
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) throw CliError(code, "cannot read " + what + " " + path);
  return bytes;
}

FileReader::FileReader(const std::string& path, int code, const std::string& what)
    : code_(code), error_("cannot read " + what + " " + path) {
  if (checkReadable(path, code, what, size_) != fs::file_type::regular || size_ == 0) {
    whole_ = readWholeFile(path, code, what);
    size_ = whole_.size();
    return;
  }
#ifdef _WIN32
  fd_ = ::open(path.c_str(), O_RDONLY | O_BINARY);
#else
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
  if (fd_ < 0) throw CliError(code, error_ + ": " + std::strerror(errno));
}

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

void FileReader::read(uint64_t offset, size_t length, uint8_t* out) const {
  if (fd_ < 0) {
    std::memcpy(out, whole_.data() + offset, length);
    return;
  }
#ifdef _WIN32
  // One reader at a time, so seeking and reading stand in for pread.
  if (_lseeki64(fd_, int64_t(offset), SEEK_SET) < 0) throw CliError(code_, error_);
#endif
  while (length > 0) {
    const unsigned chunk = unsigned(length < (1u << 30) ? length : (1u << 30));
#ifdef _WIN32
    const auto n = ::_read(fd_, out, chunk);
#else
    const auto n = ::pread(fd_, out, chunk, off_t(offset));
#endif
    if (n <= 0) throw CliError(code_, error_);  // an error, or the file was cut short
    out += n;
    offset += uint64_t(n);
    length -= size_t(n);
  }
}

namespace {

// Writes everything or reports false; write() may take less than asked.
bool writeFully(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const unsigned chunk = unsigned(size < (1u << 30) ? size : (1u << 30));
    const auto n = ::write(fd, data, chunk);
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

bool setModified(int fd, time_t modified) {
#ifdef _WIN32
  struct _utimbuf times{modified, modified};
  return _futime(fd, &times) == 0;
#else
  const struct timespec times[2] = {{modified, 0}, {modified, 0}};
  return futimens(fd, times) == 0;
#endif
}

}  // namespace

void writeFileReplacing(const std::string& path, const uint8_t* data, size_t size, const time_t* modified) {
  const fs::path target(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // mkstemp opens with O_CREAT | O_EXCL, which fails on any existing name,
  // a dangling link included, and picks names nobody could plant in advance.
  std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = mkstemp(&temp[0]);
  if (fd < 0) throw CliError(kExitOutput, "cannot write " + path + ": " + std::strerror(errno));
  bool ok = writeFully(fd, data, size);
#ifndef _WIN32
  // mkstemp makes the file readable by its owner only; an output file gets
  // the usual permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ok = ok && ::fchmod(fd, 0666 & ~mask) == 0;
#endif
  if (ok && modified) setModified(fd, *modified);  // a date that cannot be set loses no data
  ok = (::close(fd) == 0) && ok;
  // rename() replaces the entry of the final name itself, so a symbolic
  // link there is replaced rather than written through; on Windows the
  // library's rename replaces an existing file too.
  std::error_code ec;
  if (ok) fs::rename(temp, target, ec);
  if (!ok || ec) {
    std::remove(temp.c_str());
    throw CliError(kExitOutput, "cannot write " + path);
  }
}

}  // namespace onesetup
