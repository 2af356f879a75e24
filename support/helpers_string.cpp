// The std::string forms of the path helpers, in a file of their own: a
// program that uses only the buffer forms (the launcher) then links no
// string code from the C++ library.
#include "support/helpers.h"

namespace onesetup {

std::string ownPath() {
  char path[kPathRoom];
  size_t len = ownPath(path);
  return std::string(path, len);
}

std::string tempFolder() {
  char path[kPathRoom];
  size_t len = tempFolder(path);
  return std::string(path, len);
}

std::string tempFileName(const char* dir) {
  char name[kPathRoom];
  size_t len = tempFileName(dir, name);
  return std::string(name, len);
}

}  // namespace onesetup
