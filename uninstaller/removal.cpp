#include "uninstaller/removal.h"

#include "win/late_calls.h"
#include "win/owners.h"
#include "win/files.h"
#include "win/process.h"
#include "win/text.h"

namespace onesetup {

const char kNotRemovedPrefix[] = "-- ";
const char kLogSeparator[] = "  ";
const char kAtRestartPrefix[] = "Delete at restart: ";
const char kWaitingPrefix[] = "Waiting for ";
const char kKeptPrefix[] = "Kept: ";

bool deleteAtNextRestart(const std::string& path) {
  return moveFile(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

namespace {

constexpr DWORD kClearedInTree = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

std::string withBackslash(const std::string& path) {
  if (!path.empty() && path.back() == '\\') return path;
  return path + "\\";
}

std::string withoutBackslash(const std::string& path) {
  if (!path.empty() && path.back() == '\\') return path.substr(0, path.size() - 1);
  return path;
}

bool isDotEntry(const std::string& name) { return name == "." || name == ".."; }

// A link is deleted as the kind of entry it is; its target is left alone.
void removeLink(const std::string& path, DWORD attributes) {
  if (attributes & kClearedInTree) setFileAttributes(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) removeDirectory(path.c_str());
  else deleteFile(path.c_str());
}

// The final path of `path` as the file system resolves it, in a form that
// canonicalPath() takes; "" when it cannot be opened or told.
std::string resolvedPath(const std::string& path) {
  ScopedHandle file(createFile(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  WideText buffer(32768);  // the longest path the system has
  const DWORD length = file.valid() ? finalPathOf(file.get(), buffer.data(), static_cast<DWORD>(buffer.size())) : 0;
  const std::string text = narrow(buffer.c_str(), static_cast<int>(length));
  if (text.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + text.substr(8);
  if (text.rfind("\\\\?\\", 0) == 0) return text.substr(4);
  return text;
}

// True when the file `name` in `folder` is a link that the system does not
// show as a reparse point, as Wine shows a Unix symbolic link to a file: the
// name resolves to another place than the folder's own. Deleting it there
// deletes the link's target, which may be anyone's file. False when it
// cannot be told (nothing there, or a system without final paths).
bool isHiddenLink(const std::string& folder, const std::string& name) {
  const std::string file = resolvedPath(folder + "\\" + name);
  // "C:" alone would be the drive's current directory.
  const std::string parent = resolvedPath(folder.size() == 2 ? folder + "\\" : folder);
  return !file.empty() && !parent.empty() &&
         !RecordScope::samePath(scopeForm(file), scopeForm(withoutBackslash(parent) + "\\" + name), nullptr);
}

enum class Listed {
  kGone,  // deleted now, or already missing
  kHeld,  // a plain file that could not be deleted within its retry time
  kKept,  // stays for good: a link that the system does not show as one, a
          // link that could not go, a directory in the file list
};

// Deletes one listed file, retrying while something holds it. A link goes
// itself, never its target. With a shared retry time, `sharedLeft` is what
// is left of it and shrinks by the time this file was waited for.
Listed removeListedFile(const std::string& path, const RemovalTiming& timing, DWORD& sharedLeft, RemovalLog& log) {
  const DirListing found(path);
  if (found.valid()) {
    const DWORD attributes = found.entry().dwFileAttributes;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      removeLink(path, attributes);
      return probeFileSize(path) == -1 ? Listed::kGone : Listed::kKept;
    }
    const size_t slash = path.rfind('\\');
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) && slash != std::string::npos &&
        isHiddenLink(path.substr(0, slash), found.name()))
      return Listed::kKept;
  }
  const DWORD allowed = timing.shared ? sharedLeft : timing.retryMs;
  const DWORD start = GetTickCount();
  Listed outcome = Listed::kHeld;
  for (bool waitLogged = false;;) {
    setFileAttributes(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    const int32_t size = deleteFile(path.c_str()) ? -1 : probeFileSize(path.c_str());
    if (size == -1 || size == -2) {
      outcome = size == -1 ? Listed::kGone : Listed::kKept;
      if (size == -1 || timing.shared) break;
    }
    if (timing.shared) {
      if (GetTickCount() - start >= allowed) break;
      if (!waitLogged) log.line(kWaitingPrefix + path);
      waitLogged = true;
    }
    delay(timing.pauseMs);
    // Elapsed time rather than a deadline, so a tick count that wraps during
    // the wait does not end or stretch it.
    if (GetTickCount() - start > allowed) break;
  }
  if (timing.shared) {
    const DWORD spent = GetTickCount() - start;
    sharedLeft = spent >= sharedLeft ? 0 : sharedLeft - spent;
  }
  return outcome;
}

bool isSameFile(const std::string& a, const std::string& b) {
  return RecordScope::samePath(scopeForm(a), scopeForm(b), nullptr);
}

// True when the directory `path` can be listed and holds nothing but the
// paths of `left` (which are left to the batch file) and, unless
// `dotNamesCount`, entries whose names begin with ".".
bool holdsOnly(const std::string& path, const std::vector<std::string>& left, bool dotNamesCount) {
  const std::string dir = withBackslash(path);
  DirListing listing(dir + "*.*");
  if (!listing.valid()) return false;
  do {
    const std::string& name = listing.name();
    if (isDotEntry(name) || (!dotNamesCount && name[0] == '.')) continue;
    bool isLeft = false;
    for (const std::string& other : left) isLeft = isLeft || isSameFile(dir + name, other);
    if (!isLeft) return false;
  } while (listing.next());
  return true;
}

}  // namespace

std::string longPathOf(const std::string& path) {
  const std::string longPath = longPathName(path);
  return longPath.empty() ? path : longPath;
}

std::string scopeForm(const std::string& path) { return narrow(nameKey(longPathOf(path))); }

RecordScope removalScope(const std::string& installDir, const std::vector<std::string>& programsFolders,
                         const std::vector<std::string>& desktopFolders) {
  std::vector<std::string> programs, desktops;
  for (const std::string& folder : programsFolders) programs.push_back(scopeForm(folder));
  for (const std::string& folder : desktopFolders) desktops.push_back(scopeForm(folder));
  return RecordScope(scopeForm(installDir), programs, nullptr, desktops);
}

bool inRemovalScope(const RecordScope& scope, const std::string& path) {
  std::vector<std::string> between;
  if (!scope.contains(scopeForm(path), &between)) return false;
  for (const std::string& folder : between) {
    const DWORD attributes = fileAttributes(folder.c_str());
    // A missing folder leads nowhere: what lies below it cannot be deleted.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  }
  return true;
}

RemovalResult removalPass(const std::vector<std::string>& files, const std::vector<std::string>& dirs,
                          int32_t keepNewFiles, const RecordScope& scope, RemovalLog& log, const RemovalTiming& timing,
                          const RemovalContext& context) {
  RemovalResult result;
  std::vector<std::string>& later = result.later;
  std::vector<std::string>& atRestart = result.atRestart;
  // Both kinds of what is still there but on its way: a folder that holds
  // nothing else goes the same way.
  std::vector<std::string> waiting;
  const auto waitsToo = [&](std::vector<std::string>& list, const std::string& path) {
    list.push_back(path);
    waiting.push_back(path);
  };
  // For a folder that stays only for what waits: the batch file takes it
  // when only its leftovers are in it, the restart otherwise. False (and
  // nothing logged) when it holds anything else or cannot be arranged.
  const auto leaveToWhatWaits = [&](const std::string& path) {
    for (const std::string& other : waiting)
      if (isSameFile(path, other)) return true;  // a program group met once per shortcut
    if (waiting.empty() || !holdsOnly(path, waiting, true)) return false;
    // The batch file takes the waiting executable first (see RemovalResult),
    // so a folder goes there only behind it.
    if (!later.empty() && holdsOnly(path, later, true)) {
      waitsToo(later, path);
      log.line(path);
      return true;
    }
    if (!context.deleteAtRestart || !context.deleteAtRestart(path)) return false;
    waitsToo(atRestart, path);
    log.line(kAtRestartPrefix + path);
    return true;
  };
  const auto isKept = [&](const std::string& path) {
    for (const std::string& file : context.kept)
      if (isSameFile(path, file)) return true;
    return false;
  };
  // A folder with a kept file below it is never deleted as a tree.
  const auto holdsKept = [&](const std::string& folder) {
    const RecordScope below(scopeForm(folder), {}, nullptr);
    for (const std::string& file : context.kept)
      if (below.contains(scopeForm(file))) return true;
    return false;
  };
  const bool someoneWaits = !context.waitingExecutable.empty();
  DWORD sharedLeft = timing.retryMs;
  for (const std::string& path : files) {
    if (isKept(path)) {
      log.line(kKeptPrefix + path);
    } else if (!context.ownsProgramGroup && scope.inProgramGroup(scopeForm(path))) {
      log.line(kNotRemovedPrefix + path);
    } else if (!inRemovalScope(scope, path)) {
      log.line(kNotRemovedPrefix + path);
      ++result.stayed;
    } else if (someoneWaits && isSameFile(path, context.waitingExecutable)) {
      // Retrying would only wait for a stage that waits for this one.
      setFileAttributes(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (!deleteFile(path.c_str()) && probeFileSize(path.c_str()) != -1) waitsToo(later, path);
      log.line(path);
    } else {
      const Listed outcome = removeListedFile(path, timing, sharedLeft, log);
      if (outcome == Listed::kGone) {
        log.line(path);
      } else if (outcome == Listed::kHeld && context.deleteAtRestart && context.deleteAtRestart(path)) {
        waitsToo(atRestart, path);
        log.line(kAtRestartPrefix + path);
      } else {
        log.line(kNotRemovedPrefix + path);
        ++result.stayed;
      }
    }
  }
  log.line(kLogSeparator);
  for (const std::string& path : dirs) {
    if (!context.ownsProgramGroup && scope.inProgramGroup(scopeForm(path))) continue;
    if (!inRemovalScope(scope, path)) {
      // Outside, only the levels that create path may have made above the
      // installation, and only when really empty: RemoveDirectoryW refuses
      // any other, and nothing in it, not even a name beginning with ".",
      // is ours to delete. A link there is the user's, however empty.
      const DWORD attributes = fileAttributes(path.c_str());
      if (!scope.isAboveInstallDir(scopeForm(path)) || attributes == INVALID_FILE_ATTRIBUTES ||
          (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        continue;
      if (removeDirectory(path.c_str())) log.line(path);
      else leaveToWhatWaits(path);
    } else if ((keepNewFiles == 0 && !holdsKept(path)) || holdsOnly(path, waiting, false)) {
      deleteTree(path);
      if (probeFileSize(path.c_str()) != -2 || !leaveToWhatWaits(path)) log.line(path);
    }
  }
  // A program group that already stood when this installation was made is
  // not in its record, yet it is this installation's once the entry points
  // here (the earlier installation elsewhere left it when it was removed).
  // Emptied of the listed shortcuts, it goes too.
  if (context.ownsProgramGroup) {
    for (const std::string& path : files) {
      const std::string group = path.substr(0, path.rfind('\\'));
      const DWORD attributes = fileAttributes(group.c_str());
      if (!scope.inProgramGroup(scopeForm(path)) || !scope.inProgramGroup(scopeForm(group)) ||
          attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        continue;
      if (removeDirectory(group.c_str())) log.line(group);
      else leaveToWhatWaits(group);
    }
  }
  return result;
}

bool directoryIsEmpty(const std::string& path) { return holdsOnly(path, {}, false); }

void deleteTree(const std::string& path) {
  const std::string dir = withBackslash(path);
  const DWORD own = fileAttributes(withoutBackslash(path).c_str());
  if (own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT)) {
    removeLink(withoutBackslash(path), own);
    return;
  }
  {
    DirListing listing(dir + "*.*");
    if (!listing.valid()) return;
    do {
      const WIN32_FIND_DATAW& e = listing.entry();
      // "." and ".." come first: ".." carries the parent's attributes, which
      // may well be a link that is not ours to remove.
      if (isDotEntry(listing.name())) continue;
      const std::string full = dir + listing.name();
      if (e.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        removeLink(full, e.dwFileAttributes);
      } else if (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        deleteTree(full);
      } else if (!isHiddenLink(withoutBackslash(dir), listing.name())) {
        if (e.dwFileAttributes & kClearedInTree) setFileAttributes(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        deleteFile(full.c_str());
      }
    } while (listing.next());
  }  // the listing must be closed before its directory can go
  removeDirectory(dir.c_str());
}

}  // namespace onesetup
