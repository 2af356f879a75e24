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
// Speed comes from short dependency chains and few unpredictable branches:
// a literal is taken without a branch (written, then counted only when its
// prefix bit is 1), because literals and matches alternate without a pattern
// that a branch predictor could learn; a gamma number of up to 4 data bits,
// the common case, is one table lookup on the next byte, one of up to 8 data
// bits a count of leading zeros; the last-distance and new-distance matches
// share one path, their differences selected rather than branched on.
#include <cstring>

#include "format/bytes.h"
#include "format/jc_codes.h"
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
// the data bits among a byte of gamma bits.
struct EvenBits {
  uint8_t v[256];
  constexpr EvenBits() : v() {
    for (uint32_t b = 0; b < 256; ++b)
      v[b] = uint8_t(((b >> 4) & 8) | ((b >> 3) & 4) | ((b >> 2) & 2) | ((b >> 1) & 1));
  }
};
constexpr EvenBits kEven;

// kGammaByte.v[b]: for a gamma number that ends within the byte b (at most
// 4 data bits): its value (below 32) plus 32 times its number of data bits;
// 0 when it goes on past b.
struct GammaByte {
  uint8_t v[256];
  constexpr GammaByte() : v() {
    for (uint32_t b = 0; b < 256; ++b) {
      uint32_t val = 1;
      for (int k = 1; k <= 4; ++k) {
        val = 2 * val + ((b >> (8 - 2 * k + 1)) & 1);
        if (!((b >> (8 - 2 * k)) & 1)) {
          v[b] = uint8_t(val | (k << 5));
          break;
        }
      }
    }
  }
};
constexpr GammaByte kGammaByte;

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
  int litShift = 0;       // 64 - (1 + L): buf >> litShift is the prefix and the literal
  uint32_t litAdd = 0;    // B - 2^L

  // It leaves count at 32..63, and count must not fall below 0 before the
  // next refill: at most 32 bits may be taken in between. The helpers are
  // forced inline because GCC at -O2 keeps gamma out of line otherwise,
  // which costs about a third of the speed.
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
  // Needs 16 bits in buf (more only past 8 data bits, which refill
  // themselves). Returns 0 for a number of more than 31 data bits. The
  // compact build (ONESETUP_COMPACT, for code that decodes little) takes
  // every number bit by bit, without the two 256-byte tables.
  auto gamma = [&]() __attribute__((always_inline))->uint32_t {
#ifndef ONESETUP_COMPACT
    const uint32_t e = kGammaByte.v[buf >> 56];
    if (__builtin_expect(e != 0, 1)) {
      skip(int(e >> 4) & ~1);  // 2 bits per data bit
      return e & 31;
    }
    // The continuation bits are bits 30, 28, ... of x; the first
    // 0 among them ends the number.
    const uint32_t x = uint32_t(buf >> 32);
    const uint32_t stops = ~x & 0x55555555u;
    if (__builtin_expect(stops >= 0x8000u, 1)) {
      const int used = __builtin_clz(stops) + 1;
      const int k = used >> 1;
      const uint32_t data = uint32_t(kEven.v[x >> 24]) << 4 | kEven.v[(x >> 16) & 0xFF];
      skip(used);
      return (data >> (8 - k)) | (1u << k);
    }
#endif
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
    // A literal is written whether or not one comes; the next code writes
    // over the byte when not.
    if (pos < litLimit) {
      const uint32_t lit = uint32_t(buf >> 63);
      out[pos] = uint8_t(uint32_t(buf >> litShift) + litAdd);
      pos += lit;
      skip(int(0 - lit) & (64 - litShift));
      if (int64_t(buf) < 0) continue;
    } else if (int64_t(buf) < 0) {
      return 0;
    }
    uint32_t d;
    uint64_t n;
    // At most 9 bits are taken since the refill: every code but the long
    // match takes at most 23 more; that one refills before its index bits
    // and again before its length.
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
      const uint32_t bonus = jcLengthBonus(far);
      const bool last = g == 2;
      d = last ? lastDist : far;
      skip(last ? 0 : w);
      lastDist = d;
      refill();
      n = gamma();
      if (n == 0) return 0;
      n += last ? 0 : bonus;
    } else if (buf >> 61) {  // 0 0 1: short codes
      const uint32_t v = peek(kJcShortCodeBits) & 15;
      skip(kJcShortCodeBits);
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
          if (size - pos < kJcRawBlock || (end - next) * 8 + count < int(8 * kJcRawBlock + 1)) return 0;
          for (uint32_t i = 0; i < kJcRawBlock / 4; ++i) {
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
        litShift = 56 - int(c);
        litAdd = 0;
        if (!c) {
          litAdd = peek(8) - 0x80;
          skip(8);
        }
        litLimit = size;
      }
      continue;
    } else {  // 0 0 0: near match, end code, index width
      const uint32_t code = peek(kJcNearCodeBits);
      skip(kJcNearCodeBits);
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
    // Copies n bytes from distance d. With 16 bytes of room after them, whole
    // 16- or 8-byte blocks may run past n: later output replaces those bytes.
    if (d - 1 >= pos || n > size - pos) return 0;  // d - 1 also refuses 0
    uint8_t* dst = out + pos;
    const uint8_t* src = dst - d;
    const uint32_t len = uint32_t(n);
    pos += len;
    if (size - pos >= 16 && d >= 16) {
      std::memcpy(dst, src, 16);
      for (uint32_t i = 16; i < len; i += 16) std::memcpy(dst + i, src + i, 16);
    } else if (size - pos >= 16 && d >= 8) {
      std::memcpy(dst, src, 8);
      for (uint32_t i = 8; i < len; i += 8) std::memcpy(dst + i, src + i, 8);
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
