// The reader's decoding rules, taken a bit at a time: this runs beside an
// encoder that is many times slower, so clarity wins over speed here.
#include "encoder/jc_stream_check.h"

#include <cstring>

#include "format/bytes.h"

namespace onesetup {

namespace {

constexpr uint32_t kRawBlock = 256;

}  // namespace

bool JcStreamCheck::take(uint32_t n, uint32_t& value) {
  const uint64_t wordBits = 8 * uint64_t(bits_->wordBytes);
  if (bit_ + n > wordBits + bits_->pendingCount) return false;
  value = 0;
  for (uint32_t k = 0; k < n; ++k, ++bit_) {
    uint32_t b;
    if (bit_ < wordBits) {
      const uint32_t w = readLe32(bits_->words + bit_ / 32 * 4);
      b = (w >> (31 - bit_ % 32)) & 1;
    } else {
      b = (bits_->pending >> (bits_->pendingCount - 1 - uint32_t(bit_ - wordBits))) & 1;
    }
    value = value << 1 | b;
  }
  return true;
}

bool JcStreamCheck::gamma(uint32_t& value) {
  uint32_t v = 1, bit, more;
  do {
    if (v >= 0x80000000u || !take(1, bit) || !take(1, more)) return false;
    v = 2 * v + bit;
  } while (more);
  value = v;
  return true;
}

// Every byte before pos_ equals the content, so the byte the reader copies
// from `distance` back is the content's.
bool JcStreamCheck::copy(uint32_t distance, uint64_t length) {
  if (distance == 0 || distance > pos_ || pos_ - distance < from_ || length > upTo_ - pos_) return false;
  for (uint32_t k = 0; k < length; ++k)
    if (byte(pos_ + k) != byte(pos_ - distance + k)) return false;
  pos_ += uint32_t(length);
  return true;
}

bool JcStreamCheck::advance(const uint8_t* content, uint32_t from, uint32_t upTo, const JcBits& bits) {
  if (failed_ || upTo > size_ || pos_ < from) return failed_ = true, false;
  bits_ = &bits;
  content_ = content;
  from_ = from;
  upTo_ = upTo;
  auto fail = [this] {
    failed_ = true;
    return false;
  };
  uint32_t v;
  while (pos_ < upTo) {
    if (!take(1, v)) return fail();
    if (v) {  // 1: literal
      if (litWidth_ == 0 || !take(litWidth_, v) || uint8_t(v + litBase_) != byte(pos_)) return fail();
      ++pos_;
      continue;
    }
    if (!take(1, v)) return fail();
    if (v) {  // 0 1: match
      uint32_t g, n;
      if (!gamma(g)) return fail();
      if (g == 2) {
        if (!gamma(n) || !copy(lastDist_, n)) return fail();
        continue;
      }
      uint32_t x;
      if (!take(indexWidth_, x) || g - 3 > (0xFFFFFFFFu >> indexWidth_)) return fail();
      const uint32_t d = (g - 3) << indexWidth_ | x;
      lastDist_ = d;
      if (!gamma(n) || !copy(d, uint64_t(n) + jcLengthBonus(d))) return fail();
      continue;
    }
    if (!take(1, v)) return fail();
    if (v) {  // 0 0 1: short codes
      if (!take(4, v)) return fail();
      if (v == 1) {
        if (byte(pos_) != 0) return fail();
        ++pos_;
      } else if (v >= 2) {
        if (!copy(v - 1, 1)) return fail();
      } else if (!take(1, v)) {
        return fail();
      } else if (v) {  // raw blocks
        uint32_t more = 1;
        while (more) {
          if (upTo - pos_ < kRawBlock) return fail();
          for (uint32_t k = 0; k < kRawBlock; ++k)
            if (!take(8, v) || v != byte(pos_ + k)) return fail();
          pos_ += kRawBlock;
          if (!take(1, more)) return fail();
        }
      } else {  // literal width
        if (!take(1, v)) return fail();
        litWidth_ = 7 + v;
        litBase_ = 0;
        if (litWidth_ == 7 && !take(8, litBase_)) return fail();
      }
      continue;
    }
    // 0 0 0: near match or index width; the end code does not belong here
    uint32_t o, m;
    if (!take(7, o) || !take(2, m)) return fail();
    if (o != 0) {
      lastDist_ = o;
      if (!copy(o, m + 2)) return fail();
    } else if (m == 0 || !take(m + 3, indexWidth_) || indexWidth_ < 1 || indexWidth_ > 31) {
      return fail();
    }
  }
  // The encoder has sent the codes up to `upTo` and nothing after them.
  if (bit_ != 8 * uint64_t(bits.wordBytes) + bits.pendingCount) return fail();
  bits_ = nullptr;
  return true;
}

bool JcStreamCheck::finish(const JcBits& bits) {
  if (failed_ || pos_ != size_) return false;
  bits_ = &bits;
  uint32_t v;
  // Width codes sent after the last byte, then the end code.
  for (;;) {
    uint32_t prefix, o, m;
    if (!take(3, prefix) || prefix != 0 || !take(7, o) || !take(2, m) || o != 0) return failed_ = true, false;
    if (m == 0) break;
    if (!take(m + 3, v) || v < 1 || v > 31) return failed_ = true, false;
  }
  // Only the padding of the last word may follow, all zero.
  const uint64_t total = 8 * uint64_t(bits.wordBytes) + bits.pendingCount;
  if (bits.pendingCount != 0 || total - bit_ >= 32) return failed_ = true, false;
  while (bit_ < total)
    if (!take(1, v) || v != 0) return failed_ = true, false;
  bits_ = nullptr;
  return true;
}

}  // namespace onesetup
