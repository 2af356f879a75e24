#include "setup/install_lists.h"

#include <windows.h>

#include "win/files.h"

namespace onesetup {

std::vector<std::string> gInstalledFiles;
std::vector<std::string> gCreatedDirs;
std::vector<std::string> gKeptFiles;
std::vector<std::string> gRestartFiles;
size_t gCarriedFiles = 0;
size_t gCarriedDirs = 0;
uint64_t gInstalledBytes = 0;

void clearInstallLists() {
  gInstalledFiles.clear();
  gCreatedDirs.clear();
  gKeptFiles.clear();
  gRestartFiles.clear();
  gCarriedFiles = 0;
  gCarriedDirs = 0;
  gInstalledBytes = 0;
}

int createPath(const std::string& path) {
  std::string full = path;
  if (full.empty() || full.back() != '\\') full += '\\';

  // Every level up to each backslash, the first character not counted (a
  // leading "\" of a network path is no level of its own).
  for (size_t i = 1; i < full.size(); ++i) {
    if (full[i] != '\\') continue;
    const std::string level = full.substr(0, i);
    if (level.empty() || level.back() == ':' || level == "\\") continue;  // drive, root

    // Anything already there, file or directory, is left alone and never
    // recorded: only what this run made may be removed again.
    if (DirListing(level).valid()) continue;
    // A level that cannot be created is passed over; its deeper levels then
    // fail too, and the missing directory shows when a file is written.
    if (createDirectory(level.c_str())) gCreatedDirs.insert(gCreatedDirs.begin(), level);
  }
  return 1;
}

}  // namespace onesetup
