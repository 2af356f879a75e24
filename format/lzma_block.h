// Reading a solid block (descriptor.h) as a stream: its content comes out
// a piece at a time, so that reading it takes the dictionary and a few
// small buffers, never the block. The LZMA decoding itself is the LZMA
// SDK's decoder (lzma-dev); this checks what the package says about it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "format/descriptor.h"

namespace onesetup {

// The largest dictionary a block may ask for: what decoding one costs.
constexpr uint32_t kMaxBlockDictionary = 64u << 20;
constexpr uint32_t kLzmaPropertiesSize = 5;

// Where the block record's bytes come from, in order.
class BlockSource {
 public:
  // Reads up to `size` bytes into `out`; returns how many (0: none left, or
  // the bytes cannot be read).
  virtual size_t read(uint8_t* out, size_t size) = 0;

 protected:
  ~BlockSource() = default;
};

enum class BlockStatus {
  kOk,
  kBadProperties,  // properties the decoder refuses, or a dictionary over kMaxBlockDictionary
  kNoMemory,
  kDamaged,     // the stream does not decode, ends early or late, or the record's CRC differs
  kCannotRead,  // the source gave fewer bytes than the record holds
};

class BlockReader {
 public:
  BlockReader();
  ~BlockReader();
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  // Starts on `block`, whose record `source` delivers from its first byte
  // (it must stay alive until finish()); reads the properties and sets up
  // the decoder. A reader that started a block before frees it first.
  BlockStatus begin(const SolidBlock& block, BlockSource& source);

  // The next `size` bytes of the block's content into `out`; kDamaged also
  // when they would reach past the block's unpacked size.
  BlockStatus read(uint8_t* out, size_t size);

  // After the last byte of the content: the stream must end with the
  // record, and the record's CRC-32 must match the block's.
  BlockStatus finish();

  // Bytes of content given out since begin().
  uint32_t position() const { return done_; }

  // Frees the decoder's memory (also done by the destructor).
  void release();

 private:
  BlockStatus fill();

  struct State;
  State* state_ = nullptr;
  BlockSource* source_ = nullptr;
  uint8_t* in_ = nullptr;  // input buffer
  size_t inPos_ = 0;       // next byte of in_ not yet decoded
  size_t inEnd_ = 0;       // bytes of in_ filled
  uint32_t left_ = 0;      // record bytes not yet read from the source
  uint32_t crc_ = 0;       // of the record bytes read so far
  uint32_t expectCrc_ = 0;
  uint32_t unpacked_ = 0;
  uint32_t done_ = 0;
  bool ended_ = false;  // the stream's end mark was met
};

}  // namespace onesetup
