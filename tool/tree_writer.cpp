#include "tool/tree_writer.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "tool/file_io.h"
#include "tool/cli_error.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace onesetup {

#ifdef _WIN32

// Windows has no openat; the paths are joined and checked links were
// refused before (the temporary folder of a new DIR is the builder's own).
TreeWriter::TreeWriter(const std::string& root, const std::string& shown) : root_(root), shown_(shown) {}
TreeWriter::~TreeWriter() = default;

void TreeWriter::makeFolder(const std::string& relative) {
  std::error_code ec;
  const fs::path target = fs::path(root_) / fs::path(relative);
  fs::create_directories(target, ec);
  if (!fs::is_directory(target, ec)) throw CliError(kExitOutput, "cannot create folder " + shown_ + "/" + relative);
}

void TreeWriter::writeFile(const std::string& relative, const uint8_t* data, size_t size, time_t modified) {
  std::error_code ec;
  const fs::path target = fs::path(root_) / fs::path(relative);
  fs::create_directories(target.parent_path(), ec);
  writeFileReplacing(target.string(), data, size, &modified);
}

#else

namespace {

// Closes a descriptor it owns.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

bool writeAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size < (size_t(1) << 30) ? size : (size_t(1) << 30));
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace

TreeWriter::TreeWriter(const std::string& root, const std::string& shown) : root_(root), shown_(shown) {
  fd_ = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) throw CliError(kExitOutput, "cannot open folder " + shown + ": " + std::strerror(errno));
}

TreeWriter::~TreeWriter() {
  if (fd_ >= 0) ::close(fd_);
}

// Opens (creating as needed) the folders of `relative`, one below the
// other and none through a link: all of its components with `withLast`,
// else all but the last (a file's name). Returns the descriptor of the
// deepest, owned by the caller.
static int openFolders(int root, const std::string& shown, const std::string& relative, bool withLast) {
  int fd = ::dup(root);
  if (fd < 0) throw CliError(kExitOutput, "cannot open folder " + shown + ": " + std::strerror(errno));
  Fd current(fd);
  const size_t stop = withLast ? relative.size() : relative.rfind('/') == std::string::npos ? 0 : relative.rfind('/');
  for (size_t begin = 0; begin < stop;) {
    size_t end = relative.find('/', begin);
    if (end == std::string::npos || end > stop) end = stop;
    const std::string name = relative.substr(begin, end - begin);
    const std::string where = shown + "/" + relative.substr(0, end);
    if (::mkdirat(current.fd, name.c_str(), 0777) != 0 && errno != EEXIST)
      throw CliError(kExitOutput, "cannot create folder " + where + ": " + std::strerror(errno));
    const int next = ::openat(current.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      const int error = errno;
      struct stat st;
      if (::fstatat(current.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        throw CliError(kExitOutput, "cannot write below " + where + ": it has become a symbolic link");
      throw CliError(kExitOutput, "cannot create folder " + where + ": " + std::strerror(error));
    }
    ::close(current.fd);
    current.fd = next;
    begin = end + 1;
  }
  fd = current.fd;
  current.fd = -1;
  return fd;
}

void TreeWriter::makeFolder(const std::string& relative) { ::close(openFolders(fd_, shown_, relative, true)); }

void TreeWriter::writeFile(const std::string& relative, const uint8_t* data, size_t size, time_t modified) {
  const Fd folder(openFolders(fd_, shown_, relative, false));
  const size_t slash = relative.rfind('/');
  const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
  const std::string shown = shown_ + "/" + relative;
  // A fresh name, created exclusively, which no link planted beforehand
  // can take; renamed over the final name, which a link there cannot
  // redirect either.
  std::random_device seed;
  std::mt19937 random(seed());
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = "." + name + "." + std::to_string(random());
    fd = ::openat(folder.fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) throw CliError(kExitOutput, "cannot write " + shown + ": " + std::strerror(errno));
  Fd file(fd);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const struct timespec times[2] = {{modified, 0}, {modified, 0}};
  bool ok = writeAll(file.fd, data, size) && ::fchmod(file.fd, 0666 & ~mask) == 0;
  if (ok) ::futimens(file.fd, times);  // a date that cannot be set loses no data
  ok = ::close(file.fd) == 0 && ok;
  file.fd = -1;
  if (!ok || ::renameat(folder.fd, temp.c_str(), folder.fd, name.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(folder.fd, temp.c_str(), 0);
    throw CliError(kExitOutput, "cannot write " + shown + (error ? std::string(": ") + std::strerror(error) : ""));
  }
}

#endif

}  // namespace onesetup
