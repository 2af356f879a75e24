// JC stream encoder: the writing side of the JC stream (see
// format/packed_record.h for the stream layout).
//
// The parse is a price-driven shortest path over each block of the input:
// every position offers a literal, the zero-byte code, a one-byte copy from
// distance 1..14, a last-distance match, short (0 0 0) and long (0 1)
// matches from hash tables, and a raw block of 256 bytes; each edge costs
// the exact number of bits its code takes (a long match gets an edge for each
// of its first few lengths, then only for the longest length of each gamma
// size and its full length). A match's full length also gets follow-up
// edges: one or two single bytes, then the same distance again as a
// last-distance match. Per block the encoder picks the
// literal width (7 bits plus a base when every non-zero byte of the block
// fits one 128-byte window, else 8) and the index width W that the block's
// distances favour, and sends the change codes only where they differ.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace onesetup {

struct JcOptions {
  uint32_t chainDepth = 16;  // hash-chain candidates looked at per position
  uint32_t niceLength = 48;  // a match this long is taken without further search
  // Two codes that leave the index width as it is follow the first
  // literal-width code: the stream is one 32-bit word longer and gives the
  // same content. For a writer that needs the other length.
  bool oneMoreWord = false;
  // JcEncoder::encodeInWindows: input bytes read at a time (rounded up to
  // whole 64 KiB blocks). It does not change the stream.
  uint32_t readSize = uint32_t(4) << 20;
};

// Where an input encoded in windows comes from and where its bit data goes.
class JcWindowIo {
 public:
  virtual ~JcWindowIo() = default;
  // Puts the next `size` bytes of the input at `to`: the input is read
  // front to back, each byte once.
  virtual void read(uint8_t* to, size_t size) = 0;
  // Takes the next `size` bytes of the bit data. Returns false to stop the
  // encoding.
  virtual bool write(const uint8_t* data, size_t size) = 0;
};

// An encoder that keeps its tables (several MiB) from one stream to the
// next; the streams are the same as jcEncode's. One per thread: it is not
// safe to share.
class JcEncoder {
 public:
  JcEncoder();
  ~JcEncoder();
  JcEncoder(const JcEncoder&) = delete;
  JcEncoder& operator=(const JcEncoder&) = delete;

  // Appends the JC stream of the `size` bytes at `data` to `out`; see jcEncode.
  void encode(const uint8_t* data, size_t size, std::vector<uint8_t>& out, const JcOptions& options = JcOptions());

  // The bit data of the JC stream of a `size`-byte input (1 to 2^31 - 1),
  // read through `io` a window at a time, so that the input is never held
  // whole: the stream that encode() makes after its 10-byte header (the
  // content checksum, which goes there, is the caller's to work out). Every
  // code is decoded as it is made and compared with the input it stands for
  // (JcStreamCheck), as far back as the match window reaches. Returns true
  // when all of the bit data has gone to io.write() and decodes to the
  // input; false when write() asked to stop or a code does not decode to
  // its input, and what was written is then of no use. Exceptions thrown by
  // `io` pass through.
  bool encodeInWindows(uint32_t size, JcWindowIo& io, const JcOptions& options = JcOptions());

  // Memory that encodeInWindows() takes for `size` bytes, read `readSize`
  // at a time, on top of what the encoder keeps between streams.
  static size_t windowedMemoryFor(size_t size, uint32_t readSize = JcOptions().readSize);

  // Lets an input of kHelperThreadsMin bytes or more be encoded on three
  // threads, each a block behind the one before: head-table lookups, chain
  // walks and the parse (on the calling thread). The stream is the same
  // either way. Off at first.
  void allowHelperThreads(bool allow) { helperThreads_ = allow; }
  static constexpr size_t kHelperThreadsMin = size_t(1) << 20;

  // Memory that encoding `size` bytes takes for tables on top of what an
  // encoder keeps between streams (about 5.5 MiB of tables and up to 5 MiB
  // of parse buffers), and gives back after the stream; for an input that may
  // take helper threads, the candidates between them are counted too.
  static size_t passingMemoryFor(size_t size);

  struct Tables;

 private:
  std::unique_ptr<Tables> tables_;
  bool helperThreads_ = false;
};

// Returns the complete JC stream ("JC", S, content checksum, bit data) of the
// `size` bytes at `data`. `size` must be 1 to 2^31 - 1. The checksum field is
// always the computed content checksum. The result is not verified here: the
// caller (makePackedRecord) decodes it before trusting it.
std::vector<uint8_t> jcEncode(const uint8_t* data, size_t size, const JcOptions& options = JcOptions());

}  // namespace onesetup
