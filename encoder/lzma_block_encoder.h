// Packing a solid block: the block record (format/descriptor.h) that
// holds `size` bytes of content, LZMA-coded by the LZMA SDK's encoder
// (lzma-dev) at its strongest settings. Same input, same record, on every
// platform.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace onesetup {

// The dictionary a block of `size` bytes is packed with: its own size,
// between 4 KiB and the 64 MiB that the setup program may spend on it.
uint32_t blockDictionarySize(size_t size);

// How the LZMA coder models the content: literal context bits (lc),
// literal position bits (lp) and position bits (pb), the block's property
// byte; and the longest match the encoder looks for (its "fast bytes",
// 5 to 273), which the decoder does not need to know. The defaults are the
// LZMA SDK's with the longest matches.
struct BlockCoding {
  unsigned lc = 3, lp = 0, pb = 2;
  unsigned fastBytes = 273;
};

// The block record: 5 property bytes (`coding`; the dictionary) and the raw
// LZMA stream, without end mark. Throws std::runtime_error when the encoder
// fails (out of memory).
std::vector<uint8_t> encodeSolidBlock(const uint8_t* data, size_t size, BlockCoding coding = {});

// What encodeSolidBlock takes in memory for a block of `size` bytes
// besides its input and output: the match finder, about 11.5 times the
// dictionary.
uint64_t solidBlockEncoderMemory(size_t size);

}  // namespace onesetup
