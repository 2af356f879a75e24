// Writing files and folders below one folder for `onesetup extract`, so that
// no write follows a symbolic link that appears below it after the entry
// paths were checked: on POSIX systems each folder is opened relative to
// its parent and never through a link (openat with O_NOFOLLOW), and each
// file is written under a fresh name in its opened folder and renamed over
// its own name there, which replaces a link rather than following it.
// Elsewhere the paths are joined and written as they are.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace onesetup {

class TreeWriter {
 public:
  // `root`: an existing folder, opened once here (a link naming it is
  // followed: it is the caller's choice). `shown`: the folder named in
  // error texts in its place (the final name when `root` is a temporary
  // one). Throws CliError(kExitOutput) when it cannot be opened.
  TreeWriter(const std::string& root, const std::string& shown);
  ~TreeWriter();
  TreeWriter(const TreeWriter&) = delete;
  TreeWriter& operator=(const TreeWriter&) = delete;

  // `relative` is a path below the root whose components are separated by
  // '/' and contain no "." or "..": the caller has checked it.
  // Creates the folder and the folders above it, as needed.
  void makeFolder(const std::string& relative);
  // Creates the folders above it and writes the file, replacing one of that
  // name; `modified` becomes its modification time. Throws
  // CliError(kExitOutput) naming the path, also when a component turned
  // out to be a symbolic link.
  void writeFile(const std::string& relative, const uint8_t* data, size_t size, time_t modified);

 private:
  std::string root_;
  std::string shown_;
  int fd_ = -1;
};

}  // namespace onesetup
