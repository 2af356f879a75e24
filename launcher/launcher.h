// The launcher: brings the embedded setup program to life and cleans up
// after it. It shows nothing, passes its own arguments on to the setup
// program and ends with the setup program's exit code.
#pragma once
#include <cstddef>
#include <cstdint>

// The setup program as a packed record, generated at build time.
extern const unsigned char kSetupRecord[];
extern const unsigned kSetupRecordSize;

namespace onesetup {

// The whole run, in this order: CRC table; reserve a temporary name T in the
// temporary folder and make T a new folder of the launcher's own; unpack
// `record` (`size` bytes); write it to T\N.exe, N being T's own name; run
// that with the own path in double quotes followed by the launcher's own
// arguments as given, shown,
// waiting without time-out (its current directory is T); then delete the
// setup file and remove T every 100 ms until T is gone. A damaged record or
// a setup file that cannot be created skips straight to the clean-up. When
// no temporary name can be made, or T cannot be made a folder, it returns
// at once, writing and starting nothing. Returns the setup program's exit
// code; when it could not be started, 0, or 3 when the arguments hold "/S"
// (before any "/D=") so that an unattended caller can tell.
int runLauncher(const uint8_t* record, size_t size);

}  // namespace onesetup
