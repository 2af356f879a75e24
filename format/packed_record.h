// Packed record and JC stream: how everything compressed travels.
//
// A packed record is a 16-byte header ("pack", packed size P, unpacked size
// U, CRC-32 of the P packed bytes; all little-endian) followed by P packed
// bytes: the content itself when P == U, otherwise a JC stream ("JC", size
// S, content checksum K, then 32-bit words of bit data read from bit 31 down).
//
// An Unpacker holds one unpacked content at a time; each program keeps one
// and sends every record through it. Call order:
//   unpackRecord() -> if it gave a buffer: unpackedSize(), use the bytes,
//   releaseResult(). The buffer stays valid until the next unpackRecord()
//   or releaseResult() on the same Unpacker; every unpackRecord() releases
//   the previous result first, whether it then succeeds or not.
#pragma once
#include <cstddef>
#include <cstdint>

namespace onesetup {

constexpr uint32_t kPackMagic = 0x6B636170;  // "pack" read little-endian
constexpr uint32_t kRecordHeaderSize = 16;
constexpr uint32_t kJcHeaderSize = 10;

enum UnpackStatus : int32_t {
  kUnpackOk = 0,
  kUnpackCrcMismatch = 1,  // also: the content does not decode to what was packed
  kUnpackNoMemory = 2,     // also: U is 0 or 2^31 and more
  kUnpackNotRecord = 5,
};

// Content checksum of a JC stream over `size` bytes: 32-bit little-endian
// words summed and mixed, the last word overlapping its predecessor when
// size is not a multiple of 4; 0 when size < 4.
// "abcdefgh" -> 0xC5C3C1CC, "abcde" -> 0xD8C2CCC1.
uint32_t jcContentChecksum(const uint8_t* data, uint32_t size);

// Decodes the JC stream of `streamSize` bytes at `stream` into `out`, which
// has room for `outSize` bytes. Returns the number of bytes written, or 0 when
// the stream has no "JC" mark, its content checksum does not match (the bytes
// stay written), or the stream is malformed: S larger than outSize, a write
// past S, a back-reference before the start of the output or of distance 0,
// bit data beyond streamSize, a literal before any literal-width code, an
// index width outside 1..31, or a gamma number that does not fit 32 bits.
// Never writes past out + min(S, outSize), never reads past stream + streamSize.
// What the bytes between the returned count and S hold is unspecified, and so
// is the checksum's verdict on a stream that ends before S bytes: it covers
// bytes that the stream never wrote. No well-formed stream does either.
uint32_t jcDecode(const uint8_t* stream, size_t streamSize, uint8_t* out, size_t outSize);

// The unpacker's state: the result buffer, the unpacked size and the status
// of the last unpack. It cannot be copied, so no two owners free one buffer;
// its destructor releases a result that is still held, so a forgotten
// release costs memory only until the owner ends. Never shared between
// threads.
class Unpacker {
 public:
  Unpacker() = default;
  Unpacker(const Unpacker&) = delete;
  Unpacker& operator=(const Unpacker&) = delete;
  ~Unpacker() { releaseResult(); }

  // Unpacks the packed record at `record`, of which `available` bytes may be
  // read. Returns the result buffer (owned by this Unpacker) or nullptr.
  // Statuses, checked in this order:
  //   5  fewer than 4 bytes, or the magic is not "pack";
  //   1  the header or the P packed bytes reach past `available`, or their
  //      CRC-32 differs from the header;
  //   2  U <= 0 as a signed number, or no memory for U bytes;
  //   1  a JC stream that does not produce exactly U bytes with a matching
  //      content checksum (the half-written buffer is freed, never returned).
  // On failure the result is nullptr and unpackedSize() keeps its old value.
  // The buffer is zero-filled memory of U bytes; a stored record (P == U) is
  // copied into it.
  [[nodiscard]] const uint8_t* unpackRecord(const uint8_t* record, size_t available);

  // U of the last successful unpackRecord(); 0 before the first one.
  int32_t unpackedSize() const { return unpackedSize_; }

  // Outcome of the last unpackRecord() (UnpackStatus values); kUnpackOk
  // before the first one.
  int32_t status() const { return status_; }

  // Frees the result buffer, if any. Harmless when there is none.
  void releaseResult();

 private:
  uint8_t* result_ = nullptr;  // owned; the content of the last success
  int32_t unpackedSize_ = 0;
  int32_t status_ = kUnpackOk;
};

}  // namespace onesetup
