// The install run: works through the descriptor's entries into the chosen
// directory, then makes the program group and the uninstall registration
// ("Done"), or reports why it stopped and rolls back ("Abort").
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "setup/package.h"

namespace onesetup {

// Runs one installation into `dir` (absolute, no trailing backslash) on the
// progress page (bindProgressPage(), progress.h), which the caller has just
// shown. Returns when the status line shows "Done"
// or "Abort", with the stop button disabled and the finish button enabled.
//
// Each file is written under a temporary name ("~TQxxxx.TMP") in its target
// folder, gets the entry's date there (and its attributes, when they are
// the archive and not-indexed bits that a new file takes from its creation)
// and is moved over the target only when its content is complete; other
// attributes, and then a read-only file's date, are set after the move. A
// failure deletes the temporary file, so an earlier file at the target stays
// byte for byte and keeps its attributes. An earlier file that the run
// replaces or removes (one it did not write itself) is first moved aside
// under another such name (gKeptFiles, install_lists.h), for the rollback
// to put back; a completed run deletes these. The installed-files list names
// the target, once it is there. The status line and the bar show the
// entries at most every 30 ms (progress.h).
//
// An earlier file that another program holds (the rename aside refused:
// sharing violation, lock violation or access denied) is not given up at
// once. Interactive, a question (title the product) names the file by its
// path inside the installation and, where the system can tell, the programs
// holding it, with Retry (try again) and Cancel (the run ends as for "Can't
// create file!", without that box). Silent, the run tries again once a
// second, up to 30 s for all files together, logging "Waiting for " and the
// file once; a file still held is then written beside the target and set to
// replace it at the next restart (logged "Replace at restart: "), or, where
// the run may not arrange that, ends the run with "Can't create file!"
// (logged "Still in use: " and the file).
//
// An entry that fails ends the run with the error box (title product +
// " error") and the rollback: "Out of memory!" (no buffer for a data
// record), "Can't create file!" (no temporary file in the target's folder,
// or the target cannot be replaced, a directory for one), "Can't read
// package!" (the package gave fewer bytes than the record's length), "Can't
// write file!" (a write that failed or wrote less than asked), or the
// unpacker's status text; for an LZMA package's solid entries also
// "Corrupt file!" (a damaged block, or a file whose CRC-32 does not match;
// setup/solid_block.h). A stop confirmed by the user rolls back without a
// box, also one asked for while a block is being decoded.
// Returns true for "Done". Every status text, the directory, the error
// message and the result also go to the run's log (win/run_log.h); in
// silent mode the error box is not shown and there is no window at all.
bool runInstall(Package& package, const std::string& dir, bool createGroup);

// The content of a file being installed, written into it as a whole or a
// piece at a time.
class FileContent {
 public:
  virtual uint32_t size() const = 0;
  // Writes the content into `file`; returns nullptr, or the message that
  // ends the run.
  virtual const char* writeTo(HANDLE file) = 0;

 protected:
  ~FileContent() = default;
};

// Content that is in memory.
class BufferContent : public FileContent {
 public:
  BufferContent(const void* data, uint32_t size) : data_(data), size_(size) {}
  uint32_t size() const override { return size_; }
  const char* writeTo(HANDLE file) override;

 private:
  const void* data_;
  uint32_t size_;
};

// Installs `content` as the file `target` (whose file-size probe gave
// `probe`) the way runInstall installs every file: under a temporary name
// first, moved over the target only once complete (an earlier file kept
// for the rollback), the entry's attributes and date given, the target put
// on the installed-files list. On an error the temporary file is deleted
// and an earlier file stays as it was.
const char* installFile(const Entry& entry, const std::string& target, int32_t probe, FileContent& content);

// After a completed run: true when some file waits for the next restart
// (each logged "Restart needed: " and its path).
bool restartNeeded();

// The error text for an unpacker status (1 "CRC-Checksum-error", 2 "Out of
// Memory", 3, 5, 6, anything else "Unknow pack error").
const char* unpackErrorText(int status);

}  // namespace onesetup
