// Checking a JC stream while it is made, against the content it is made
// from, for an encoder that holds only a window of the content.
#pragma once
#include <cstddef>
#include <cstdint>

#include "format/jc_codes.h"

namespace onesetup {

// The bits of a stream made so far: whole 32-bit words (little-endian, as
// the stream stores them), then `pendingCount` bits not yet a word, the
// oldest highest among the low bits of `pending`.
struct JcBits {
  const uint8_t* words = nullptr;
  size_t wordBytes = 0;  // a multiple of 4
  uint32_t pending = 0;
  uint32_t pendingCount = 0;  // 0..31
};

// Decodes the bit data of a JC stream as the reader does, code by code,
// and compares every byte it would write with the content. Since every byte
// before the one being checked has matched, a copy is compared with the
// content `d` bytes back instead of an output buffer; so the check needs
// only the content that the encoder still holds (its match window), and
// it finds the first byte that the reader would unpack wrongly.
//
// Call order: advance() with the bits made so far whenever the encoder has
// sent every code for the content up to a position, then dropWords() for
// the whole words that may go (the next call's bits start after them), and
// finish() once the end code and the padding are made.
class JcStreamCheck {
 public:
  explicit JcStreamCheck(uint32_t size) : size_(size) {}

  // Decodes the codes that produce the content up to position `upTo`.
  // `content[p - from]` is content byte p for every p in [from, upTo); `bits`
  // starts with the first word not yet dropped. Returns false (for good)
  // at the first byte that differs, at a code that a reader would refuse or
  // that reaches before `from` or past `upTo`, or when the codes up to
  // `upTo` do not take exactly the bits given.
  bool advance(const uint8_t* content, uint32_t from, uint32_t upTo, const JcBits& bits);

  // The first `bytes` bytes of the words that the last advance() read
  // (whole words it has used up) are gone.
  void dropWords(size_t bytes) { bit_ -= 8 * uint64_t(bytes); }

  // After the last advance(), with the end code and the padding made:
  // whether the next code is the end code, all `size` bytes were checked,
  // and no bit is left but the padding of the last word.
  bool finish(const JcBits& bits);

 private:
  // The next `n` bits (0..32), or false when the bits given end before.
  bool take(uint32_t n, uint32_t& value);
  bool gamma(uint32_t& value);
  bool copy(uint32_t distance, uint64_t length);
  uint8_t byte(uint32_t pos) const { return content_[pos - from_]; }

  const uint32_t size_;
  const JcBits* bits_ = nullptr;  // during advance() and finish()
  const uint8_t* content_ = nullptr;
  uint32_t from_ = 0;
  uint32_t upTo_ = 0;

  uint64_t bit_ = 0;         // next bit, counted from the first word of `bits`
  uint32_t pos_ = 0;         // content bytes checked
  uint32_t lastDist_ = 1;    // D
  uint32_t indexWidth_ = 8;  // W
  uint32_t litWidth_ = 0;    // L; 0 before the first literal-width code
  uint32_t litBase_ = 0;     // B
  bool failed_ = false;
};

}  // namespace onesetup
