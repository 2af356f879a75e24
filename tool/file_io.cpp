#include "tool/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#include <sys/utime.h>
#else
#include <sys/time.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tool/cli_error.h"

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

// The size of a regular file at `path`, refused when over `limit`; 0 for a
// pipe or device, which has no size to judge beforehand.
uint64_t sizeWithinLimit(const std::string& path, int code, const std::string& what, uint64_t limit) {
  uint64_t size = 0;
  if (checkReadable(path, code, what, size) == fs::file_type::regular && size > limit)
    throw CliError(code, what + " " + path + " is too large (" + std::to_string(size) + " bytes, at most " +
                             std::to_string(limit) + ")");
  return size;
}

FILE* openToRead(const std::string& path, int code, const std::string& what) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw CliError(code, "cannot read " + what + " " + path + ": " + std::strerror(errno));
  return f;
}

bool seekTo(int fd, uint64_t offset) {
#ifdef _WIN32
  return _lseeki64(fd, int64_t(offset), SEEK_SET) == int64_t(offset);
#else
  return ::lseek(fd, off_t(offset), SEEK_SET) == off_t(offset);
#endif
}

// Reads exactly `size` bytes at `offset`, or reports false (an error, or a
// file cut short).
bool readFullyAt(int fd, uint64_t offset, uint8_t* data, size_t size) {
  if (!seekTo(fd, offset)) return false;
  while (size > 0) {
    const unsigned chunk = unsigned(size < (1u << 30) ? size : (1u << 30));
    const auto n = ::read(fd, data, chunk);
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace

std::vector<uint8_t> readWholeFile(const std::string& path, int code, const std::string& what, uint64_t limit) {
  const uint64_t expected = sizeWithinLimit(path, code, what, limit);
  FILE* f = openToRead(path, code, what);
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

uint64_t checkInputFile(const std::string& path, int code, const std::string& what, uint64_t limit) {
  const uint64_t size = sizeWithinLimit(path, code, what, limit);
  std::fclose(openToRead(path, code, what));
  return size;
}

namespace {

// A pipe or a device has no size to judge before reading, and may never
// end (/dev/zero): an input that must be judged first is refused.
void requireRegular(const std::string& path, int code, const std::string& what, uint64_t& size) {
  if (checkReadable(path, code, what, size) != fs::file_type::regular)
    throw CliError(code, what + " " + path + " is not a regular file");
}

}  // namespace

std::vector<uint8_t> readRegularFile(const std::string& path, int code, const std::string& what, uint64_t limit) {
  uint64_t size = 0;
  requireRegular(path, code, what, size);
  return readWholeFile(path, code, what, limit);
}

FileReader::FileReader(const std::string& path, int code, const std::string& what)
    : code_(code), error_("cannot read " + what + " " + path) {
  requireRegular(path, code, what, size_);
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
  // One reader at a time, so a seek and reads serve.
  if (!readFullyAt(fd_, offset, out, length)) throw CliError(code_, error_);
}

namespace {

bool isInside(const fs::path& path, const fs::path& folder) {
  const fs::path rel = path.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

void checkOutputPath(const std::string& output, const std::vector<NamedInput>& inputs,
                     const std::string& sourceFolder) {
  std::error_code ec;
  const fs::file_status status = fs::status(output, ec);  // a link is judged by what it leads to
  const bool exists = fs::exists(status);
  if (exists && status.type() != fs::file_type::regular)
    throw CliError(kExitUsage, "output " + output + " is not a regular file (it must be one, or not exist yet)");
  // Where the name lies once the folders' links are resolved, and where a
  // link there leads: either inside the source folder is read next time.
  const fs::path out = fs::absolute(output).lexically_normal();
  const fs::path source = fs::weakly_canonical(fs::absolute(sourceFolder), ec);
  const fs::path place = fs::weakly_canonical(out.parent_path(), ec) / out.filename();
  if (!source.empty() && (isInside(place, source) || (exists && isInside(fs::canonical(out, ec), source))))
    throw CliError(kExitUsage, "output " + output + " lies inside the source folder " + sourceFolder +
                                   " (the next build would pack it)");
  if (!exists) return;
  for (const NamedInput& input : inputs)
    if (fs::equivalent(output, input.path, ec))
      throw CliError(kExitUsage,
                     "output " + output + " is the " + input.what + " " + input.path + " (it would be overwritten)");
}

void makeOutputFolder(const std::string& output) {
  const fs::path folder = fs::path(output).parent_path();
  if (folder.empty()) return;
  std::error_code ec;
  fs::create_directories(folder, ec);
  // create_directories reports no error for an existing file of that name
  // on every library version, so the folder is looked at as well.
  if (ec || !fs::is_directory(folder))
    throw CliError(kExitOutput, "cannot make the output folder " + folder.string() + ": " +
                                    (ec ? ec.message() : std::string("a file of that name is in the way")));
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
  struct _utimbuf times {
    modified, modified
  };
  return _futime(fd, &times) == 0;
#else
  const struct timespec times[2] = {{modified, 0}, {modified, 0}};
  return futimens(fd, times) == 0;
#endif
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
  const fs::path target(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // mkstemp opens with O_CREAT | O_EXCL, which fails on any existing name,
  // a dangling link included, and picks names nobody could plant in advance.
  std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  fd_ = mkstemp(&temp[0]);
  if (fd_ < 0) throw CliError(kExitOutput, "cannot write " + path + ": " + std::strerror(errno));
  temp_ = temp;
  interrupted_ = std::make_unique<InterruptCleanup>(temp_);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) std::remove(temp_.c_str());
}

void OutputFile::fail() {
  ::close(fd_);
  fd_ = -1;
  std::remove(temp_.c_str());
  temp_.clear();
  throw CliError(kExitOutput, "cannot write " + path_);
}

void OutputFile::write(const uint8_t* data, size_t size) {
  if (!writeFully(fd_, data, size)) fail();
  size_ += size;
}

void OutputFile::rewrite(uint64_t at, const uint8_t* data, size_t size) {
  if (at + size > size_ || !seekTo(fd_, at) || !writeFully(fd_, data, size) || !seekTo(fd_, size_)) fail();
}

void OutputFile::cutBack(uint64_t at) {
  if (at >= size_) return;
#ifdef _WIN32
  const bool ok = _chsize_s(fd_, int64_t(at)) == 0;
#else
  const bool ok = ::ftruncate(fd_, off_t(at)) == 0;
#endif
  size_ = at;
  if (!ok || !seekTo(fd_, size_)) fail();
}

void OutputFile::insertZeros(uint64_t at, size_t count) {
  if (count == 0) return;
  // From the end backwards, so that no piece is overwritten before it moved.
  std::vector<uint8_t> piece(size_t(1) << 20);
  for (uint64_t end = size_; end > at;) {
    const size_t n = size_t(std::min<uint64_t>(piece.size(), end - at));
    end -= n;
    if (!readFullyAt(fd_, end, piece.data(), n) || !seekTo(fd_, end + count) || !writeFully(fd_, piece.data(), n))
      fail();
  }
  std::fill(piece.begin(), piece.end(), 0);
  for (size_t done = 0; done < count;) {
    const size_t n = std::min(piece.size(), count - done);
    if (!seekTo(fd_, at + done) || !writeFully(fd_, piece.data(), n)) fail();
    done += n;
  }
  size_ += count;
  if (!seekTo(fd_, size_)) fail();
}

void OutputFile::commit(const time_t* modified) {
  bool ok = true;
#ifndef _WIN32
  // mkstemp makes the file readable by its owner only; an output file gets
  // the usual permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ok = ::fchmod(fd_, 0666 & ~mask) == 0;
#endif
  if (ok && modified) setModified(fd_, *modified);  // a date that cannot be set loses no data
  ok = (::close(fd_) == 0) && ok;
  fd_ = -1;
  // rename() replaces the entry of the final name itself, so a symbolic
  // link there is replaced rather than written through; on Windows the
  // library's rename replaces an existing file too.
  std::error_code ec;
  if (ok) fs::rename(temp_, fs::path(path_), ec);
  if (!ok || ec) fail();
  temp_.clear();
  interrupted_.reset();
}

void writeFileReplacing(const std::string& path, const uint8_t* data, size_t size, const time_t* modified) {
  OutputFile file(path);
  file.write(data, size);
  file.commit(modified);
}

}  // namespace onesetup
