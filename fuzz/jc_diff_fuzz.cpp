// Differential fuzz target for the JC decoder: the fast decoder against the
// plain reference decoder kept with the tests. The input is a JC stream; both
// decode it into outputs of the same size and same filling, and must return
// the same number. When they succeed, the outputs must be the same bytes.
// The stream is tried a second time with its content checksum field set to 0,
// so that a stream that fails only at the checksum (its bytes stay written)
// is compared byte for byte as well.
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

void compare(const std::vector<uint8_t>& stream) {
  const uint32_t declared = readLe32(stream.data() + 2);
  const size_t outSize = declared <= kMaxOutput ? declared : kSmallOutput;
  // Exactly sized heap copies, so that ASan sees any step outside them.
  std::vector<uint8_t> in(stream);
  std::vector<uint8_t> fast(outSize, 0xA5), ref(outSize, 0xA5);
  const uint32_t got = jcDecode(in.data(), in.size(), fast.data(), fast.size());
  const uint32_t want = reference::jcDecodeReference(in.data(), in.size(), ref.data(), ref.size());
  if (got != want) __builtin_trap();
  if (want != 0 && fast != ref) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kJcHeaderSize || data[0] != 'J' || data[1] != 'C') return 0;
  std::vector<uint8_t> stream(data, data + size);
  compare(stream);
  if (readLe32(stream.data() + 6) != 0) {
    writeLe32(stream.data() + 6, 0);
    compare(stream);
  }
  return 0;
}
