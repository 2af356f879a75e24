// A fresh, empty directory under the temporary folder for one test, removed
// with everything in it at the end; the file helpers are the shared ones.
#pragma once
#include <windows.h>

#include <string>

#include "tests/win/support/scratch.h"

namespace onesetup::test {

class TempDir {
 public:
  explicit TempDir(const std::string& name) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    path_ = std::string(temp) + "onesetup-" + name + "-" + std::to_string(GetCurrentProcessId());
    removeTree(path_);
    CreateDirectoryA(path_.c_str(), nullptr);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() { removeTree(path_); }

  // The directory, without a trailing backslash.
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

 private:
  std::string path_;
};

inline bool writeBytes(const std::string& path, const void* data, size_t size) {
  return writeFile(path, std::string(static_cast<const char*>(data), size));
}

inline bool writeText(const std::string& path, const std::string& text) { return writeFile(path, text); }

// The file's content; "<missing>" when there is no such file, so that a
// comparison failure says so.
inline std::string readText(const std::string& path) { return exists(path) ? readFile(path) : "<missing>"; }

}  // namespace onesetup::test
