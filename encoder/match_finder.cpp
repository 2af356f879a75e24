// The match finder: candidate matches of every position of a block, from
// head tables for 2 to 4 bytes and hash chains for longer ones.
#include "encoder/encoder_parts.h"

namespace onesetup {
namespace jc_parts {

void Encoder::findMatches(uint32_t start, uint32_t end, BlockMatches& block) {
  // Each position gets its head candidates and then its chain candidates; matchStart[i - start] is
  // the offset of position i's first candidate, and the entry at end - start closes the last
  // position's range.
  uint32_t* const matchStart = beginBlock(start, end, block);
  size_t count = 0;
  uint32_t skipUntil = start;
  for (uint32_t i = start; i < end; ++i) {
    // The prefetch is skipped for the last few positions of the block.
    if (i + kPrefetchAhead + 8 <= end) {
      __builtin_prefetch(headEntry(i + kPrefetchAhead));
      __builtin_prefetch(chainEntry(i + kPrefetchAhead));
    }
    matchStart[i - start] = uint32_t(count);
    block.reserve(count, perPosition());
    Match* const matches = block.matches.get();
    const uint32_t limit = end - i;
    // Positions inside a match of niceLength or more get no candidates, but they are still
    // inserted below so that later positions can find them.
    if (i >= skipUntil && limit >= 2) {
      uint32_t best = headMatches(i, limit, limit, matches, count);
      best = chainMatches(i, limit, best, matches, count);
      if (best >= options_.niceLength) skipUntil = i + best;
    }
    // Inserting after the lookup keeps a position from matching itself.
    insertHeads(i);
    insertChain(i);
  }
  matchStart[end - start] = uint32_t(count);
}

// This stage fills only the head candidates, capped at niceLength, for findChainMatches to take up
// later; 3 is the most headMatches adds per position, one from each table.
void Encoder::findHeadMatches(uint32_t start, uint32_t end, BlockMatches& heads) {
  uint32_t* const matchStart = beginBlock(start, end, heads);
  size_t count = 0;
  for (uint32_t i = start; i < end; ++i) {
    if (i + kPrefetchAhead + 8 <= end) __builtin_prefetch(headEntry(i + kPrefetchAhead));
    matchStart[i - start] = uint32_t(count);
    heads.reserve(count, 3);
    const uint32_t limit = end - i;
    if (limit >= 2) headMatches(i, limit, std::min(limit, options_.niceLength), heads.matches.get(), count);
    insertHeads(i);
  }
  matchStart[end - start] = uint32_t(count);
}

void Encoder::findChainMatches(uint32_t start, uint32_t end, const BlockMatches& heads, BlockMatches& block) {
  uint32_t* const matchStart = beginBlock(start, end, block);
  size_t count = 0;
  uint32_t skipUntil = start;
  const uint32_t nice = options_.niceLength;
  for (uint32_t i = start; i < end; ++i) {
    if (i + kPrefetchAhead + 8 <= end) __builtin_prefetch(chainEntry(i + kPrefetchAhead));
    matchStart[i - start] = uint32_t(count);
    block.reserve(count, perPosition());
    Match* const matches = block.matches.get();
    const uint32_t limit = end - i;
    if (i >= skipUntil && limit >= 2) {
      const Match* m = heads.matches.get() + heads.start[i - start];
      const Match* mEnd = heads.matches.get() + heads.start[i - start + 1];
      uint32_t best = 1;
      if (m != mEnd) {
        std::copy(m, mEnd, matches + count);
        count += size_t(mEnd - m);
        Match& last = matches[count - 1];
        // A head candidate that reached the niceLength cap may run longer, so it is measured again
        // up to the real limit before the chain walk must beat it.
        if (last.len >= nice && last.len < limit) last.len = matchLength(i, i - last.dist, limit);
        best = last.len;
      }
      best = chainMatches(i, limit, best, matches, count);
      if (best >= nice) skipUntil = i + best;
    }
    insertChain(i);
  }
  matchStart[end - start] = uint32_t(count);
}

uint32_t Encoder::headMatches(uint32_t i, uint32_t limit, uint32_t cap, Match* matches, size_t& count) const {
  const uint32_t nice = options_.niceLength;
  uint32_t best = 1;
  // The pair table is indexed by the two bytes themselves, so both are known to match, and
  // measuring starts at i + 2; entries are stored with base_ added and read back by subtracting
  // it.
  const uint32_t pairPos = head2_[uint32_t(data_[i]) << 8 | data_[i + 1]] - base_;
  if (pairPos != kNone && i - pairPos < kWindow) {
    best = 2 + matchLength(i + 2, pairPos + 2, cap - 2);
    matches[count++] = {best, i - pairPos};
  }
  // The newest position of a table, tried as one more candidate.
  auto tryHead = [&](uint32_t cand) {
    // A candidate can beat `best` only if it also matches at offset best, so that single byte
    // rejects most candidates early; the 3- and 4-byte tables are hashed, so matchLength checks
    // the rest.
    if (cand == kNone || i - cand >= kWindow || data_[cand + best] != data_[i + best]) return;
    const uint32_t len = matchLength(i, cand, cap);
    // Only longer matches are recorded, so each position's list grows strictly in length and its
    // last entry is the longest.
    if (len > best) {
      best = len;
      matches[count++] = {len, i - cand};
    }
  };
  if (limit >= 3 && best < nice && best < limit) tryHead(head3_[hash3(i)] - base_);
  if (limit >= 4 && best < nice && best < limit) tryHead(head4_[hash4(i)] - base_);
  return best;
}

uint32_t Encoder::chainMatches(uint32_t i, uint32_t limit, uint32_t best, Match* matches, size_t& count) const {
  const uint32_t nice = options_.niceLength;
  if (limit < kChainMin || best >= nice || best >= limit) return best;
  uint32_t cand = headChain_[hashChain(i)] - base_;
  for (uint32_t depth = options_.chainDepth; cand != kNone && depth > 0; --depth) {
    const uint32_t d = i - cand;
    // The chain runs from newer to older positions, so once one is out of the window the rest are
    // too; prevChain_ is a ring of window size, and its links are valid only within the window.
    if (d >= kWindow) break;
    if (data_[cand + best] == data_[i + best]) {
      const uint32_t len = matchLength(i, cand, limit);
      if (len > best) {
        best = len;
        matches[count++] = {len, d};
        if (len >= nice || len == limit) break;
      }
    }
    cand = prevChain_[cand & kWindowMask] - base_;
  }
  return best;
}

void Encoder::insertHeads(uint32_t pos) {
  const uint32_t entry = pos + base_;
  // Each table is updated only when its bytes lie inside the data.
  if (pos + 1 < size_) head2_[uint32_t(data_[pos]) << 8 | data_[pos + 1]] = entry;
  if (pos + 2 < size_) head3_[hash3(pos)] = entry;
  if (pos + 3 < size_) head4_[hash4(pos)] = entry;
}

void Encoder::insertChain(uint32_t pos) {
  if (pos + kChainMin > size_) return;
  const uint32_t h = hashChain(pos);
  prevChain_[pos & kWindowMask] = headChain_[h];
  headChain_[h] = pos + base_;
}

}  // namespace jc_parts
}  // namespace onesetup
