// The removal engine: what the removal stage does to the file system.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "format/record_scope.h"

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
  // A silent run's way: retryMs is the time for all held files of the pass
  // together, not for each (a program that does not end is waited for once,
  // not once per file it holds), and the wait for a file is logged as
  // "Waiting for " and its path. A directory in the file list is then given
  // up at once: nothing that ends would let it go.
  bool shared = false;
};

// What the removal stage knows beyond the record.
struct RemovalContext {
  // False when the product's uninstall entry names another installation of
  // it, which made the program group again: the paths in a program group
  // are then left to that installation (files logged with "-- " but not
  // counted, directories neither touched nor logged). When true, a program
  // group folder that holds listed files goes at the end if it is empty
  // then, listed or not (it may have stood before this installation), and
  // is logged.
  bool ownsProgramGroup = true;
  // The executable of a confirmation stage that waits for the pass to end
  // (silent), when it could not move out of the way (its temporary folder is
  // on another drive); empty otherwise. It cannot go while that stage runs:
  // it is tried once, logged as removed, and left to the self-deletion
  // batch file, with each listed folder that then holds nothing else.
  std::string waitingExecutable;
  // Silent: arranges that the system deletes `path` (a file, or a folder
  // when it is empty by then) at the next restart; false when this run may
  // not (that needs an administrator's rights). A listed file still held
  // when its retry time is over goes this way, and so does each folder that
  // would have gone but holds nothing else than what waits for the restart
  // (or for the batch file); each is logged "Delete at restart: " and its
  // path in place of its usual line. Only what the pass would delete itself
  // goes this way: never a path out of scope, never a link (deleted at the
  // restart, some systems would take its target). Null: a held file stays
  // (interactive).
  bool (*deleteAtRestart)(const std::string& path) = nullptr;
  // Listed files that stay (the package kept them, and this is no purge):
  // each is left alone and logged "Kept: " and its path, and a listed
  // folder that holds one is removed only when nothing else is left in it,
  // whatever keepNewFiles says, so the file survives.
  std::vector<std::string> kept;
};

struct RemovalResult {
  int stayed = 0;  // files that should have gone and stay
  // For the batch file (see selfDeletionBatch()): the waiting executable
  // when it is still there, then the folders that hold only what is left
  // to the batch file, children first. Empty when nothing waits.
  std::vector<std::string> later;
  // What deleteAtRestart arranged, in the order the system will delete it:
  // files first, then folders, children before parents.
  std::vector<std::string> atRestart;
};

// The log's prefix of a path that goes only at the next restart.
extern const char kAtRestartPrefix[];  // "Delete at restart: "
// The log's prefix of a file that a silent run waits for.
extern const char kWaitingPrefix[];  // "Waiting for "

// Deletes `path` at the next restart (see RemovalContext::deleteAtRestart).
bool deleteAtNextRestart(const std::string& path);

// The log's prefix of a listed file that stays by the package's wish.
extern const char kKeptPrefix[];  // "Kept: "

// Prefix of the log line of a file that could not be removed.
extern const char kNotRemovedPrefix[];  // "-- "
// Log line between the file part and the directory part.
extern const char kLogSeparator[];  // "  "

// The removal pass. A path is in scope when `scope` contains it and no
// folder on the way down from the containing folder is a link (see
// inRemovalScope()); the record may have been edited by anyone who can
// write to the installation, and the pass may run as an administrator.
// 1. every path of `files` in order. In scope: attributes set to normal,
//    deleted; a failure is retried until the retry time is over, unless the
//    path is then missing (which counts as removed). Logged as the path, or
//    as "-- " and the path when it is still there (a directory in the file
//    list always is). Out of scope: left alone, logged as "-- " and the path;
// 2. the separator line;
// 3. every path of `dirs` in order. In scope: when keepNewFiles is 0, or the
//    directory is empty, deleteTree() and log the path whatever the
//    outcome; otherwise nothing is done or logged. Out of scope: a level
//    above the installation directory (which create path may have made) is
//    removed and logged only when it holds nothing at all and is no link,
//    whatever keepNewFiles says; nothing is done or logged for any other.
// `dirs` must list children before parents for keepNewFiles to remove
// parents that held only listed content.
// See RemovalTiming and RemovalContext for what the removal stage adds,
// silent: one wait for every held file, and a delete at the next restart
// for what is still held then.
RemovalResult removalPass(const std::vector<std::string>& files, const std::vector<std::string>& dirs,
                          int32_t keepNewFiles, const RecordScope& scope, RemovalLog& log,
                          const RemovalTiming& timing = {}, const RemovalContext& context = {});

// True when `path` is in scope: inside `scope`, and none of the folders
// between the containing folder and the path is a directory junction or
// symbolic link (through one, a path spelt inside reaches outside).
bool inRemovalScope(const RecordScope& scope, const std::string& path);

// `path` with its short (8.3) names spelt out long, so that the two
// spellings of one folder compare equal; unchanged when the system cannot
// (for a path that does not exist, among others). Names the same object.
std::string longPathOf(const std::string& path);

// `path` as the scope compares it: longPathOf(path) with its letter case
// folded as the file system folds it (every script, not ASCII alone), so
// that two spellings of one name compare equal. Paths are UTF-8, where no
// byte of a character is a backslash: RecordScope gets no lead-byte test.
std::string scopeForm(const std::string& path);

// The removal's scope: the installation directory, the Programs folders and
// the shortcut files on the desktops, each folder in its scope form.
RecordScope removalScope(const std::string& installDir, const std::vector<std::string>& programsFolders,
                         const std::vector<std::string>& desktopFolders = {});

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
