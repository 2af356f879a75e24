// The headers at the start of a PE image, found the one way every reader
// here finds them: the package reader (for the signature's place) and the
// builder's resource rewriter (for the sections and the resource table).
// The offsets come from the file and may be anything up to 2^32 - 1, so
// they are kept in 64 bits and every read is checked against the size.
#pragma once
#include <cstddef>
#include <cstdint>

namespace onesetup {

// Data directories the readers use.
constexpr uint32_t kResourceDirectory = 2;
constexpr uint32_t kSecurityDirectory = 4;

enum class PeFound {
  kNoMz,  // under 64 bytes, or no "MZ" at the start
  kNoPe,  // e_lfanew leads to no "PE\0\0" followed by a whole file header
  kPe,    // signature and file header are inside the bytes
};

struct PeHeaders {
  PeFound found = PeFound::kNoMz;
  uint64_t signature = 0;     // file offset of "PE\0\0" (e_lfanew)
  uint16_t machine = 0;       // Machine: 0x14C for i386, 0x8664 for x86-64
  uint32_t sectionCount = 0;  // NumberOfSections
  uint64_t optional = 0;      // file offset of the optional header
  uint32_t optionalSize = 0;  // SizeOfOptionalHeader, as the file says
  // 0x10B or 0x20B, or any other value found; 0 when the two bytes of the
  // magic lie past the given bytes.
  uint16_t magic = 0;
};

// Reads the DOS header, the PE signature and the file header out of the
// first `size` bytes of a file, and the optional header's magic when it is
// among them. Never reads past `data + size`. Nothing is checked about the
// optional header but where it starts: each caller decides how much of it
// it needs.
PeHeaders readPeHeaders(const uint8_t* data, size_t size);

// File offset of data directory `index` inside the optional header, or 0
// when the magic is neither 0x10B nor 0x20B. Nothing is read: the caller
// checks it against the bytes it holds.
uint64_t peDataDirectoryOffset(const PeHeaders& headers, uint32_t index);

// Data directory `index` (its RVA, or for the security directory a file
// offset, and its size) when the optional header's magic is known, the
// directory lies inside both the optional header and the `size` bytes, and
// NumberOfRvaAndSizes counts it. False otherwise, with the outputs left alone.
bool peDataDirectory(const PeHeaders& headers, const uint8_t* data, size_t size, uint32_t index, uint32_t& address,
                     uint32_t& length);

}  // namespace onesetup
