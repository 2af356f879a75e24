// Random bytes from a fixed seed, for inputs that must not compress.
#pragma once
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace onesetup {

inline std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(n);
  for (auto& b : out) b = uint8_t(rng());
  return out;
}

}  // namespace onesetup
