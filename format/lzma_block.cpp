// The streaming side of a solid block, around the LZMA SDK's decoder.
#include "format/lzma_block.h"

#include <cstdlib>

#include "format/bytes.h"
#include "format/crc32.h"

extern "C" {
#include "LzmaDec.h"
}

namespace onesetup {

namespace {

// Large enough that a read from the package is rare, small beside the
// dictionary.
constexpr size_t kInputSize = 64u << 10;

void* allocate(void*, size_t size) { return std::malloc(size); }
void release(void*, void* address) { std::free(address); }
ISzAlloc gAlloc = {allocate, release};

}  // namespace

struct BlockReader::State {
  CLzmaDec decoder;
};

BlockReader::BlockReader() = default;

BlockReader::~BlockReader() { release(); }

void BlockReader::release() {
  if (state_) {
    LzmaDec_FreeProbs(&state_->decoder, &gAlloc);
    std::free(state_->decoder.dic);
    std::free(state_);
    state_ = nullptr;
  }
  std::free(in_);
  in_ = nullptr;
  source_ = nullptr;
}

BlockStatus BlockReader::fill() {
  const size_t want = left_ < kInputSize ? left_ : kInputSize;
  const size_t got = source_->read(in_, want);
  if (got != want) return BlockStatus::kCannotRead;
  crc_ = crc32Continue(crc_, in_, got);
  left_ -= uint32_t(got);
  inPos_ = 0;
  inEnd_ = got;
  return BlockStatus::kOk;
}

BlockStatus BlockReader::begin(const SolidBlock& block, BlockSource& source) {
  release();
  source_ = &source;
  crc_ = 0;
  expectCrc_ = block.crc;
  unpacked_ = block.unpackedSize;
  done_ = 0;
  ended_ = false;
  inPos_ = inEnd_ = 0;
  const uint64_t length = uint64_t(block.dataEnd) + 1 - block.dataOffset;
  if (block.dataEnd < block.dataOffset || length <= kLzmaPropertiesSize || unpacked_ == 0) return BlockStatus::kDamaged;
  left_ = uint32_t(length);
  uint8_t properties[kLzmaPropertiesSize];
  if (source.read(properties, sizeof properties) != sizeof properties) return BlockStatus::kCannotRead;
  crc_ = crc32Continue(0, properties, sizeof properties);
  left_ -= kLzmaPropertiesSize;
  if (readLe32(properties + 1) > kMaxBlockDictionary) return BlockStatus::kBadProperties;
  state_ = static_cast<State*>(std::malloc(sizeof(State)));
  in_ = static_cast<uint8_t*>(std::malloc(kInputSize));
  if (!state_ || !in_) return BlockStatus::kNoMemory;
  CLzmaDec& d = state_->decoder;
  LzmaDec_Construct(&d);
  const SRes res = LzmaDec_AllocateProbs(&d, properties, kLzmaPropertiesSize, &gAlloc);
  if (res == SZ_ERROR_MEM) return BlockStatus::kNoMemory;
  if (res != SZ_OK) return BlockStatus::kBadProperties;
  // A block smaller than its dictionary never reaches back further than
  // its own content, so the window need hold no more.
  const size_t window = d.prop.dicSize < unpacked_ ? d.prop.dicSize : unpacked_;
  d.dic = static_cast<Byte*>(std::malloc(window));
  if (!d.dic) return BlockStatus::kNoMemory;
  d.dicBufSize = window;
  LzmaDec_Init(&d);
  return BlockStatus::kOk;
}

BlockStatus BlockReader::read(uint8_t* out, size_t size) {
  if (!state_ || size > unpacked_ - done_) return BlockStatus::kDamaged;
  while (size > 0) {
    if (inPos_ == inEnd_) {
      if (left_ == 0) return BlockStatus::kDamaged;  // the stream wants more than the record holds
      if (const BlockStatus s = fill(); s != BlockStatus::kOk) return s;
    }
    SizeT outLength = size, inLength = inEnd_ - inPos_;
    ELzmaStatus status;
    const SRes res =
        LzmaDec_DecodeToBuf(&state_->decoder, out, &outLength, in_ + inPos_, &inLength, LZMA_FINISH_ANY, &status);
    inPos_ += inLength;
    out += outLength;
    size -= outLength;
    done_ += uint32_t(outLength);
    if (res != SZ_OK || status == LZMA_STATUS_FINISHED_WITH_MARK) {
      // An end mark before the last byte: the block is shorter than it says.
      if (res != SZ_OK || size > 0) return BlockStatus::kDamaged;
      ended_ = true;
    }
    if (outLength == 0 && inLength == 0 && inPos_ < inEnd_) return BlockStatus::kDamaged;
  }
  return BlockStatus::kOk;
}

BlockStatus BlockReader::finish() {
  if (!state_ || done_ != unpacked_) return BlockStatus::kDamaged;
  // The stream may still hold its end mark.
  while (!ended_) {
    uint8_t none;  // the decoder copies nothing to it, but wants a place
    SizeT outLength = 0, inLength = inEnd_ - inPos_;
    ELzmaStatus status;
    const SRes res =
        LzmaDec_DecodeToBuf(&state_->decoder, &none, &outLength, in_ + inPos_, &inLength, LZMA_FINISH_END, &status);
    inPos_ += inLength;
    if (res != SZ_OK) return BlockStatus::kDamaged;
    if (status == LZMA_STATUS_FINISHED_WITH_MARK || status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK) break;
    if (status != LZMA_STATUS_NEEDS_MORE_INPUT || (inPos_ == inEnd_ && left_ == 0)) return BlockStatus::kDamaged;
    if (inPos_ == inEnd_) {
      if (const BlockStatus s = fill(); s != BlockStatus::kOk) return s;
    }
  }
  // Bytes after the stream would be outside every check but the CRC.
  if (inPos_ != inEnd_ || left_ != 0) return BlockStatus::kDamaged;
  return crc_ == expectCrc_ ? BlockStatus::kOk : BlockStatus::kDamaged;
}

}  // namespace onesetup
