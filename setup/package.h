// The package: the launcher's file read as install data. Opened once at
// start-up; the descriptor is parsed then, data records are read on demand.
#pragma once
#include <cstdint>

#include "format/descriptor.h"
#include "setup/buffered_file.h"

namespace onesetup {

struct Package {
  BufferedFile file;
  Descriptor descriptor;
};

enum class LoadResult {
  kOk,
  kCannotOpen,   // end silently
  kOutOfMemory,  // "out of memory" under "error"
  kCorrupt,      // "Corrupt file!" under "error"
};

// Opens `path`, finds the descriptor through the trailer, unpacks and parses
// it. On kOk the file stays open in `out.file`.
LoadResult loadPackage(const char* path, Package& out);

// Reads an entry's data record into a fresh malloc'd buffer of
// dataEnd - dataOffset + 1 bytes. Returns nullptr when the buffer cannot be
// had (also for a range that is empty or inverted); `delivered` tells how
// many bytes the file gave (less than `length` for a truncated package).
uint8_t* readDataRecord(Package& package, const Entry& entry, uint32_t& length, uint32_t& delivered);

}  // namespace onesetup
