#include "setup/rollback.h"

#include <windows.h>

#include <vector>

#include "format/uninstall_record.h"
#include "setup/install_lists.h"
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

// The files this run may delete. A file that the carried-over record lists
// belonged to the earlier installation before this run touched it; deleting
// it would break that installation, whose record still names it.
std::vector<std::string> filesToDelete() {
  size_t carried = gCarriedFiles < gInstalledFiles.size() ? gCarriedFiles : gInstalledFiles.size();
  std::vector<std::string> result;
  for (size_t i = carried; i < gInstalledFiles.size(); ++i) {
    bool listedBefore = false;
    for (size_t e = 0; e < carried && !listedBefore; ++e)
      listedBefore = sameRecordPath(gInstalledFiles[e], gInstalledFiles[i]);
    if (!listedBefore) result.push_back(gInstalledFiles[i]);
  }
  return result;
}

}  // namespace

void rollback() {
  RunMode before = runMode();
  setRunMode(RunMode::kRollingBack);

  const std::vector<std::string> files = filesToDelete();
  // This run's directories stand in front of the carried-over ones.
  size_t ownDirs = gCreatedDirs.size() - (gCarriedDirs < gCreatedDirs.size() ? gCarriedDirs
                                                                              : gCreatedDirs.size());

  int n = progressPosition();
  limitRepaint(true);
  for (const std::string& file : files) {
    countDown(n);
    setStatus("Delete file:" + filePart(file));
    DeleteFileA(file.c_str());
    pumpOneEvent();
  }
  for (size_t i = 0; i < ownDirs; ++i) {
    const std::string& dir = gCreatedDirs[i];
    countDown(n);
    setStatus("Delete directory:" + dir);
    RemoveDirectoryA(dir.c_str());
    pumpOneEvent();
  }
  limitRepaint(false);
  setProgress(0);
  setRunMode(before);
}

}  // namespace onesetup
