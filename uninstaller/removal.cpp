#include "uninstaller/removal.h"

#include "platform/late_calls.h"
#include "platform/scoped_handle.h"
#include "support/helpers.h"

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

// One directory listing, closed on every path out.
class Listing {
 public:
  explicit Listing(const std::string& pattern) : handle_(FindFirstFileA(pattern.c_str(), &entry_)) {}
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;
  ~Listing() { close(); }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  const WIN32_FIND_DATAA& entry() const { return entry_; }
  bool next() { return FindNextFileA(handle_, &entry_) != 0; }
  void close() {
    if (valid()) FindClose(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  WIN32_FIND_DATAA entry_{};
  HANDLE handle_;
};

bool isDotEntry(const char* name) { return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')); }

// A link is deleted as the kind of entry it is; its target is left alone.
void removeLink(const std::string& path, DWORD attributes) {
  if (attributes & kClearedInTree) SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) RemoveDirectoryA(path.c_str());
  else DeleteFileA(path.c_str());
}

// The final path of `path` as the file system resolves it, in a form that
// canonicalPath() takes; "" when it cannot be opened or told.
std::string resolvedPath(const std::string& path) {
  ScopedHandle file(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  char buffer[1024];
  const DWORD length = file.valid() ? finalPathOf(file.get(), buffer, sizeof buffer) : 0;
  std::string text(buffer, length);
  if (text.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + text.substr(8);
  if (text.rfind("\\\\?\\", 0) == 0) return text.substr(4);
  return text;
}

// True when the file `name` in `folder` is a link that the system does not
// show as a reparse point, as Wine shows a Unix symbolic link to a file: the
// name resolves to another place than the folder's own. Deleting it there
// deletes the link's target, which may be anyone's file. False when it
// cannot be told (nothing there, or a system without final paths).
bool isHiddenLink(const std::string& folder, const char* name) {
  const std::string file = resolvedPath(folder + "\\" + name);
  // "C:" alone would be the drive's current directory.
  const std::string parent = resolvedPath(folder.size() == 2 ? folder + "\\" : folder);
  return !file.empty() && !parent.empty() &&
         !RecordScope::samePath(file, withoutBackslash(parent) + "\\" + name, isAnsiLeadByte);
}

// Deletes one listed file, retrying while something holds it. True when the
// file is gone (deleted now or already missing). A link goes itself, never
// its target; a link that the system does not show as one stays.
bool removeListedFile(const std::string& path, const RemovalTiming& timing) {
  WIN32_FIND_DATAA entry;
  const HANDLE found = FindFirstFileA(path.c_str(), &entry);
  if (found != INVALID_HANDLE_VALUE) {
    FindClose(found);
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      removeLink(path, entry.dwFileAttributes);
      return probeFileSize(path.c_str()) == -1;
    }
    const size_t slash = path.rfind('\\');
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && slash != std::string::npos &&
        isHiddenLink(path.substr(0, slash), entry.cFileName))
      return false;
  }
  const DWORD start = GetTickCount();
  for (;;) {
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (DeleteFileA(path.c_str())) return true;
    if (probeFileSize(path.c_str()) == -1) return true;
    delay(timing.pauseMs);
    // Elapsed time rather than a deadline, so a tick count that wraps during
    // the wait does not end or stretch it.
    if (GetTickCount() - start > timing.retryMs) return false;
  }
}

bool isSameFile(const std::string& a, const std::string& b) {
  return RecordScope::samePath(longPathOf(a), longPathOf(b), isAnsiLeadByte);
}

// True when the directory `path` can be listed and holds nothing but the
// paths of `left` (which are left to the batch file) and, unless
// `dotNamesCount`, entries whose names begin with ".".
bool holdsOnly(const std::string& path, const std::vector<std::string>& left, bool dotNamesCount) {
  const std::string dir = withBackslash(path);
  Listing listing(dir + "*.*");
  if (!listing.valid()) return false;
  do {
    const char* name = listing.entry().cFileName;
    if (isDotEntry(name) || (!dotNamesCount && name[0] == '.')) continue;
    bool isLeft = false;
    for (const std::string& other : left) isLeft = isLeft || isSameFile(dir + name, other);
    if (!isLeft) return false;
  } while (listing.next());
  return true;
}

}  // namespace

bool isAnsiLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != 0; }

std::string longPathOf(const std::string& path) {
  char buffer[MAX_PATH];
  const DWORD length = GetLongPathNameA(path.c_str(), buffer, sizeof buffer);
  if (length == 0 || length >= sizeof buffer) return path;
  return std::string(buffer, length);
}

bool inRemovalScope(const RecordScope& scope, const std::string& path) {
  std::vector<std::string> between;
  if (!scope.contains(longPathOf(path), &between)) return false;
  for (const std::string& folder : between) {
    const DWORD attributes = GetFileAttributesA(folder.c_str());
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
    if (!context.ownsProgramGroup && scope.inProgramGroup(longPathOf(path))) {
      log.line(kNotRemovedPrefix + path);
    } else if (!inRemovalScope(scope, path)) {
      log.line(kNotRemovedPrefix + path);
      ++result.stayed;
    } else if (someoneWaits && isSameFile(path, context.waitingExecutable)) {
      // Retrying would only wait for a stage that waits for this one.
      SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (!DeleteFileA(path.c_str()) && probeFileSize(path.c_str()) != -1) later.push_back(path);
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
    if (!context.ownsProgramGroup && scope.inProgramGroup(longPathOf(path))) continue;
    if (!inRemovalScope(scope, path)) {
      // Outside, only the levels that create path may have made above the
      // installation, and only when really empty: RemoveDirectoryA refuses
      // any other, and nothing in it, not even a name beginning with ".",
      // is ours to delete. A link there is the user's, however empty.
      const DWORD attributes = GetFileAttributesA(path.c_str());
      if (!scope.isAboveInstallDir(longPathOf(path)) || attributes == INVALID_FILE_ATTRIBUTES ||
          (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        continue;
      if (RemoveDirectoryA(path.c_str())) {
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
      const DWORD attributes = GetFileAttributesA(group.c_str());
      if (scope.inProgramGroup(longPathOf(path)) && scope.inProgramGroup(longPathOf(group)) &&
          attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
          RemoveDirectoryA(group.c_str()))
        log.line(group);
    }
  }
  return result;
}

bool directoryIsEmpty(const std::string& path) { return holdsOnly(path, {}, false); }

void deleteTree(const std::string& path) {
  const std::string dir = withBackslash(path);
  const DWORD own = GetFileAttributesA(withoutBackslash(path).c_str());
  if (own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT)) {
    removeLink(withoutBackslash(path), own);
    return;
  }
  {
    Listing listing(dir + "*.*");
    if (!listing.valid()) return;
    do {
      const WIN32_FIND_DATAA& e = listing.entry();
      // "." and ".." come first: ".." carries the parent's attributes, which
      // may well be a link that is not ours to remove.
      if (isDotEntry(e.cFileName)) continue;
      const std::string full = dir + e.cFileName;
      if (e.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        removeLink(full, e.dwFileAttributes);
      } else if (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        deleteTree(full);
      } else if (!isHiddenLink(withoutBackslash(dir), e.cFileName)) {
        if (e.dwFileAttributes & kClearedInTree) SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(full.c_str());
      }
    } while (listing.next());
  }  // the listing must be closed before its directory can go
  RemoveDirectoryA(dir.c_str());
}

}  // namespace onesetup
