// JC encoder. Works block by block: a match-finding pass fills a flat list
// of candidate matches per position (and feeds the hash tables), then a
// shortest-path pass prices every code in bits and picks the cheapest parse.
//
// Speed: on large inputs nearly all the time goes to cache misses, one per
// hash-chain step, so the chains hold only matches of kChainMin bytes and
// more, and shorter ones come from head tables that cost one lookup each.
#include "encoder/jc_encoder.h"

#include "encoder/encoder_parts.h"

namespace onesetup {

// The parts (encoder_parts.h) are this file's own.
using namespace jc_parts;

JcEncoder::JcEncoder() : tables_(new Tables) {}

size_t JcEncoder::passingMemoryFor(size_t size) {
  if (size == 0) return 0;
  // As Encoder sizes them, each table rounded as PositionTable rounds it;
  // the ones that trim() gives back.
  auto passing = [](size_t entries) {
    const size_t bytes = PositionTable::bytesFor(entries);
    return bytes > Tables::kKeepBytes ? bytes : 0;
  };
  const uint32_t hashBits =
      std::min<uint32_t>(20, std::max<uint32_t>(12, bitLength(uint32_t(std::min<size_t>(size, 0x7FFFFFFF)))));
  // On more threads, three more blocks of candidates between the stages: a
  // start per position and, as a rule, well under three candidates per
  // position.
  const size_t secondBlock =
      size >= kHelperThreadsMin ? 3 * ((kBlockSize + 1) * sizeof(uint32_t) + 3 * kBlockSize * sizeof(Match)) : 0;
  return passing(size_t(1) << hashBits) + passing(std::min<size_t>(kWindow, size)) + passing(size_t(1) << kHash4Bits) +
         passing(size_t(1) << kHash3Bits) + passing(size_t(1) << 16) + secondBlock;
}

JcEncoder::~JcEncoder() = default;

void JcEncoder::encode(const uint8_t* data, size_t size, std::vector<uint8_t>& out, const JcOptions& options) {
  const size_t header = out.size();
  out.resize(header + kJcHeaderSize);
  out[header] = 'J';
  out[header + 1] = 'C';
  writeLe32(&out[header + 2], uint32_t(size));
  writeLe32(&out[header + 6], jcContentChecksum(data, uint32_t(size)));
  out.reserve(header + kJcHeaderSize + size / 2 + 64);
  Encoder encoder(data, uint32_t(size), options, *tables_, out);
  if (helperThreads_ && size >= kHelperThreadsMin) encoder.runPipelined();
  else encoder.run();
  tables_->trim();
}

bool JcEncoder::encodeInWindows(uint32_t size, JcWindowIo& io, const JcOptions& options) {
  std::vector<uint8_t> out;
  Encoder encoder(nullptr, size, options, *tables_, out);
  encoder.readThrough(io, options.readSize);
  const bool done = helperThreads_ && size >= kHelperThreadsMin ? encoder.runPipelined() : encoder.run();
  tables_->trim();
  return done;
}

size_t JcEncoder::windowedMemoryFor(size_t size, uint32_t readSize) {
  // The window, a read, the bit data of a block or two.
  return passingMemoryFor(size) + kWindow + readSize + 3 * size_t(kBlockSize);
}

std::vector<uint8_t> jcEncode(const uint8_t* data, size_t size, const JcOptions& options) {
  std::vector<uint8_t> out;
  JcEncoder().encode(data, size, out, options);
  return out;
}

}  // namespace onesetup
