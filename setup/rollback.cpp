#include "setup/rollback.h"

#include <windows.h>

#include "win/files.h"

#include "setup/held_files.h"
#include "setup/install_lists.h"
#include "setup/install_scope.h"
#include "setup/progress.h"

namespace onesetup {

namespace {

std::string filePart(const std::string& path) {
  size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void countDown(int& n) {
  if (n == 0) return;
  --n;
  setProgress(n);
}

// A read-only file can be neither deleted nor replaced.
void deleteAnyFile(const std::string& file) {
  setFileAttributes(file.c_str(), FILE_ATTRIBUTE_NORMAL);
  deleteFile(file.c_str());
}

}  // namespace

void rollback() {
  RunMode before = runMode();
  setRunMode(RunMode::kRollingBack);

  // This run's files follow the carried-over ones, and its directories
  // stand in front of theirs.
  const size_t carried = gCarriedFiles < gInstalledFiles.size() ? gCarriedFiles : gInstalledFiles.size();
  const size_t ownDirs =
      gCreatedDirs.size() - (gCarriedDirs < gCreatedDirs.size() ? gCarriedDirs : gCreatedDirs.size());

  int n = progressPosition();
  limitRepaint(true);
  // The files set to replace held ones at the next restart: the renames
  // first, so that no restart takes a file that is about to go.
  withdrawRestartReplacements(gRestartFiles);
  for (size_t i = 1; i < gRestartFiles.size(); i += 2) {
    countDown(n);
    setStatus("Delete file:" + filePart(gRestartFiles[i]));
    deleteAnyFile(gRestartFiles[i]);
    pumpOneEvent();
  }
  for (size_t i = carried; i < gInstalledFiles.size(); ++i) {
    const std::string& file = gInstalledFiles[i];
    countDown(n);
    setStatus("Delete file:" + filePart(file));
    deleteAnyFile(file);
    pumpOneEvent();
  }
  // Latest first: should one target have been kept twice, the copy taken
  // first (the file from before the run) is the one that stays.
  for (size_t i = gKeptFiles.size(); i >= 2; i -= 2) {
    const std::string& target = gKeptFiles[i - 2];
    countDown(n);
    setStatus("Restore file:" + filePart(target));
    deleteAnyFile(target);
    moveFile(gKeptFiles[i - 1].c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
    pumpOneEvent();
  }
  for (size_t i = 0; i < ownDirs; ++i) {
    const std::string& dir = gCreatedDirs[i];
    countDown(n);
    setStatus("Delete directory:" + dir);
    removeDirectory(dir.c_str());
    pumpOneEvent();
  }
  limitRepaint(false);
  setProgress(0);
  setRunMode(before);
}

void dropKeptFiles() {
  for (size_t i = 1; i < gKeptFiles.size(); i += 2) {
    const char* copy = gKeptFiles[i].c_str();
    setFileAttributes(copy, FILE_ATTRIBUTE_NORMAL);
    // The machine's list of work for the restart is no per-user run's to add to.
    if (!deleteFile(copy) && !isPerUser()) moveFile(copy, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  }
}

}  // namespace onesetup
