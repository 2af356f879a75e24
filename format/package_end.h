// Where the package ends inside its file. A code-signed package file carries
// the signature after the package: the signer appends a certificate table
// at the end of the file (first padding the file with zero bytes to a
// multiple of 8) and records the table's file offset and size in the PE
// optional header's security data directory (entry 4). The package trailer
// is then the last 4 bytes before that table, not the last 4 of the file.
#pragma once
#include <cstddef>
#include <cstdint>

namespace onesetup {

// Bytes of the file's start that packageEnd needs at most: the DOS header,
// the PE signature, the file header and the optional header of any image
// the launcher can be.
constexpr size_t kPackageHeadSize = 1024;

struct PackageEnd {
  uint64_t end = 0;          // offset of the first byte after the package
  bool signed_ = false;      // a certificate table follows the package
  bool brokenTable = false;  // the header names a table that does not end the file
};

// `head`: the first `headLength` bytes of a file of `fileSize` bytes. When
// the file is a PE image whose security directory names a table that ends
// exactly at the end of the file, the package ends where that table begins;
// otherwise (no PE image, no table) at the end of the file. A directory
// that names a table (offset and size both set) that does not end the file
// sets `brokenTable`: the file was cut short or grown after signing, so
// where its package ends is unknown, and a reader must take it as damaged
// rather than read a trailer out of the signature or whatever follows it.
// Pure: reads only the given bytes.
PackageEnd packageEnd(const uint8_t* head, size_t headLength, uint64_t fileSize);

// The zero bytes a signer put before the certificate table, given the last
// `length` bytes before it (`before`, at most kSignerPaddingMax + 4 of them
// are looked at) and a test of whether a trailer ending at a candidate end
// points at a descriptor record: the signer pads only up to a multiple of 8,
// so the candidates are the 0 to 7 zero bytes right before the table. Returns
// how many bytes to take off the end; 0 when no candidate passes the test.
constexpr size_t kSignerPaddingMax = 7;
using TrailerTest = bool (*)(void* context, uint64_t end);
size_t signerPadding(const uint8_t* before, size_t length, uint64_t end, TrailerTest test, void* context);

// Checks the certificate table of `size` bytes as a list of WIN_CERTIFICATE
// entries, each a 32-bit length (the entry's own 8-byte header included), a
// revision and a type, the next one starting at the following multiple of
// 8: every length must be at least 8 and reach no further than the table,
// and the entries must fill the table to its end, so a table grown over
// appended bytes or an entry whose length was changed is found. `read8`
// reads the 8 bytes at an offset inside the table into `out` and returns
// false when it cannot. Returns nullptr when the table is whole, or a short
// English text of the first fault. Reads one 8-byte header per entry.
using TableRead = bool (*)(void* context, uint64_t offset, uint8_t out[8]);
const char* certificateTableFault(uint64_t size, TableRead read8, void* context);

// packageEnd with the padding taken off, for a whole file held in memory.
PackageEnd packageEndInFile(const uint8_t* file, size_t size);

// True when `trailer` could be the trailer of a package whose descriptor
// record starts with `recordStart` (its first 8 bytes): the "pack" magic and
// a packed size that with the record's header makes up the trailer. The
// trailer test of signerPadding is built on it.
bool trailerFitsRecord(uint32_t trailer, const uint8_t* recordStart);

}  // namespace onesetup
