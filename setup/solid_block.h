// Installing the files of an LZMA package: each solid block is decoded as
// a stream, straight into the files it holds, so the run takes the
// block's dictionary and small buffers, never the block or a whole file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "setup/package.h"

namespace onesetup {

// What installSolid returns when the person chose to stop while a file was
// being written (the run then rolls back without an error box).
extern const char kSolidStopped[];

// The bar's units for the solid content among the first `entries` entries
// (one per 64 KiB): the bar moves by bytes decoded, so a large file never
// holds it still. 0 for a JC package. Cheap when called with a growing
// `entries`.
int solidProgressUnits(const Descriptor& descriptor, size_t entries);

// Installs the solid entry `entry` as `target` (probe as for installFile):
// decodes its block on from where the last solid entry left it (started
// anew when the entry lies behind), skipping what lies between, and writes
// its content as it comes through installFile. The content's CRC-32 is
// checked before the file replaces anything. Returns nullptr or the
// message that ends the run: "Corrupt file!" for a damaged block or a
// content that does not match, "Out of memory!", "Can't read package!",
// or kSolidStopped.
const char* installSolid(Package& package, const Entry& entry, const std::string& target, int32_t probe);

// Frees the decoder after the run.
void endSolidRun();

}  // namespace onesetup
