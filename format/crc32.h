// CRC-32 of ISO 3309 / IEEE 802.3 (reflected polynomial 0xEDB88320), the
// integrity check of every packed record.
#pragma once
#include <cstddef>
#include <cstdint>

namespace onesetup {

// Builds the lookup tables (8 KiB, made at run time rather than stored).
// Each program calls it once at start-up, before the first crc32() or
// unpackRecord(); calling it again is harmless.
void crc32BuildTable();

// CRC-32 of `size` bytes at `data` (initial value all ones, final complement).
// crc32("123456789", 9) == 0xCBF43926. A size of 0 gives 0.
uint32_t crc32(const uint8_t* data, size_t size);

// The CRC-32 of bytes that come in pieces: `crc` is the value of the pieces
// before (0 for none), so crc32Continue(crc32(a, n), b, m) is the CRC-32 of
// a followed by b.
uint32_t crc32Continue(uint32_t crc, const uint8_t* data, size_t size);

}  // namespace onesetup
