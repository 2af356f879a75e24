// Fuzz target for the unpacker and the JC decoder. The input is tried three
// ways: as a packed record (the CRC stops most inputs early), as a JC stream
// decoded into an output of its declared size, and as a JC stream wrapped in
// a record with a correct CRC so that every input reaches the decoder
// through the unpacker. Both must stay inside the input and the output.
#include <cstdint>
#include <cstring>
#include <vector>

#include "format/bytes.h"
#include "format/crc32.h"
#include "format/packed_record.h"

using namespace onesetup;

namespace {

// Enough for every distance bonus (the largest starts at 65536); bigger
// outputs only slow the fuzzer down. A larger S is decoded into a small
// output, which the decoder must refuse untouched.
constexpr uint32_t kMaxOutput = 1u << 17;
constexpr uint32_t kSmallOutput = 64;

// A 16-byte record may ask for 2 GiB, which the unpacker rightly tries to
// allocate and zero; at that size every run takes a second. Records that
// ask for more than this are left out here, not in the unpacker.
constexpr uint32_t kMaxRecordContent = 4u << 20;

bool asksForLargeContent(const uint8_t* data, size_t size) {
  if (size < kRecordHeaderSize || readLe32(data) != kPackMagic) return false;
  const uint32_t unpacked = readLe32(data + 8);
  return unpacked > kMaxRecordContent && int32_t(unpacked) > 0;  // the negative ones fail before allocating
}

[[noreturn]] void fail() { __builtin_trap(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Unpacker unpacker;
  if (asksForLargeContent(data, size)) {
    // left out, see above
  } else if (const uint8_t* result = unpacker.unpackRecord(data, size)) {
    if (unpacker.unpackedSize() <= 0 || unpacker.status() != kUnpackOk) fail();
    volatile uint8_t sink = result[unpacker.unpackedSize() - 1];  // the whole buffer is there
    (void)sink;
  } else if (unpacker.status() == kUnpackOk) {
    fail();
  }
  unpacker.releaseResult();

  if (size < kJcHeaderSize || data[0] != 'J' || data[1] != 'C') return 0;
  const uint32_t declared = readLe32(data + 2);
  std::vector<uint8_t> out(declared <= kMaxOutput ? declared : kSmallOutput);
  const uint32_t written = jcDecode(data, size, out.data(), out.size());
  if (written > out.size() || (declared > out.size() && written != 0)) fail();
  if (declared == 0 || declared > kMaxOutput || declared == size) return 0;

  std::vector<uint8_t> record(kRecordHeaderSize + size);
  writeLe32(record.data(), kPackMagic);
  writeLe32(record.data() + 4, uint32_t(size));
  writeLe32(record.data() + 8, declared);
  writeLe32(record.data() + 12, crc32(data, size));
  std::memcpy(record.data() + kRecordHeaderSize, data, size);
  const uint8_t* result = unpacker.unpackRecord(record.data(), record.size());
  // The unpacker succeeds exactly when the decoder produced all S bytes,
  // and then hands out what the decoder wrote.
  if ((result != nullptr) != (written == declared)) fail();
  if (result && std::memcmp(result, out.data(), declared) != 0) fail();
  unpacker.releaseResult();
  return 0;
}
