// The installed-files list and the created-directories list of one install
// run: the uninstall record's content on success, the rollback's on failure.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace onesetup {

extern std::vector<std::string> gInstalledFiles;  // appended in order
extern std::vector<std::string> gCreatedDirs;     // newest first
// How many entries of each list came from an earlier record (carried over):
// the first gCarriedFiles files and the last gCarriedDirs directories.
extern size_t gCarriedFiles;
extern size_t gCarriedDirs;
// Earlier files that this run replaced or removed, each moved aside under a
// reserved name ("~TQxxxx.TMP") in its own folder, kept until the run ends:
// pairs of texts, the target (where the file was) followed by its copy,
// in the order kept, at most one pair per target. The rollback moves them
// back, a completed run deletes them. A rename keeps the bytes, attributes
// and dates as they were and needs no room on a full disk.
extern std::vector<std::string> gKeptFiles;
// Bytes of the files this run wrote (not the carried ones): the size that
// the Programs-and-Features entry shows.
extern uint64_t gInstalledBytes;

// Empties both lists, the kept files and the carried counts.
void clearInstallLists();

// Creates every missing level of the absolute `path` (with or without a
// trailing backslash) and puts each created level in front of gCreatedDirs.
// Returns 1.
int createPath(const std::string& path);

}  // namespace onesetup
