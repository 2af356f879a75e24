// The JC encoder's parts, shared by the files that hold them: the
// constants and candidate lists of the match finder (match_finder.cpp),
// the parse and the code output (parse.cpp), and the run over blocks and
// windows (jc_encoder.cpp). Not a public interface: only those three
// include it.
#pragma once
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>
#ifdef __linux__
#include <sys/mman.h>
#endif

#include "encoder/bit_writer.h"
#include "encoder/jc_encoder.h"
#include "encoder/jc_stream_check.h"
#include "encoder/stage_pipeline.h"
#include "format/bytes.h"
#include "format/jc_codes.h"
#include "format/packed_record.h"

namespace onesetup {
namespace jc_parts {

constexpr uint32_t kBlockSize = 1u << 16;  // positions per parse
// Distances up to 2 MiB. A window of 4 MiB found a few bytes more per file
// (0.04% on DLLs) for twice the chain table of a large input: 16 MiB
// instead of 8, the largest part of the builder's peak memory.
constexpr uint32_t kWindowBits = 21;
constexpr uint32_t kWindow = 1u << kWindowBits;
constexpr uint32_t kWindowMask = kWindow - 1;
constexpr uint32_t kHash3Bits = 16;
constexpr uint32_t kHash4Bits = 18;
constexpr uint32_t kChainMin = 5;      // bytes that a chain's hash covers
constexpr uint32_t kDenseLengths = 8;  // sent lengths of a long match that each get an edge
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kInfinite = 0xFFFFFFFFu;
constexpr uint32_t kRawBlock = kJcRawBlock;
constexpr uint32_t kPrefetchAhead = 16;  // positions
constexpr uint32_t kBetweenMax = 2;      // single bytes between a match and its last-distance follow-up
// Bytes past a block that its last positions' hashes read (8 for the chain
// hash), which a window read in pieces must already hold.
constexpr uint32_t kLookahead = 8;

// Bit prices of the fixed-size codes.
constexpr uint32_t kZeroBits = kJcShortCodeBits;                   // 0 0 1, v = 1
constexpr uint32_t kCopyOneBits = kJcShortCodeBits;                // 0 0 1, v = d + 1
constexpr uint32_t kShortBits = kJcNearCodeBits;                   // 0 0 0, 7 bits o, 2 bits m
constexpr uint32_t kRawFirstBits = 3 + 4 + 1 + 8 * kRawBlock + 1;  // prefix, bytes, "no more"

// Data and continuation bit for every bit below the leading one.
inline uint32_t gammaBits(uint32_t v) { return 2 * (bitLength(v) - 1); }

inline uint32_t lengthBonus(uint32_t d) { return jcLengthBonus(d); }

inline uint32_t repBits(uint32_t len) { return 2 + 2 + gammaBits(len); }

// Price of a long match, or kInfinite when the length is below what the
// distance's bonus allows (the sent length must be at least 2).
inline uint32_t longBits(uint32_t d, uint32_t len, uint32_t w) {
  const uint32_t bonus = lengthBonus(d);
  if (len < bonus + 2) return kInfinite;
  return 2 + gammaBits((d >> w) + 3) + w + gammaBits(len - bonus);
}

inline uint32_t widthChangeBits(uint32_t w) { return 3 + 7 + 2 + (w <= 15 ? 4 : 5); }

// A table of positions that the match finder reads at random. The big ones
// (a chain link per window position, a head per hash) are far larger than
// the caches, so nearly every chain step is a TLB miss as well as a cache
// miss; on Linux they are asked for in huge pages, which removes most of the
// TLB misses. Elsewhere it is a plain allocation.
class PositionTable {
 public:
  PositionTable() = default;
  PositionTable(const PositionTable&) = delete;
  PositionTable& operator=(const PositionTable&) = delete;
  ~PositionTable() { release(); }

  // Makes the table at least `count` entries long. Entries it gains are 0;
  // the others keep what an earlier use left in them.
  void reserve(size_t count) {
    if (count <= capacity_) return;
    release();
    const size_t bytes = bytesFor(count);
#ifdef __linux__
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    if (bytes >= kHugePage) madvise(p, bytes, MADV_HUGEPAGE);
#else
    void* p = std::calloc(bytes, 1);
    if (!p) throw std::bad_alloc();
#endif
    data_ = static_cast<uint32_t*>(p);
    capacity_ = bytes / sizeof(uint32_t);
    bytes_ = bytes;
  }

  // Sets every entry to 0.
  void clear() { std::fill(data_, data_ + capacity_, 0u); }

  // Gives the memory back when it is larger than `keepBytes`.
  void trim(size_t keepBytes) {
    if (bytes_ > keepBytes) release();
  }

  // The memory a table of `count` entries takes: whole huge pages, or for a
  // table smaller than one, whole small pages.
  static size_t bytesFor(size_t count) {
    const size_t bytes = count * sizeof(uint32_t);
    const size_t page = bytes < kHugePage ? kSmallPage : kHugePage;
    return (bytes + page - 1) / page * page;
  }

  uint32_t& operator[](size_t i) { return data_[i]; }
  uint32_t operator[](size_t i) const { return data_[i]; }

 private:
  static constexpr size_t kHugePage = size_t(2) << 20;
  static constexpr size_t kSmallPage = 4096;

  void release() {
    if (!data_) return;
#ifdef __linux__
    munmap(data_, bytes_);
#else
    std::free(data_);
#endif
    data_ = nullptr;
    capacity_ = 0;
    bytes_ = 0;
  }

  uint32_t* data_ = nullptr;
  size_t capacity_ = 0;  // entries
  size_t bytes_ = 0;
};

enum class Code : uint8_t { kLiteral, kZero, kCopyOne, kRep, kShort, kLong, kRaw };

// The cheapest way found to a position. An edge is one code, or a
// follow-up: a match (code, firstLen bytes from dist), `between` single
// bytes, then the rest from the same distance as a last-distance match.
struct Node {
  uint32_t cost;      // bits from the block start
  uint32_t from;      // block-relative position the edge starts at
  uint32_t dist;      // distance of the edge's code, if it has one
  uint32_t rep;       // last distance D after the edge
  uint32_t firstLen;  // follow-up: length of its first match
  Code code;          // follow-up: code of its first match
  uint8_t between;    // follow-up: single bytes before the last-distance match; 0 for one code
};

// The cheapest code of one single byte: the zero-byte code, a one-byte copy
// or a literal.
struct SingleByte {
  uint32_t bits;  // kInfinite when no code fits (a literal outside the 7-bit window)
  Code code;
  uint32_t dist;  // of a one-byte copy
};

struct Match {
  uint32_t len;
  uint32_t dist;
};

struct Step {
  Code code;
  uint32_t pos;  // absolute position of the first byte it produces
  uint32_t len;
  uint32_t dist;
};

// The candidate matches of one block, as the match finder leaves them for
// the parse: the run of position k is matches[start[k]] .. matches[start[k + 1]].
struct BlockMatches {
  std::unique_ptr<Match[]> matches;  // left uninitialised: written before read
  size_t capacity = 0;
  std::vector<uint32_t> start;

  // Makes room for `more` matches after the first `used`.
  void reserve(size_t used, size_t more) {
    if (used + more <= capacity) return;
    const size_t grown = std::max(used + more, capacity * 2);
    std::unique_ptr<Match[]> bigger(new Match[grown]);
    std::copy(matches.get(), matches.get() + used, bigger.get());
    matches = std::move(bigger);
    capacity = grown;
  }

  // Gives the candidates' memory back when it holds more than `keep`.
  void trim(size_t keep) {
    if (capacity <= keep) return;
    matches.reset();
    capacity = 0;
  }
};

// The match finder's tables and the parse's buffers, kept from one stream to
// the next so that a run of small files does not map, fault in and unmap
// them once per file.
//
// Contents never carry over, yet the tables are not refilled for each
// stream (for a small input that cost more than its encoding): a table
// entry holds a position plus the stream's base, and each stream's base
// lies a whole window above every entry of the streams before it. An entry
// left from an earlier stream therefore reads as a position a window or
// more away, which the match finder passes over exactly as an empty entry,
// so the bytes out do not depend on what was encoded before.
struct EncoderTables {
  PositionTable headChain;  // newest position of each kChainMin-byte hash
  PositionTable prevChain;  // older position with the same hash, by pos & kWindowMask
  PositionTable head4;      // newest position of each 4-byte hash
  PositionTable head3;      // newest position of each 3-byte hash
  PositionTable head2;      // newest position of each byte pair
  BlockMatches block;       // the current block's candidates
  std::vector<Step> steps;  // the current block's parse
  std::vector<Node> nodes;
  std::vector<uint8_t> near;  // the current block's one-byte copy distances

  // A table larger than this is given back after its stream, so an encoder
  // between streams holds at most about 5.5 MiB: the tables of an input of
  // 512 KiB and more (about 13.5 MiB for one of 4 MiB) would otherwise stay
  // with every encoder, and for such an input mapping them anew costs little
  // next to the encoding.
  static constexpr size_t kKeepBytes = size_t(2) << 20;

  // The base of the next stream: 0 entries (new memory) read as a window
  // away from its first position, as do all entries below it.
  uint32_t nextBase = kWindow;

  // The base for a stream of `size` bytes, all of whose entries (base +
  // position) must stay below kNone; when they would not, every table is
  // cleared and the bases start again.
  uint32_t baseFor(uint32_t size) {
    if (uint64_t(nextBase) + size >= kNone) {
      for (PositionTable* t : tables()) t->clear();
      nextBase = kWindow;
    }
    const uint32_t base = nextBase;
    nextBase += size;  // then a window above the last entry, when it fits
    nextBase = uint64_t(nextBase) + kWindow < kNone ? nextBase + kWindow : kNone;
    return base;
  }

  // Most blocks have fewer candidates than positions; a block of a very
  // repetitive input can have many times more (up to 3 + chainDepth per
  // position), and the room for them is not kept past its stream either.
  static constexpr size_t kKeepMatches = 4 * size_t(kBlockSize);

  void trim() {
    for (PositionTable* t : tables()) t->trim(kKeepBytes);
    block.trim(kKeepMatches);
  }

  std::array<PositionTable*, 5> tables() { return {&headChain, &prevChain, &head4, &head3, &head2}; }
};

class Encoder {
 public:
  Encoder(const uint8_t* data, uint32_t size, const JcOptions& options, EncoderTables& tables,
          std::vector<uint8_t>& out)
      : data_(data),
        size_(size),
        readSize_(size),
        options_(options),
        out_(out),
        bits_(out),
        headChain_(tables.headChain),
        prevChain_(tables.prevChain),
        head4_(tables.head4),
        head3_(tables.head3),
        head2_(tables.head2),
        base_(tables.baseFor(size)),
        block_(tables.block),
        steps_(tables.steps),
        nodes_(tables.nodes),
        near_(tables.near) {
    if (options_.niceLength < 6) options_.niceLength = 6;
    if (options_.chainDepth < 1) options_.chainDepth = 1;
    // Enough buckets that a chain mostly holds real 3-byte repeats rather
    // than collisions, which cost a cache miss each on large inputs.
    hashBits_ = std::min<uint32_t>(20, std::max<uint32_t>(12, bitLength(size_)));
    headChain_.reserve(size_t(1) << hashBits_);
    prevChain_.reserve(std::min<size_t>(kWindow, size_));
    head4_.reserve(size_t(1) << kHash4Bits);
    head3_.reserve(size_t(1) << kHash3Bits);
    head2_.reserve(size_t(1) << 16);
    nodes_.resize(kBlockSize + 1);
    near_.resize(kBlockSize);
  }

  // Reads the input through `io`, `readSize` bytes at a time (whole
  // blocks), instead of taking it whole, and checks and hands out the bit
  // data after each block.
  void readThrough(JcWindowIo& io, uint32_t readSize) {
    io_ = &io;
    readSize_ = std::max(kBlockSize, (readSize + kBlockSize - 1) / kBlockSize * kBlockSize);
    window_.reset(new uint8_t[size_t(kWindow) + readSize_ + kLookahead]);
    check_.reset(new JcStreamCheck(size_));
  }

  // Each returns false when the bit data was refused or did not check (in
  // windows only).
  bool run() {
    for (uint32_t from = 0; from < size_; from += readSize_) {
      const uint32_t to = readEnd(from);
      load(from, to);
      for (uint32_t start = from; start < to; start += kBlockSize) {
        const uint32_t end = blockEnd(start);
        findMatches(start, end, block_);
        sendBlock(start, end, block_);
        if (!sent(end)) return false;
      }
    }
    return finish();
  }

  // The same stream on three threads, each a block behind the one before:
  // the head-table lookups, the chain walks and the parse (on this thread).
  // Each reads only the input, its own tables and what the one before left
  // for it, so every block gets the same candidates and the same codes as
  // in run().
  //
  // Read in windows, the stages run over one window's blocks at a time and
  // are done with them before the window moves on.
  bool runPipelined() {
    BlockMatches heads[2], second;
    BlockMatches* found[2] = {&block_, &second};
    for (uint32_t from = 0; from < size_; from += readSize_) {
      const uint32_t to = readEnd(from);
      load(from, to);
      const uint32_t blocks = (to - from + kBlockSize - 1) / kBlockSize;
      Stages stages;
      // Stage 0 fills heads[b % 2] once stage 1 is done with block b - 2;
      // stage 1 fills found[b % 2] once the parse is done with block b - 2.
      stages.start(
          [&](uint32_t b) {
            const uint32_t start = from + b * kBlockSize;
            findHeadMatches(start, blockEnd(start), heads[b % 2]);
          },
          blocks);
      stages.start(
          [&](uint32_t b) {
            const uint32_t start = from + b * kBlockSize;
            findChainMatches(start, blockEnd(start), heads[b % 2], *found[b % 2]);
          },
          blocks);
      for (uint32_t b = 0; b < blocks; ++b) {
        const uint32_t start = from + b * kBlockSize;
        stages.waitFor(1, b);
        sendBlock(start, blockEnd(start), *found[b % 2]);
        if (!sent(blockEnd(start))) return false;
        stages.done(2, b);
      }
    }
    return finish();
  }

 private:
  uint32_t blockEnd(uint32_t start) const { return start + std::min(kBlockSize, size_ - start); }
  uint32_t readEnd(uint32_t from) const { return from + std::min(readSize_, size_ - from); }

  // Makes data_ hold the input from the start of the match window before
  // `from` up to `to` and the few bytes after it that hashes read: keeps
  // what it already holds of that, reads the rest. Read in windows only.
  void load(uint32_t from, uint32_t to) {
    if (!io_) return;
    const uint32_t keepFrom = from > kWindow ? from - kWindow : 0;
    const uint32_t want = uint32_t(std::min<uint64_t>(size_, uint64_t(to) + kLookahead));
    uint8_t* const buf = window_.get();
    std::memmove(buf, buf + (keepFrom - windowFrom_), windowTo_ - keepFrom);
    io_->read(buf + (windowTo_ - keepFrom), want - windowTo_);
    windowFrom_ = keepFrom;
    windowTo_ = want;
    // Every access is by input position, so data_ stands where position 0
    // would be, outside the buffer, and is only ever used with a position
    // inside it. Worked out as a number, so that no pointer arithmetic
    // leaves the buffer. (A view that subtracted the window's start at
    // every access cost about a tenth of the encoding time: the start had
    // to be loaded again after every byte written.)
    data_ = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(buf) - windowFrom_);
  }

  // After a block's codes are out: in windows, they are checked against
  // the input and the whole words of the bit data handed on.
  bool sent(uint32_t end) {
    if (!io_) return true;
    const JcBits bits{out_.data(), out_.size(), bits_.pendingValue(), bits_.pendingCount()};
    if (!check_->advance(window_.get(), windowFrom_, end, bits)) return false;
    if (!out_.empty() && !io_->write(out_.data(), out_.size())) return false;
    check_->dropWords(out_.size());
    out_.clear();
    return true;
  }

  // Picks the block's codes from its candidates and writes them.
  void sendBlock(uint32_t start, uint32_t end, const BlockMatches& block) {
    chooseLiteralWidth(start, end, start == 0);
    if (start == 0 && options_.oneMoreWord) {
      for (int twice = 0; twice < 2; ++twice) putWidthChange(width_);  // 2 x 16 bits
    }

    uint32_t endRep = rep_;
    parse(start, end, width_, block, steps_, endRep);
    // The parse's codes stay valid under any index width, so a width that
    // prices its long matches clearly lower is switched to for this very
    // parse. Parsing the block again with that width found only a few
    // bytes more per file, at the price of a second parse.
    const uint32_t better = preferredWidth(steps_);
    if (better != width_) {
      putWidthChange(better);
      width_ = better;
    }
    emit(steps_);
    rep_ = endRep;
  }

  // The code that sets the index width to w (widthChangeBits(w) bits).
  void putWidthChange(uint32_t w) {
    bits_.put(0, 3 + 7);
    if (w <= 15) {
      bits_.put(1, 2);
      bits_.put(w, 4);
    } else {
      bits_.put(2, 2);
      bits_.put(w, 5);
    }
  }

  bool finish() {
    bits_.put(0, 3 + 7 + 2);  // end code
    bits_.finish();
    if (!io_) return true;
    const JcBits bits{out_.data(), out_.size(), 0, 0};
    return check_->finish(bits) && io_->write(out_.data(), out_.size());
  }

  uint32_t hash3(uint32_t pos) const {
    const uint32_t v = uint32_t(data_[pos]) << 16 | uint32_t(data_[pos + 1]) << 8 | data_[pos + 2];
    return (v * 2654435761u) >> (32 - kHash3Bits);
  }

  uint32_t hash4(uint32_t pos) const { return (readLe32(data_ + pos) * 2654435761u) >> (32 - kHash4Bits); }

  // Hash of the kChainMin bytes at `pos`; pos + kChainMin <= size_.
  uint32_t hashChain(uint32_t pos) const {
    uint64_t v = 0;
    if (pos + 8 <= size_) {
      std::memcpy(&v, data_ + pos, 8);
    } else {
      for (uint32_t j = 0; j < kChainMin; ++j) v |= uint64_t(data_[pos + j]) << (8 * j);
    }
    v &= ~uint64_t(0) >> (64 - 8 * kChainMin);
    return uint32_t((v * 0x9E3779B97F4A7C15ull) >> (64 - hashBits_));
  }

  uint32_t matchLength(uint32_t a, uint32_t b, uint32_t limit) const {
    uint32_t n = 0;
    while (n + 8 <= limit) {
      uint64_t x, y;
      std::memcpy(&x, data_ + a + n, 8);
      std::memcpy(&y, data_ + b + n, 8);
      // Byte order decides which end of the difference is the first byte.
      if (x != y)
        return n +
               uint32_t(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? __builtin_ctzll(x ^ y) : __builtin_clzll(x ^ y)) /
                   8;
      n += 8;
    }
    while (n < limit && data_[a + n] == data_[b + n]) ++n;
    return n;
  }

  // Candidate matches of every position in [start, end), as runs in
  // matches_ with increasing length and distance; lengths never reach past
  // `end`, so a parse stays inside its block. After a match of nice length
  // the positions it covers get no candidates of their own.
  //
  // Matches of 2 to 4 bytes only pay off near by (a long match from 14335
  // on must be 4 bytes, from 65536 on 5), and for them the nearest is the
  // cheapest, so they come from a head table each; only matches of
  // kChainMin bytes and more walk a chain. That keeps the chains free of the
  // many short repeats of machine code that would use up the depth, one
  // cache miss per step, and find nothing worth sending.
  void findMatches(uint32_t start, uint32_t end, BlockMatches& block);

  // findMatches in two passes that can run on two threads, a block apart:
  // the first looks up the head tables of every position, the second walks
  // the chains where findMatches would. Each table is read and written in
  // the same order as there, and a position's head candidates do not depend
  // on which positions are passed over, so the candidates are the same.
  //
  // The first pass does not know which positions the second passes over,
  // so it looks up all of them; its lengths stop at the nice length, since
  // a match that long ends the lookups anyway (in a long run of one byte,
  // every position would otherwise measure the rest of the block), and the
  // second pass measures such a match in full where it uses it.
  void findHeadMatches(uint32_t start, uint32_t end, BlockMatches& heads);

  void findChainMatches(uint32_t start, uint32_t end, const BlockMatches& heads, BlockMatches& block);

  // Sizes the block's start table and returns it.
  uint32_t* beginBlock(uint32_t start, uint32_t end, BlockMatches& block) const {
    block.start.resize(end - start + 1);
    return block.start.data();
  }

  // A position adds at most one candidate per head table and one per chain
  // step, each longer than the one before.
  size_t perPosition() const { return 3 + size_t(options_.chainDepth); }

  // The tables are read at random, a cache miss each on a large input;
  // asking for the entries of a position a little ahead lets the misses
  // overlap. A hint only: the entries are read again when due. (The
  // prefetches stay in the loops: GCC drops a call to a function that does
  // nothing else.)
  const uint32_t* headEntry(uint32_t pos) const { return &head4_[hash4(pos)]; }
  const uint32_t* chainEntry(uint32_t pos) const { return &headChain_[hashChain(pos)]; }

  // Appends the candidates of the byte-pair, 3-byte and 4-byte head tables
  // at position i (`limit` bytes before the block end) and returns the
  // longest length, 1 when there is none. Lengths are measured up to `cap`
  // (at most `limit`): one that reaches it may be longer.
  uint32_t headMatches(uint32_t i, uint32_t limit, uint32_t cap, Match* matches, size_t& count) const;

  // Appends the longer candidates that the chain of position i holds, given
  // the longest so far, and returns the longest.
  uint32_t chainMatches(uint32_t i, uint32_t limit, uint32_t best, Match* matches, size_t& count) const;

  void insertHeads(uint32_t pos);

  void insertChain(uint32_t pos);

  // 7-bit literals plus a base when every non-zero byte of the block fits
  // one window of 128 values (zero has its own code); otherwise 8 bits.
  void chooseLiteralWidth(uint32_t start, uint32_t end, bool first);

  // Shortest path in bits from `start` to `end` with index width `w`,
  // starting from the current last distance. Returns the cost, fills
  // `steps` with the codes in order and `endRep` with D after them.
  uint32_t parse(uint32_t start, uint32_t end, uint32_t w, const BlockMatches& block, std::vector<Step>& steps,
                 uint32_t& endRep);

  // The cheapest code of the byte at `pos`, in the block from `start` that
  // the parse has filled near_ for.
  SingleByte singleByte(uint32_t start, uint32_t pos) const {
    const uint8_t b = data_[pos];
    if (b == 0) return {kZeroBits, Code::kZero, 0};
    if (near_[pos - start] != 0) return {kCopyOneBits, Code::kCopyOne, near_[pos - start]};
    if (litWidth_ == 8 || ((b - litBase_) & 0xFF) < 128) return {1 + litWidth_, Code::kLiteral, 0};
    return {kInfinite, Code::kLiteral, 0};
  }

  // The index width that would price this parse's long matches lowest.
  uint32_t preferredWidth(const std::vector<Step>& steps) const;

  void emit(const std::vector<Step>& steps);

  const uint8_t* data_;  // data_[p] is input byte p (from windowFrom_ to windowTo_ when read in windows)
  uint32_t size_;
  uint32_t readSize_;  // input taken at a time: all of it, or whole blocks
  JcOptions options_;
  std::vector<uint8_t>& out_;
  BitWriter bits_;

  // Reading in windows.
  JcWindowIo* io_ = nullptr;
  std::unique_ptr<uint8_t[]> window_;
  uint32_t windowFrom_ = 0;
  uint32_t windowTo_ = 0;
  std::unique_ptr<JcStreamCheck> check_;

  uint32_t hashBits_;
  PositionTable& headChain_;
  PositionTable& prevChain_;
  PositionTable& head4_;
  PositionTable& head3_;
  PositionTable& head2_;
  uint32_t base_;  // added to the positions in the tables
  BlockMatches& block_;
  std::vector<Step>& steps_;
  std::vector<Node>& nodes_;
  std::vector<uint8_t>& near_;

  uint32_t rep_ = 1;       // D at the current block start
  uint32_t width_ = 8;     // W
  uint32_t litWidth_ = 8;  // L
  uint32_t litBase_ = 0;   // B
};

}  // namespace jc_parts

struct JcEncoder::Tables : jc_parts::EncoderTables {};

}  // namespace onesetup
