// The first, plain JC decoder: one bit at a time from a 32-bit shift
// register with a sentinel bit, one byte at a time for every copy. Kept as
// the reference that the fast decoder must match on every stream, well formed
// or not (same result, same output bytes).
#pragma once
#include <cstddef>
#include <cstdint>

#include "format/bytes.h"
#include "format/packed_record.h"

namespace onesetup {
namespace reference {

struct BitReader {
  const uint8_t* next;  // next word to load
  const uint8_t* end;   // first byte past the last whole word
  uint32_t reg;         // unused bits, then the sentinel 1
  bool bad;             // ran past the stream

  uint32_t bit() {
    uint32_t out = reg >> 31;
    reg <<= 1;
    if (reg != 0) return out;
    if (next == end) {
      bad = true;  // reg stays 0, so every later call fails too
      return 0;
    }
    uint32_t w = readLe32(next);
    next += 4;
    reg = (w << 1) | 1;
    return w >> 31;
  }

  uint32_t bits(uint32_t n) {
    uint32_t v = 0;
    while (n--) v = (v << 1) | bit();
    return v;
  }

  // Data and continuation bits alternate; the value is at least 2. A value
  // that does not fit 32 bits cannot describe anything inside the output.
  uint32_t gamma() {
    uint32_t v = 1;
    do {
      if (v >= 0x80000000u) {
        bad = true;
        return 0;
      }
      v = 2 * v + bit();
    } while (bit() && !bad);
    return v;
  }
};

inline uint32_t jcDecodeReference(const uint8_t* stream, size_t streamSize, uint8_t* out, size_t outSize) {
  if (streamSize < kJcHeaderSize || stream[0] != 'J' || stream[1] != 'C') return 0;
  const uint32_t size = readLe32(stream + 2);      // S
  const uint32_t checksum = readLe32(stream + 6);  // K
  if (size > outSize) return 0;

  BitReader in{stream + kJcHeaderSize, stream + kJcHeaderSize + ((streamSize - kJcHeaderSize) & ~size_t(3)),
               0x80000000u, false};
  uint32_t pos = 0;         // bytes written
  uint32_t lastDist = 1;    // D
  uint32_t indexWidth = 8;  // W
  uint32_t litWidth = 0;    // L; 0 until the literal-width code
  uint32_t litBase = 0;     // B

  // Copies n bytes from distance d, front to back, so that d < n repeats.
  // The length is 64-bit because a gamma number plus its bonus may pass 2^32.
  auto copy = [&](uint32_t d, uint64_t n) -> bool {
    if (d == 0 || d > pos || n > size - pos) return false;
    uint8_t* dst = out + pos;
    const uint8_t* src = dst - d;
    for (uint32_t i = 0; i < uint32_t(n); ++i) dst[i] = src[i];
    pos += uint32_t(n);
    return true;
  };
  auto put = [&](uint32_t byte) -> bool {
    if (pos >= size) return false;
    out[pos++] = uint8_t(byte);
    return true;
  };

  for (;;) {
    bool ok;
    if (in.bit()) {  // 1: literal
      ok = litWidth != 0 && put(in.bits(litWidth) + litBase);
    } else if (in.bit()) {  // 0 1: match
      uint32_t g = in.gamma();
      if (g == 2) {
        ok = copy(lastDist, in.gamma());
      } else {
        uint32_t x = in.bits(indexWidth);
        uint32_t high = g - 3;
        if (high > (0xFFFFFFFFu >> indexWidth)) return 0;
        uint32_t d = (high << indexWidth) | x;
        lastDist = d;
        uint64_t n = in.gamma();
        if (d >= 0x10000) n += 3;
        else if (d >= 0x37FF) n += 2;
        else if (d >= 0x27F) n += 1;
        else if (d < 0x80) n += 4;
        ok = copy(d, n);
      }
    } else if (in.bit()) {  // 0 0 1: short codes
      uint32_t v = in.bits(4);
      if (v == 1) {
        ok = put(0);
      } else if (v >= 2) {
        ok = copy(v - 1, 1);
      } else if (in.bit()) {  // raw blocks of 256 eight-bit bytes
        ok = true;
        do {
          for (int i = 0; i < 256 && ok; ++i) ok = put(in.bits(8)) && !in.bad;
        } while (ok && in.bit());
      } else {  // literal width and base
        litWidth = 7 + in.bit();
        litBase = litWidth == 7 ? in.bits(8) : 0;
        ok = true;
      }
    } else {  // 0 0 0: near match, end code, index width
      uint32_t o = in.bits(7);
      uint32_t m = in.bits(2);
      if (o != 0) {
        ok = copy(o, m + 2);
        lastDist = o;
      } else if (m == 0) {
        if (in.bad) return 0;
        break;
      } else {
        indexWidth = in.bits(m + 3);
        ok = indexWidth >= 1 && indexWidth <= 31;
      }
    }
    if (!ok || in.bad) return 0;
  }

  if (checksum != 0 && jcContentChecksum(out, size) != checksum) return 0;
  return pos;
}

}  // namespace reference
}  // namespace onesetup
