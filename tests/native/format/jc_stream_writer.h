// Test-side assembler of JC streams: one method per code, bits written from
// bit 31 of each word down. It keeps no model of the output; tests state the
// bytes they expect.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "format/crc32.h"

namespace onesetup {
namespace test {

class JcStreamWriter {
 public:
  // n bits of v, most significant first.
  JcStreamWriter& bits(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bit((v >> i) & 1);
    return *this;
  }

  // v >= 2: the bits of v below its top bit, each followed by 1 when more
  // follow and 0 after the last.
  JcStreamWriter& gamma(uint32_t v) {
    int top = 31;
    while (!(v >> top)) --top;
    for (int i = top - 1; i >= 0; --i) {
      bit((v >> i) & 1);
      bit(i > 0);
    }
    return *this;
  }

  JcStreamWriter& literalWidth(int width, uint8_t base = 0) {
    bits(0b001, 3).bits(0, 4).bit(0).bit(width == 8);
    if (width == 7) bits(base, 8);
    return *this;
  }
  JcStreamWriter& literal(uint32_t v, int width) { return bit(1).bits(v, width); }
  JcStreamWriter& literals(const std::string& s) {
    for (unsigned char c : s) literal(c, 8);
    return *this;
  }
  // 0 1, gamma 2, gamma n: n bytes from the last distance.
  JcStreamWriter& lastDistance(uint32_t n) { return bits(0b01, 2).gamma(2).gamma(n); }
  // 0 1, gamma g, W bits, gamma n: the raw fields, bonus not applied.
  JcStreamWriter& longMatch(uint32_t g, uint32_t x, int indexWidth, uint32_t n) {
    return bits(0b01, 2).gamma(g).bits(x, indexWidth).gamma(n);
  }
  // Same with the distance split for index width W.
  JcStreamWriter& longMatchAt(uint32_t distance, int indexWidth, uint32_t n) {
    return longMatch((distance >> indexWidth) + 3, distance & ((1u << indexWidth) - 1), indexWidth, n);
  }
  JcStreamWriter& zeroByte() { return bits(0b001, 3).bits(1, 4); }
  JcStreamWriter& oneByteCopy(uint32_t distance) { return bits(0b001, 3).bits(distance + 1, 4); }
  // Raw blocks of 256 bytes each; data.size() must be a multiple of 256.
  JcStreamWriter& raw(const std::vector<uint8_t>& data) {
    bits(0b001, 3).bits(0, 4).bit(1);
    for (size_t i = 0; i < data.size(); ++i) {
      bits(data[i], 8);
      if (i % 256 == 255) bit(i + 1 < data.size());
    }
    return *this;
  }
  JcStreamWriter& nearMatch(uint32_t distance, uint32_t length) {
    return bits(0b000, 3).bits(distance, 7).bits(length - 2, 2);
  }
  // 0 0 0, seven 0 bits, m, then m + 3 bits of the width.
  JcStreamWriter& indexWidth(uint32_t width, uint32_t m) {
    return bits(0b000, 3).bits(0, 7).bits(m, 2).bits(width, int(m) + 3);
  }
  JcStreamWriter& end() { return bits(0, 12); }

  // "JC", S, K and the words written so far (the last one padded with 0).
  std::vector<uint8_t> stream(uint32_t size, uint32_t checksum) const {
    std::vector<uint8_t> out = {'J', 'C'};
    put32(out, size);
    put32(out, checksum);
    for (uint32_t w : words_) put32(out, w);
    if (used_ != 0) put32(out, current_);
    return out;
  }

 private:
  JcStreamWriter& bit(uint32_t b) {
    current_ |= (b & 1) << (31 - used_);
    if (++used_ == 32) {
      words_.push_back(current_);
      current_ = 0;
      used_ = 0;
    }
    return *this;
  }
  static void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  }

  std::vector<uint32_t> words_;
  uint32_t current_ = 0;
  int used_ = 0;
};

// A packed record around `packed` with a correct CRC (crc32 from the format
// library) and the given unpacked size.
inline std::vector<uint8_t> makeRecord(const std::vector<uint8_t>& packed, uint32_t unpackedSize) {
  std::vector<uint8_t> out = {'p', 'a', 'c', 'k'};
  const uint32_t fields[3] = {uint32_t(packed.size()), unpackedSize, crc32(packed.data(), packed.size())};
  for (uint32_t v : fields) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  }
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

}  // namespace test
}  // namespace onesetup
