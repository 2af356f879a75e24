// The self-deletion batch file. The removal stage runs from a copy in a
// temporary directory; nothing can delete that copy while it runs, so the
// confirmation stage leaves this batch file beside the directory and the
// removal stage starts it as its last act. It loops until the copy can be
// deleted, removes the directory and finally itself.
#pragma once
#include <string>
#include <vector>

namespace onesetup {

// "-del.bat": the batch file is the temporary directory's name (no trailing
// backslash) followed by this.
extern const char kBatchSuffix[];

// The batch file's name for the temporary directory `tempDir` (with or
// without its trailing backslash): "C:\TEMP\~TQ3F.TMP\" gives
// "C:\TEMP\~TQ3F.TMP-del.bat".
std::string batchFileName(const std::string& tempDir);

// The ten lines, each ended by CR LF, for the temporary directory `tempDir`
// (ending with a backslash), the uninstaller's file name `exeName` and the
// record's file name `recordName`. Both removal commands (rmdir and deltree)
// are always written: whichever the command processor does not know fails
// harmlessly.
//
// `later` (optional) lists what the removal could not take while the
// confirmation stage that waits for it still runs: that stage's own
// executable first, then the folders that hold nothing else, children
// first. The loop then also deletes that executable and waits until it is
// gone (the confirmation stage has ended), and each folder is removed after
// the loop with a plain "rmdir", which removes only an empty one.
std::string selfDeletionBatch(const std::string& tempDir, const std::string& exeName, const std::string& recordName,
                              const std::vector<std::string>& later = {});

// Creates (or replaces) batchFileName(tempDir) and writes selfDeletionBatch()
// into it, a path outside ASCII spelt by its short (8.3) form where it has
// one in ASCII (some command interpreters read a batch file in the console's
// code page whatever it is told). False when the file cannot be created or not written in full.
bool writeSelfDeletionBatch(const std::string& tempDir, const std::string& exeName, const std::string& recordName,
                            const std::vector<std::string>& later = {});

}  // namespace onesetup
