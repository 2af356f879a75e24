/*
 * Creates the product's Start menu group with a shortcut for each entry flagged for it plus one to
 * the uninstaller, then desktop shortcuts for entries flagged for the desktop. Every shortcut file
 * is appended to gInstalledFiles as it is made.
 */
#include "setup/program_group.h"

#include "win/shell.h"
#include "setup/install_lists.h"
#include "setup/install_scope.h"
#include "setup/progress.h"

namespace onesetup {

std::string shortcutName(const std::string& entryPath) {
  size_t slash = entryPath.rfind('\\');
  // With no backslash the whole path is the file part.
  std::string name = slash == std::string::npos ? entryPath : entryPath.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return name;
  // Only the last dot goes with the extension: "a..txt" keeps "a.".
  name.erase(dot);
  return name;
}

void createProgramGroup(const std::string& product, const std::string& groupName, const std::string& dir,
                        const std::vector<Entry>& entries) {
  setStatus("Create program group");
  // All users' Start menu for a machine installation, whoever runs it.
  const std::string group = specialFolder(programsFolderKind()) + (groupName.empty() ? product : groupName);
  createPath(group);

  // entry.path starts with a backslash, since dir has none at its end.
  auto link = [&](const Entry& entry, const std::string& folder, const std::string& name) {
    const std::string target = dir + entry.path;
    const std::string file = folder + (name.empty() ? shortcutName(entry.path) : name) + ".lnk";
    // Keeps the trailing backslash: "C:\App\bin\Game.exe" gives "C:\App\bin\".
    const std::string workDir = target.substr(0, target.rfind('\\') + 1);
    createShortcut(target.c_str(), file.c_str(), "", "", workDir.c_str(), 1, 0, target.c_str(), 0);
    // Recorded whatever createShortcut returned.
    gInstalledFiles.push_back(file);
  };
  for (const Entry& entry : entries)
    if (entry.flags & kFlagShortcut) link(entry, group + "\\", entry.shortcutName);

  const std::string uninstaller = dir + "\\uninstall.exe";
  const std::string uninstallLink = group + "\\Uninstall " + product + ".lnk";
  createShortcut(uninstaller.c_str(), uninstallLink.c_str(), "", "", dir.c_str(), 1, 0, uninstaller.c_str(), 0);
  gInstalledFiles.push_back(uninstallLink);

  // The desktop itself is never the installation's: only its links are recorded.
  const std::string desktop = specialFolder(desktopFolderKind());
  // Without a desktop folder, only desktop shortcuts are skipped; the group's stay recorded.
  if (desktop.empty()) return;
  for (const Entry& entry : entries)
    if (entry.flags & kFlagDesktopShortcut) link(entry, desktop, entry.desktopName);
}

}  // namespace onesetup
