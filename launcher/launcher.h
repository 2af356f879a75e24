// The launcher: brings the embedded setup program to life and cleans up
// after it. It passes its own arguments on to the setup program and ends
// with the setup program's exit code; it shows nothing unless the setup
// program cannot be started, which it then explains in one message box.
#pragma once
#include <cstddef>
#include <cstdint>

// The setup program as a packed record, generated at build time.
extern const unsigned char kSetupRecord[];
extern const unsigned kSetupRecordSize;

namespace onesetup {

// The whole run, in this order: CRC table; reserve a temporary name T in the
// temporary folder and make T a new folder of the launcher's own; unpack
// `record` (`size` bytes), or, in a signed package whose locator the
// builder filled (format/program_locator.h), the signed setup program's
// record read from the own file; write it to T\N.exe, N being T's own name; run
// that with the own path in double quotes followed by the launcher's own
// arguments as given, shown,
// waiting without time-out (its current directory is T); then delete the
// setup file and remove T every 100 ms until T is gone. A damaged record or
// a setup file that cannot be created skips straight to the clean-up. When
// no temporary name can be made, or T cannot be made a folder, it returns
// at once, writing and starting nothing. Returns the setup program's exit
// code. When it could not be started (no temporary name or folder, a
// damaged record, a setup file that cannot be written, a start that fails)
// it returns 3 when the arguments hold "/S" (before any "/D="), so that an
// unattended caller can tell; otherwise it shows one message box, titled
// "error", that says why and names the path concerned, and returns 0.
// Every path is UTF-16, so none loses a character on the way to the setup
// program.
int runLauncher(const uint8_t* record, size_t size);

}  // namespace onesetup
