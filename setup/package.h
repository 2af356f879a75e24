// The package: the launcher's file read as install data. Opened once at
// start-up; the descriptor is parsed then, data records are read on demand.
#pragma once
#include <cstdint>
#include <string>

#include "format/descriptor.h"
#include "format/packed_record.h"
#include "setup/buffered_file.h"

namespace onesetup {

// The setup program's one unpacker: the descriptor, every packed file and
// the uninstaller that the program carries go through it, one content at a
// time.
extern Unpacker gUnpacker;

struct Package {
  std::string path;  // the package file, as given
  BufferedFile file;
  Descriptor descriptor;  // without the program entries, which install nothing
  // A signed package's own signed uninstaller (kFlagUninstallerProgram),
  // written as Uninstall.exe in place of the embedded copy.
  bool hasUninstaller = false;
  Entry uninstaller;
};

enum class LoadResult {
  kOk,
  kCannotOpen,   // end silently
  kOutOfMemory,  // "out of memory" under "error"
  kCorrupt,      // "Corrupt file!" under "error"
};

// Opens `path` (shared for reading), finds the descriptor through the
// trailer, unpacks and parses it. On kOk the file stays open in `out.file`
// and `out.descriptor` is filled; on any other result the file is closed.
//   kCannotOpen   the file cannot be opened;
//   kOutOfMemory  trailer 0 or with its top bit set (a setup program started
//                 without a package, whose file ends in zero bytes), or no
//                 memory for the descriptor record;
//   kCorrupt      the record does not unpack (trailer pointing before the
//                 start, bad magic, CRC mismatch, no memory to unpack), or
//                 the descriptor reader rejects it (DescriptorError).
LoadResult loadPackage(const char* path, Package& out);

// Reads an entry's data record into a fresh malloc'd buffer (free() it) of
// `length` = dataEnd - dataOffset + 1 bytes, positioned from the start of
// the file. Returns nullptr when the buffer cannot be had, and for a range
// that is empty or inverted (then `length` is 0). `delivered` tells how many
// bytes the file gave: less than `length` for a package cut short or an
// offset beyond 2^31 - 1 (the rest of the buffer is zero).
uint8_t* readDataRecord(Package& package, const Entry& entry, uint32_t& length, uint32_t& delivered);

}  // namespace onesetup
