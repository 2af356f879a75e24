// JC stream decoder. The bits sit in a 64-bit buffer, next bit first at bit
// 63, refilled one stream word at a time whenever fewer than 32 bits are
// left, so that every field of up to 32 bits is one shift. Bits wanted past
// the last word read as 0 and drive the count below zero; such streams are
// refused at their end code, which the zeros always reach quickly.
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

// Gamma numbers, up to four data bits at a time: for the next 8 bits, the
// data bits they hold behind an implicit leading 1, how many bits to use, and
// whether the number goes on past them.
struct GammaStep {
  uint8_t value;  // 1 followed by the data bits
  uint8_t bits;   // bits used: 2 per data bit
  bool more;      // the last continuation bit was 1
};

struct GammaTable {
  GammaStep step[256];
  constexpr GammaTable() : step() {
    for (uint32_t p = 0; p < 256; ++p) {
      uint32_t v = 1, used = 0;
      bool more = true;
      while (more && used < 8) {
        v = 2 * v + ((p >> (7 - used)) & 1);
        more = ((p >> (6 - used)) & 1) != 0;
        used += 2;
      }
      step[p] = GammaStep{uint8_t(v), uint8_t(used), more};
    }
  }
};

constexpr GammaTable kGamma;

struct BitBuffer {
  const uint8_t* next;  // next word to load
  const uint8_t* end;   // first byte past the last whole word
  uint64_t buf;         // unused bits from bit 63 down, zeros below them
  int count;            // unused bits in buf; below 0 once past the stream

  // At least 32 bits are ready afterwards, unless the words ran out.
  void refill() {
    if (count < 32 && next != end) {
      buf |= uint64_t(readLe32(next)) << (32 - count);
      next += 4;
      count += 32;
    }
  }
  // n is 1..32 and refill() came first.
  uint32_t peek(int n) const { return uint32_t(buf >> (64 - n)); }
  void skip(int n) {
    buf <<= n;
    count -= n;
  }
  uint32_t take(int n) {
    refill();
    uint32_t v = peek(n);
    skip(n);
    return v;
  }

  // Data and continuation bits alternate; the value is at least 2, so 0
  // means a number with more than 31 data bits, which cannot describe
  // anything inside the output.
  uint32_t gamma() {
    uint32_t v = 1, dataBits = 0;
    for (;;) {
      if (count < 8) refill();  // a step takes at most 8 bits
      const GammaStep s = kGamma.step[peek(8)];
      const uint32_t k = s.bits / 2u;
      if (dataBits + k > 31) return 0;
      v = (v << k) | (s.value - (1u << k));
      dataBits += k;
      skip(s.bits);
      if (!s.more) return v;
    }
  }
};

// Copies n bytes from distance d, with the meaning of a front-to-back byte
// copy (d < n repeats the last d bytes). `room` is how many bytes after the
// n may be written over: bytes that later output replaces. With 16 bytes of
// room, whole 16- or 8-byte blocks run past n; otherwise the last block ends
// exactly at n and overlaps bytes already final.
inline void copyMatch(uint8_t* dst, uint32_t d, uint32_t n, uint32_t room) {
  const uint8_t* src = dst - d;
  if (d >= 16 && room >= 16) {
    for (uint32_t i = 0; i < n; i += 16) std::memcpy(dst + i, src + i, 16);
  } else if (d >= 8 && room >= 8) {
    for (uint32_t i = 0; i < n; i += 8) std::memcpy(dst + i, src + i, 8);
  } else if (d >= 16 && n >= 16) {
    uint32_t i = 0;
    for (; n - i >= 16; i += 16) std::memcpy(dst + i, src + i, 16);
    if (i != n) std::memcpy(dst + n - 16, src + n - 16, 16);
  } else if (d >= 8 && n >= 8) {
    uint32_t i = 0;
    for (; n - i >= 8; i += 8) std::memcpy(dst + i, src + i, 8);
    if (i != n) std::memcpy(dst + n - 8, src + n - 8, 8);
  } else if (d == 1) {
    std::memset(dst, src[0], n);
  } else {
    for (uint32_t i = 0; i < n; ++i) dst[i] = src[i];
  }
}

}  // namespace

uint32_t jcDecode(const uint8_t* stream, size_t streamSize, uint8_t* out, size_t outSize) {
  if (streamSize < kJcHeaderSize || stream[0] != 'J' || stream[1] != 'C') return 0;
  const uint32_t size = readLe32(stream + 2);      // S
  const uint32_t checksum = readLe32(stream + 6);  // K
  if (size > outSize) return 0;

  BitBuffer in{stream + kJcHeaderSize, stream + kJcHeaderSize + ((streamSize - kJcHeaderSize) & ~size_t(3)), 0,
               0};
  uint32_t pos = 0;         // bytes written
  uint32_t lastDist = 1;    // D
  uint32_t indexWidth = 8;  // W
  uint32_t litWidth = 0;    // L; 0 until the literal-width code
  uint32_t litBase = 0;     // B

  // The length is 64-bit because a gamma number plus its bonus may pass 2^32.
  auto copy = [&](uint32_t d, uint64_t n) -> bool {
    if (d == 0 || d > pos || n > size - pos) return false;
    copyMatch(out + pos, d, uint32_t(n), size - pos - uint32_t(n));
    pos += uint32_t(n);
    return true;
  };

  for (;;) {
    in.refill();
    const uint32_t top = in.peek(3);
    if (top >= 4) {  // 1: literal
      if (litWidth == 0 || pos >= size) return 0;
      const uint32_t v = in.peek(1 + litWidth);
      in.skip(1 + litWidth);
      out[pos++] = uint8_t((v & ((1u << litWidth) - 1)) + litBase);
    } else if (top >= 2) {  // 0 1: match
      in.skip(2);
      const uint32_t g = in.gamma();
      if (g == 0) return 0;
      if (g == 2) {
        const uint32_t n = in.gamma();
        if (n == 0 || !copy(lastDist, n)) return 0;
      } else {
        const uint32_t x = in.take(int(indexWidth));
        const uint32_t high = g - 3;
        if (high > (0xFFFFFFFFu >> indexWidth)) return 0;
        const uint32_t d = (high << indexWidth) | x;
        lastDist = d;
        uint64_t n = in.gamma();
        if (n == 0) return 0;
        if (d >= 0x10000) n += 3;
        else if (d >= 0x37FF) n += 2;
        else if (d >= 0x27F) n += 1;
        else if (d < 0x80) n += 4;
        if (!copy(d, n)) return 0;
      }
    } else if (top == 1) {  // 0 0 1: short codes
      const uint32_t v = in.peek(7) & 15;
      in.skip(7);
      if (v == 1) {
        if (pos >= size) return 0;
        out[pos++] = 0;
      } else if (v >= 2) {
        if (!copy(v - 1, 1)) return 0;
      } else if (in.take(1)) {  // raw blocks of 256 eight-bit bytes, four at a time
        do {
          if (size - pos < 256) return 0;
          for (int i = 0; i < 64; ++i) {
            const uint32_t w = in.take(32);
            out[pos] = uint8_t(w >> 24);
            out[pos + 1] = uint8_t(w >> 16);
            out[pos + 2] = uint8_t(w >> 8);
            out[pos + 3] = uint8_t(w);
            pos += 4;
          }
        } while (in.take(1));
      } else {  // literal width and base
        litWidth = 7 + in.take(1);
        litBase = litWidth == 7 ? in.take(8) : 0;
      }
    } else {  // 0 0 0: near match, end code, index width
      const uint32_t code = in.peek(12);
      in.skip(12);
      const uint32_t o = (code >> 2) & 0x7F;
      const uint32_t m = code & 3;
      if (o != 0) {
        lastDist = o;
        if (!copy(o, m + 2)) return 0;
      } else if (m == 0) {
        if (in.count < 0) return 0;
        break;
      } else {
        indexWidth = in.take(int(m + 3));
        if (indexWidth < 1 || indexWidth > 31) return 0;
      }
    }
  }

  if (checksum != 0 && jcContentChecksum(out, size) != checksum) return 0;
  return pos;
}

}  // namespace onesetup
