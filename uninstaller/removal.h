// The removal engine: what the removal stage does to the file system.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace onesetup {

// Where the removal pass reports each step, one line at a time.
class RemovalLog {
 public:
  virtual void line(const std::string& text) = 0;

 protected:
  ~RemovalLog() = default;
};

// Timing of the file phase. The defaults are the product's: a file is tried
// for 5000 ms from its first attempt, with a 1000 ms pause after each failed
// attempt, so the confirmation stage that is still ending (and holds the
// installed Uninstall.exe) has time to go.
struct RemovalTiming {
  DWORD retryMs = 5000;
  DWORD pauseMs = 1000;
};

// Prefix of the log line of a file that could not be removed.
extern const char kNotRemovedPrefix[];  // "-- "
// Log line between the file part and the directory part.
extern const char kLogSeparator[];  // "  "

// The removal pass:
// 1. every path of `files` in order: attributes set to normal, deleted; a
//    failure is retried until the retry time is over, unless the path is then
//    missing (which counts as removed). Logged as the path, or as "-- " and
//    the path when it is still there (a directory in the file list always is);
// 2. the separator line;
// 3. every path of `dirs` in order: when keepNewFiles is 0, or the directory
//    is empty, deleteTree() and log the path whatever the outcome; otherwise
//    nothing is done or logged.
// `dirs` must list children before parents for keepNewFiles to remove
// parents that held only listed content.
void removalPass(const std::vector<std::string>& files, const std::vector<std::string>& dirs,
                 int32_t keepNewFiles, RemovalLog& log, const RemovalTiming& timing = {});

// True when `path` can be listed and holds no entry whose name does not
// begin with "." (so ".", ".." and ".hidden" do not count). False for a
// missing or unreadable directory.
bool directoryIsEmpty(const std::string& path);

// Removes the directory `path` with everything in it, clearing read-only,
// hidden and system from files first. Failures are ignored: what cannot be
// removed stays. A directory junction or symbolic link, inside the tree or
// `path` itself, is removed as a link and never followed, so a link to a
// folder outside the tree cannot make the walk delete that folder's content.
void deleteTree(const std::string& path);

}  // namespace onesetup
