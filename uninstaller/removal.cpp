#include "uninstaller/removal.h"

#include "win/late_calls.h"
#include "win/owners.h"
#include "win/files.h"
#include "win/process.h"
#include "win/text.h"

namespace onesetup {

const char kNotRemovedPrefix[] = "-- ";
const char kLogSeparator[] = "  ";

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

// Deletes one listed file, retrying while something holds it. True when the
// file is gone (deleted now or already missing). A link goes itself, never
// its target; a link that the system does not show as one stays.
bool removeListedFile(const std::string& path, const RemovalTiming& timing) {
  const DirListing found(path);
  if (found.valid()) {
    const DWORD attributes = found.entry().dwFileAttributes;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      removeLink(path, attributes);
      return probeFileSize(path) == -1;
    }
    const size_t slash = path.rfind('\\');
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) && slash != std::string::npos &&
        isHiddenLink(path.substr(0, slash), found.name()))
      return false;
  }
  const DWORD start = GetTickCount();
  for (;;) {
    setFileAttributes(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (deleteFile(path.c_str())) return true;
    if (probeFileSize(path.c_str()) == -1) return true;
    delay(timing.pauseMs);
    // Elapsed time rather than a deadline, so a tick count that wraps during
    // the wait does not end or stretch it.
    if (GetTickCount() - start > timing.retryMs) return false;
  }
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

RecordScope removalScope(const std::string& installDir, const std::vector<std::string>& programsFolders) {
  std::vector<std::string> programs;
  for (const std::string& folder : programsFolders) programs.push_back(scopeForm(folder));
  return RecordScope(scopeForm(installDir), programs, nullptr);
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
  const bool someoneWaits = !context.waitingExecutable.empty();
  for (const std::string& path : files) {
    if (!context.ownsProgramGroup && scope.inProgramGroup(scopeForm(path))) {
      log.line(kNotRemovedPrefix + path);
    } else if (!inRemovalScope(scope, path)) {
      log.line(kNotRemovedPrefix + path);
      ++result.stayed;
    } else if (someoneWaits && isSameFile(path, context.waitingExecutable)) {
      // Retrying would only wait for a stage that waits for this one.
      setFileAttributes(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (!deleteFile(path.c_str()) && probeFileSize(path.c_str()) != -1) later.push_back(path);
      log.line(path);
    } else if (removeListedFile(path, timing)) {
      log.line(path);
    } else {
      log.line(kNotRemovedPrefix + path);
      ++result.stayed;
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
      if (removeDirectory(path.c_str())) {
        log.line(path);
      } else if (!later.empty() && holdsOnly(path, later, true)) {
        later.push_back(path);
        log.line(path);
      }
    } else if (keepNewFiles == 0 || holdsOnly(path, later, false)) {
      deleteTree(path);
      log.line(path);
      if (!later.empty() && probeFileSize(path.c_str()) == -2 && holdsOnly(path, later, true)) later.push_back(path);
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
      if (scope.inProgramGroup(scopeForm(path)) && scope.inProgramGroup(scopeForm(group)) &&
          attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
          removeDirectory(group.c_str()))
        log.line(group);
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
