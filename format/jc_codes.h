// The JC code table, as both the decoder and the encoder read it. A stream
// is a 10-byte header ("JC", S, K) and then 32-bit little-endian words of
// codes, the first bit the word's highest:
//
//   1 LITERAL                 a byte (8 bits, or L bits plus the block's base)
//   0 1 GAMMA(h+3) X GAMMA(n) a long match: distance (h << W) | X, W bits of X,
//                             length n + jcLengthBonus(distance); h+3 == 2 means
//                             "the last distance again", with no X and no bonus
//   0 0 1 V(4 bits)           V = 0: raw block of kJcRawBlock bytes; V = 1: a zero
//                             byte; V >= 2: one byte from distance V - 1
//   0 0 0 O(7 bits) M(2 bits) a near match (O != 0), or the end code (all zero),
//                             or a new index width W or literal mode
//
// What one side changes here the other must read the same way, so the
// numbers live in this header only, and the static_asserts below pin the
// ones that no test of a round trip would show at once.
#pragma once
#include <cstdint>

namespace onesetup {

constexpr uint32_t kJcShortCodeBits = 7;  // 0 0 1 and V
constexpr uint32_t kJcNearCodeBits = 12;  // 0 0 0, O and M
constexpr uint32_t kJcRawBlock = 256;     // bytes of a raw block

// Distances from which a long match's length gets one byte more than the
// one before; below kJcNearBonusEnd it gets kJcNearBonus.
constexpr uint32_t kJcNearBonusEnd = 0x80;
constexpr uint32_t kJcNearBonus = 4;
constexpr uint32_t kJcBonusSteps[3] = {0x27F, 0x37FF, 0x10000};

// The bytes a long match at `distance` adds to its sent length. Written
// without branches: the decoder takes it on every long match.
constexpr uint32_t jcLengthBonus(uint32_t distance) {
  return (distance < kJcNearBonusEnd) * kJcNearBonus + (distance >= kJcBonusSteps[0]) + (distance >= kJcBonusSteps[1]) +
         (distance >= kJcBonusSteps[2]);
}

static_assert(kJcNearBonusEnd < kJcBonusSteps[0] && kJcBonusSteps[0] < kJcBonusSteps[1] &&
                  kJcBonusSteps[1] < kJcBonusSteps[2],
              "the bonus grows with the distance past the near range");
static_assert(jcLengthBonus(1) == 4 && jcLengthBonus(0x7F) == 4 && jcLengthBonus(0x80) == 0 &&
                  jcLengthBonus(0x27E) == 0 && jcLengthBonus(0x27F) == 1 && jcLengthBonus(0x37FE) == 1 &&
                  jcLengthBonus(0x37FF) == 2 && jcLengthBonus(0xFFFF) == 2 && jcLengthBonus(0x10000) == 3 &&
                  jcLengthBonus(0xFFFFFFFF) == 3,
              "the length bonus of every distance band");
static_assert(kJcShortCodeBits == 3 + 4 && kJcNearCodeBits == 3 + 7 + 2, "prefix and fields of the fixed codes");

}  // namespace onesetup
