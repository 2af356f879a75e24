// The encoder's bit output: codes go out most significant bit first and
// are stored as 32-bit little-endian words, the way the decoder's bit
// reader takes them in (format/jc_decoder.cpp).
#pragma once
#include <cstdint>
#include <vector>

#include "format/bytes.h"

namespace onesetup {

// Bits in `v` up to and including its highest set bit; `v` must not be 0.
inline uint32_t bitLength(uint32_t v) { return 32 - uint32_t(__builtin_clz(v)); }

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}

  // Appends the low `count` (0..32) bits of `value`, most significant first.
  void put(uint32_t value, uint32_t count) {
    if (count == 0) return;
    acc_ = (acc_ << count) | (uint64_t(value) & ((uint64_t(1) << count) - 1));
    used_ += count;
    if (used_ >= 32) {
      used_ -= 32;
      uint8_t word[4];
      writeLe32(word, uint32_t(acc_ >> used_));
      out_.insert(out_.end(), word, word + 4);
      acc_ &= (uint64_t(1) << used_) - 1;
    }
  }

  void gamma(uint32_t v) {
    for (int k = int(bitLength(v)) - 2; k >= 0; --k) put(((v >> k) & 1) << 1 | (k > 0 ? 1u : 0u), 2);
  }

  // Pads the last word with zero bits.
  void finish() {
    if (used_ > 0) put(0, 32 - used_);
  }

  // The bits put since the last whole word.
  uint32_t pendingValue() const { return uint32_t(acc_); }
  uint32_t pendingCount() const { return used_; }

 private:
  std::vector<uint8_t>& out_;
  uint64_t acc_ = 0;   // pending bits, the oldest highest
  uint32_t used_ = 0;  // number of pending bits, below 32 between calls
};

}  // namespace onesetup
