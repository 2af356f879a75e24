// The parse: the cheapest codes for a block as a shortest path in bits over
// the match finder's candidates, then the codes written out.
#include "encoder/encoder_parts.h"

namespace onesetup {
namespace jc_parts {

void Encoder::chooseLiteralWidth(uint32_t start, uint32_t end, bool first) {
  bool present[256] = {};
  for (uint32_t i = start; i < end; ++i) present[data_[i]] = true;
  present[0] = false;
  auto fits = [&present](uint32_t base) {
    for (uint32_t b = 1; b < 256; ++b)
      if (present[b] && ((b - base) & 0xFF) >= 128) return false;
    return true;
  };
  uint32_t width = 8, base = 0;
  if (!first && litWidth_ == 7 && fits(litBase_)) {
    width = 7;
    base = litBase_;
  } else {
    for (uint32_t b = 0; b < 256; ++b) {
      if (fits(b)) {
        width = 7;
        base = b;
        break;
      }
    }
  }
  if (first || width != litWidth_ || base != litBase_) {
    bits_.put(0x1, 3);
    bits_.put(0, 4);
    bits_.put(0, 1);
    bits_.put(width == 8 ? 1 : 0, 1);
    if (width == 7) bits_.put(base, 8);
  }
  litWidth_ = width;
  litBase_ = base;
}

uint32_t Encoder::parse(uint32_t start, uint32_t end, uint32_t w, const BlockMatches& block, std::vector<Step>& steps,
                        uint32_t& endRep) {
  const uint32_t count = end - start;
  for (uint32_t k = 0; k <= count; ++k) nodes_[k].cost = kInfinite;
  nodes_[0] = {0, 0, 0, rep_, 0, Code::kLiteral, 0};
  const uint32_t nice = options_.niceLength;

  auto relax = [this](uint32_t to, uint32_t cost, uint32_t from, Code code, uint32_t dist, uint32_t rep) {
    Node& n = nodes_[to];
    if (cost < n.cost) n = {cost, from, dist, rep, 0, code, 0};
  };

  // Follow-ups of a match of `len` bytes from distance d at position k that
  // costs `cost` bits: after one or two single bytes, the same distance
  // again as a last-distance match. The parse keeps one last distance per
  // position, that of its cheapest way there, so without these edges a
  // structure repeated with a changed byte often loses its distance at the
  // change. Taken from a match's full length, where the next byte differs.
  auto followUps = [&](uint32_t k, uint32_t len, uint32_t d, uint32_t cost, Code code) {
    const uint32_t first = start + k + len;  // the first single byte
    uint32_t priced = 0;                     // single bytes whose bits `cost` holds
    for (uint32_t between = 1; between <= kBetweenMax; ++between) {
      const uint32_t at = first + between;  // where the last-distance match starts
      if (at + 2 > end) return;
      if (data_[at] != data_[at - d] || data_[at + 1] != data_[at + 1 - d]) continue;
      for (; priced < between; ++priced) {
        const uint32_t bits = singleByte(start, first + priced).bits;
        if (bits == kInfinite) return;
        cost += bits;
      }
      const uint32_t rest = 2 + matchLength(at + 2, at + 2 - d, end - at - 2);
      Node& n = nodes_[at + rest - start];
      const uint32_t total = cost + repBits(rest);
      if (total < n.cost) n = {total, k, d, d, len, code, uint8_t(between)};
    }
  };

  // The distance of the one-byte copy at each position: that of the
  // nearest same byte before it, if it is 14 or less; else 0.
  {
    uint32_t lastSeen[256];
    std::fill(lastSeen, lastSeen + 256, kNone);
    for (uint32_t j = start >= 14 ? start - 14 : 0; j < start; ++j) lastSeen[data_[j]] = j;
    for (uint32_t j = start; j < end; ++j) {
      const uint32_t d = j - lastSeen[data_[j]];
      near_[j - start] = uint8_t(lastSeen[data_[j]] != kNone && d <= 14 ? d : 0);
      lastSeen[data_[j]] = j;
    }
  }

  uint32_t skipUntil = 0;
  for (uint32_t k = 0; k < count; ++k) {
    if (k < skipUntil) continue;
    const Node node = nodes_[k];
    if (node.cost == kInfinite) continue;
    const uint32_t i = start + k;
    const uint32_t limit = count - k;

    // Of the codes for this one byte only the cheapest can be on a
    // shortest path: they all lead to the next position with the same D.
    const SingleByte one = singleByte(start, i);
    if (one.bits != kInfinite) relax(k + 1, node.cost + one.bits, k, one.code, one.dist, node.rep);

    if (node.rep <= i && limit >= 2) {
      const uint32_t len = matchLength(i, i - node.rep, limit);
      if (len >= nice) {
        relax(k + len, node.cost + repBits(len), k, Code::kRep, node.rep, node.rep);
        skipUntil = k + len;
        continue;
      }
      for (uint32_t l = 2; l <= len; ++l) relax(k + l, node.cost + repBits(l), k, Code::kRep, node.rep, node.rep);
      if (len >= 2) followUps(k, len, node.rep, node.cost + repBits(len), Code::kRep);
    }

    const Match* m = block.matches.get() + block.start[k];
    const Match* mEnd = block.matches.get() + block.start[k + 1];
    if (m != mEnd && mEnd[-1].len >= nice) {
      const Match longest = mEnd[-1];
      relax(k + longest.len, node.cost + longBits(longest.dist, longest.len, w), k, Code::kLong, longest.dist,
            longest.dist);
      skipUntil = k + longest.len;
      continue;
    }
    // Each candidate covers the lengths its shorter predecessor could not
    // reach. The distance part of a long match's price is the same for all
    // of them, so it is worked out once per candidate.
    uint32_t shorter = 1;
    for (; m != mEnd; ++m) {
      const uint32_t d = m->dist;
      uint32_t l = shorter + 1;
      if (d <= 127) {
        for (; l <= 5 && l <= m->len; ++l) relax(k + l, node.cost + kShortBits, k, Code::kShort, d, d);
        if (m->len <= 5) followUps(k, m->len, d, node.cost + kShortBits, Code::kShort);
      }
      const uint32_t bonus = lengthBonus(d);
      const uint32_t distCost = node.cost + 2 + gammaBits((d >> w) + 3) + w;
      l = std::max(l, bonus + 2);
      // Past a few bytes only the longest length of each gamma size
      // class and the full length get an edge: the lengths in between end
      // where the next code mostly has the same choices anyway.
      const uint32_t dense = std::min(m->len, kDenseLengths + bonus);
      for (; l <= dense; ++l) relax(k + l, distCost + gammaBits(l - bonus), k, Code::kLong, d, d);
      while (l <= m->len) {
        const uint32_t v = l - bonus;
        const uint32_t top = std::min(m->len, (v | ((1u << (bitLength(v) - 1)) - 1)) + bonus);
        relax(k + top, distCost + gammaBits(top - bonus), k, Code::kLong, d, d);
        l = top + 1;
      }
      if (m->len >= bonus + 2) followUps(k, m->len, d, distCost + gammaBits(m->len - bonus), Code::kLong);
      shorter = m->len;
    }

    if (litWidth_ == 8 && limit >= kRawBlock)
      relax(k + kRawBlock, node.cost + kRawFirstBits, k, Code::kRaw, 0, node.rep);
  }

  const uint32_t total = nodes_[count].cost;
  steps.clear();
  if (total == kInfinite) return kInfinite;
  for (uint32_t k = count; k > 0;) {
    const Node& n = nodes_[k];
    if (n.between == 0) {
      steps.push_back({n.code, start + n.from, k - n.from, n.dist});
    } else {
      // Backwards: the last-distance match, the single bytes, the match.
      const uint32_t first = start + n.from + n.firstLen;
      steps.push_back({Code::kRep, first + n.between, start + k - first - n.between, n.dist});
      for (uint32_t j = n.between; j-- > 0;) {
        const SingleByte one = singleByte(start, first + j);
        steps.push_back({one.code, first + j, 1, one.dist});
      }
      steps.push_back({n.code, start + n.from, n.firstLen, n.dist});
    }
    k = n.from;
  }
  std::reverse(steps.begin(), steps.end());
  endRep = nodes_[count].rep;
  return total;
}

uint32_t Encoder::preferredWidth(const std::vector<Step>& steps) const {
  uint64_t price[32] = {};
  bool any = false;
  for (const Step& s : steps) {
    if (s.code != Code::kLong) continue;
    any = true;
    for (uint32_t w = 1; w <= 31; ++w) price[w] += gammaBits((s.dist >> w) + 3) + w;
  }
  if (!any) return width_;
  uint32_t best = width_;
  for (uint32_t w = 1; w <= 31; ++w)
    if (price[w] + widthChangeBits(w) + 16 < price[best]) best = w;
  return best;
}

void Encoder::emit(const std::vector<Step>& steps) {
  for (size_t s = 0; s < steps.size(); ++s) {
    const Step& step = steps[s];
    switch (step.code) {
      case Code::kLiteral:
        bits_.put(1, 1);
        bits_.put((data_[step.pos] - litBase_) & 0xFF, litWidth_);
        break;
      case Code::kZero:
        bits_.put(0x1, 3);
        bits_.put(1, 4);
        break;
      case Code::kCopyOne:
        bits_.put(0x1, 3);
        bits_.put(step.dist + 1, 4);
        break;
      case Code::kRep:
        bits_.put(0x1, 2);
        bits_.gamma(2);
        bits_.gamma(step.len);
        break;
      case Code::kShort:
        bits_.put(0, 3);
        bits_.put(step.dist, 7);
        bits_.put(step.len - 2, 2);
        break;
      case Code::kLong:
        bits_.put(0x1, 2);
        bits_.gamma((step.dist >> width_) + 3);
        bits_.put(step.dist & ((1u << width_) - 1), width_);
        bits_.gamma(step.len - lengthBonus(step.dist));
        break;
      case Code::kRaw: {
        bits_.put(0x1, 3);
        bits_.put(0, 4);
        bits_.put(1, 1);
        // Back-to-back raw blocks share one prefix.
        for (;;) {
          const Step& raw = steps[s];
          for (uint32_t j = 0; j < kRawBlock; ++j) bits_.put(data_[raw.pos + j], 8);
          const bool more = s + 1 < steps.size() && steps[s + 1].code == Code::kRaw;
          bits_.put(more ? 1 : 0, 1);
          if (!more) break;
          ++s;
        }
        break;
      }
    }
  }
}

}  // namespace jc_parts
}  // namespace onesetup
