// JC stream decoder.
//
// Bit reader: the next stream bits sit in a 64-bit buffer, first bit at bit
// 63. A refill takes two words at once, so that afterwards all 64 bits are
// stream bits; `count` says how many of them belong to words already passed,
// the rest are the top of the word at `next`, which the following refill puts
// in again at the same place. No refill looks at the end of the stream: when
// the last words come near, they are copied into a small zero-filled buffer
// and read from there, so bits wanted past the last word read as 0, and a
// stream that used them is refused at its end code (zeros at a code boundary
// are the end code, so that comes at once).
//
// Codes: a literal is taken without a branch (written, then counted only when
// its prefix bit is 1), because literals and matches alternate without a
// pattern a branch predictor could learn. Gamma numbers of up to 8 data bits,
// nearly all of them, take one step: the first 0 continuation bit is found by
// counting leading zeros, the data bits come from a table.
#include <cstring>

#include "format/bytes.h"
#include "format/packed_record.h"

namespace onesetup {

uint32_t jcContentChecksum(const uint8_t* data, uint32_t size) {
  uint32_t sum = 0;
  if (size < 4) return 0;
  auto mix = [&sum](uint32_t w) {
    sum += w;
    sum ^= ((w << 1) | (w >> 31)) + 1;
  };
  uint32_t i = 0;
  for (; size - i >= 4; i += 4) mix(readLe32(data + i));
  if (i != size) mix(readLe32(data + size - 4));  // overlaps the word before
  return sum;
}

namespace {

// kEven.v[b]: bits 7, 5, 3 and 1 of b, in that order, as a 4-bit number:
// the data bits of a gamma number's byte.
struct EvenBits {
  uint8_t v[256];
  constexpr EvenBits() : v() {
    for (uint32_t b = 0; b < 256; ++b)
      v[b] = uint8_t(((b >> 4) & 8) | ((b >> 3) & 4) | ((b >> 2) & 2) | ((b >> 1) & 1));
  }
};
constexpr EvenBits kEven;

// Read from the stream itself while more than this many bytes are left: one
// code reads at most 161 bits, so a refill never reaches past the end. The
// rest is read from a copy with zeros behind it.
constexpr size_t kTailBytes = 64;

}  // namespace

uint32_t jcDecode(const uint8_t* stream, size_t streamSize, uint8_t* out, size_t outSize) {
  if (streamSize < kJcHeaderSize || stream[0] != 'J' || stream[1] != 'C') return 0;
  const uint32_t size = readLe32(stream + 2);      // S
  const uint32_t checksum = readLe32(stream + 6);  // K
  if (size > outSize) return 0;

  const uint8_t* next = stream + kJcHeaderSize;
  const uint8_t* end = next + ((streamSize - kJcHeaderSize) & ~size_t(3));
  uint8_t tail[2 * kTailBytes];
  const uint8_t* tailFrom = size_t(end - next) > kTailBytes ? end - kTailBytes : next;
  uint64_t buf = 0;
  int count = 0;

  uint32_t pos = 0;
  uint32_t lastDist = 1;
  uint32_t indexWidth = 8;
  uint32_t litLimit = 0;  // literals allowed while pos < litLimit
  int litBits = 0;        // 1 + L
  int litShift = 0;       // 64 - litBits
  uint32_t litAdd = 0;    // B - 2^L

  // count must be 0..63; it is 32..63 afterwards.
  auto refill = [&]() __attribute__((always_inline)) {
    buf |= (uint64_t(readLe32(next)) << 32 | readLe32(next + 4)) >> count;
    const int words = (63 - count) >> 5;
    next += 4 * words;
    count += 32 * words;
  };
  auto skip = [&](int n) __attribute__((always_inline)) {
    buf <<= n;
    count -= n;
  };
  auto peek = [&](int n) __attribute__((always_inline)) { return uint32_t(buf >> (64 - n)); };
  // A refill must come first unless 16 bits are known to be left. Returns 0
  // for a number of more than 31 data bits.
  auto gamma = [&]() __attribute__((always_inline)) -> uint32_t {
    const uint32_t x = uint32_t(buf >> 32);
    const uint32_t stops = ~x & 0x55555555u;
    if (__builtin_expect(stops >= 0x8000u, 1)) {
      const int used = __builtin_clz(stops) + 1;
      const int k = used >> 1;
      const uint32_t data = uint32_t(kEven.v[x >> 24]) << 4 | kEven.v[(x >> 16) & 0xFF];
      skip(used);
      return (data >> (8 - k)) | (1u << k);
    }
    uint32_t v = 1;
    for (;;) {
      if (v >= 0x80000000u) return 0;
      refill();
      const uint32_t two = peek(2);
      skip(2);
      v = 2 * v + (two >> 1);
      if (!(two & 1)) return v;
    }
  };

  for (;;) {
    if (next >= tailFrom) {
      const size_t left = size_t(end - next);
      std::memcpy(tail, next, left);
      std::memset(tail + left, 0, sizeof tail - left);
      next = tail;
      end = tail + left;
      tailFrom = tail + sizeof tail;
    }
    refill();
    if (pos < litLimit) {
      const uint32_t lit = uint32_t(buf >> 63);
      out[pos] = uint8_t(uint32_t(buf >> litShift) + litAdd);
      pos += lit;
      skip(int(0 - lit) & litBits);
      if (int64_t(buf) < 0) continue;
    } else if (int64_t(buf) < 0) {
      return 0;
    }
    uint32_t d;
    uint64_t n;
    if (buf >> 62) {  // 0 1: match
      skip(2);
      const uint32_t g = gamma();
      if (g == 0) return 0;
      refill();
      const int w = int(indexWidth);
      const uint32_t x = peek(w);
      const uint32_t high = g - 3;
      if ((high > (0xFFFFFFFFu >> w)) & (g != 2)) return 0;
      const uint32_t far = (high << w) | x;
      const uint32_t bonus = (far < 0x80) * 4 + (far >= 0x27F) + (far >= 0x37FF) + (far >= 0x10000);
      const bool last = g == 2;
      d = last ? lastDist : far;
      skip(last ? 0 : w);
      lastDist = d;
      refill();
      n = gamma();
      if (n == 0) return 0;
      n += last ? 0 : bonus;
    } else if (buf >> 61) {  // 0 0 1: short codes
      const uint32_t v = peek(7) & 15;
      skip(7);
      if (v >= 2) {
        d = v - 1;
        if (d > pos || pos >= size) return 0;
        out[pos] = out[pos - d];
        ++pos;
        continue;
      }
      if (v == 1) {
        if (pos >= size) return 0;
        out[pos++] = 0;
        continue;
      }
      const uint32_t raw = peek(1);
      skip(1);
      if (raw) {
        bool more = true;
        while (more) {
          // Every bit of the block must come from the stream.
          if (size - pos < 256 || (end - next) * 8 + count < 2049) return 0;
          for (int i = 0; i < 64; ++i) {
            if (count < 32) {
              buf |= uint64_t(readLe32(next)) << (32 - count);
              next += 4;
              count += 32;
            }
            writeLe32(out + pos, __builtin_bswap32(peek(32)));
            skip(32);
            pos += 4;
          }
          if (count < 1) {
            buf |= uint64_t(readLe32(next)) << (32 - count);
            next += 4;
            count += 32;
          }
          more = peek(1);
          skip(1);
        }
      } else {
        const uint32_t c = peek(1);
        skip(1);
        litBits = 8 + int(c);
        litShift = 64 - litBits;
        litAdd = 0;
        if (!c) {
          litAdd = peek(8) - 0x80;
          skip(8);
        }
        litLimit = size;
      }
      continue;
    } else {  // 0 0 0: near match, end code, index width
      const uint32_t code = peek(12);
      skip(12);
      const uint32_t o = (code >> 2) & 0x7F;
      const uint32_t m = code & 3;
      if (o == 0) {
        if (m == 0) {
          if ((end - next) * 8 + count < 0) return 0;
          break;
        }
        indexWidth = peek(int(m + 3));
        skip(int(m + 3));
        if (indexWidth < 1 || indexWidth > 31) return 0;
        continue;
      }
      lastDist = d = o;
      n = m + 2;
    }
    if (d - 1 >= pos || n > size - pos) return 0;
    uint8_t* dst = out + pos;
    const uint8_t* src = dst - d;
    const uint32_t len = uint32_t(n);
    pos += len;
    if (size - pos >= 16 && d >= 8) {
      std::memcpy(dst, src, 8);
      if (len > 8) {
        if (d >= 16) {
          for (uint32_t i = 8; i < len; i += 16) std::memcpy(dst + i, src + i, 16);
        } else {
          for (uint32_t i = 8; i < len; i += 8) std::memcpy(dst + i, src + i, 8);
        }
      }
    } else if (d == 1) {
      std::memset(dst, src[0], len);
    } else {
      for (uint32_t i = 0; i < len; ++i) dst[i] = src[i];
    }
  }

  if (checksum != 0 && jcContentChecksum(out, size) != checksum) return 0;
  return pos;
}

}  // namespace onesetup
