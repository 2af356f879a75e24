// Differential fuzz target for the JC decoder: the fast decoder against the
// plain reference decoder kept with the tests. The input is a JC stream; both
// decode it into outputs of the same size and same filling, and must return
// the same number. When they succeed, the bytes written must be the same (the
// bytes past them may differ: the fast decoder copies in whole blocks).
// The stream is tried a second time with its content checksum field set to 0,
// so that a stream that fails only at the checksum (its bytes stay written)
// is compared byte for byte as well. The one case left out of the first try:
// a stream that ends before its declared size with a checksum set, where the
// checksum covers bytes that the stream never wrote.
#include <cstdint>
#include <cstring>
#include <vector>

#include "format/bytes.h"
#include "format/packed_record.h"
#include "tests/native/format/jc_reference_decoder.h"

using namespace onesetup;

namespace {

// Enough for every distance bonus (the largest starts at 65536). A larger S
// is decoded into a small output, which both must refuse.
constexpr uint32_t kMaxOutput = 1u << 17;
constexpr uint32_t kSmallOutput = 64;

// `shortOfSize`: the stream ends before its declared size (a count below S
// with the checksum field cleared); 0 when it does not.
void compare(const std::vector<uint8_t>& stream, uint32_t shortOfSize) {
  const uint32_t declared = readLe32(stream.data() + 2);
  const size_t outSize = declared <= kMaxOutput ? declared : kSmallOutput;
  // Exactly sized heap copies, so that ASan sees any step outside them.
  std::vector<uint8_t> in(stream);
  std::vector<uint8_t> fast(outSize, 0xA5), ref(outSize, 0xA5);
  const uint32_t got = jcDecode(in.data(), in.size(), fast.data(), fast.size());
  const uint32_t want = reference::jcDecodeReference(in.data(), in.size(), ref.data(), ref.size());
  if (shortOfSize != 0 && readLe32(stream.data() + 6) != 0) {
    if ((got != 0 && got != shortOfSize) || (want != 0 && want != shortOfSize)) __builtin_trap();
    return;
  }
  if (got != want) __builtin_trap();
  if (want != 0 && std::memcmp(fast.data(), ref.data(), want) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kJcHeaderSize || data[0] != 'J' || data[1] != 'C') return 0;
  std::vector<uint8_t> unchecked(data, data + size);
  writeLe32(unchecked.data() + 6, 0);
  compare(unchecked, 0);
  if (readLe32(data + 6) != 0) {
    // How far the stream gets on its own, for the case left out above.
    const uint32_t declared = readLe32(data + 2);
    uint32_t shortOfSize = 0;
    if (declared <= kMaxOutput) {
      std::vector<uint8_t> out(declared);
      const uint32_t n = reference::jcDecodeReference(unchecked.data(), size, out.data(), out.size());
      if (n < declared) shortOfSize = n;
    }
    compare(std::vector<uint8_t>(data, data + size), shortOfSize);
  }
  return 0;
}
