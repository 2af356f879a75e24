#include "package/record_writer.h"

#include "encoder/jc_encoder.h"

#include "format/bytes.h"
#include "format/crc32.h"
#include "format/packed_record.h"

#include <algorithm>
#include <stdexcept>

namespace onesetup {

namespace {

// Product of two polynomials over GF(2) modulo the CRC-32 polynomial, in
// the CRC's reflected form (bit 31 is x^0).
uint32_t multiplyModP(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (uint32_t m = 1u << 31; m != 0; m >>= 1) {
    if (a & m) product ^= b;
    b = (b & 1) ? (b >> 1) ^ 0xEDB88320u : b >> 1;
  }
  return product;
}

// The CRC-32 of A followed by B, from the CRC-32 of each and B's length:
// A's part is carried over B's bits, which is multiplying it by
// x^(8 * length) modulo the polynomial.
uint32_t crc32Combine(uint32_t crcA, uint32_t crcB, uint64_t lengthB) {
  uint32_t power = 1u << 30;  // x^1, then x^2, x^4, ...: squared for each bit of the bit count
  uint32_t shift = 1u << 31;  // x^0
  for (uint64_t bits = lengthB * 8; bits != 0; bits >>= 1) {
    if (bits & 1) shift = multiplyModP(shift, power);
    power = multiplyModP(power, power);
  }
  return multiplyModP(shift, crcA) ^ crcB;
}

// CRC-32 of bytes given a piece at a time.
class RunningCrc {
 public:
  void add(const uint8_t* data, size_t size) {
    crc_ = crc32Combine(crc_, crc32(data, size), size);
    length_ += size;
  }
  uint32_t value() const { return crc_; }
  uint64_t length() const { return length_; }

 private:
  uint32_t crc_ = 0;
  uint64_t length_ = 0;
};

// jcContentChecksum of bytes given a piece at a time.
class RunningContentChecksum {
 public:
  void add(const uint8_t* data, size_t size) {
    for (; size > 0 && partLength_ > 0; --size) takeByte(*data++);
    for (; size >= 4; size -= 4, data += 4) mix(data);
    for (; size > 0; --size) takeByte(*data++);
  }

  uint32_t value() const {
    if (length_ < 4 || partLength_ == 0) return sum_;
    // The last word overlaps the one before: its last 4 - partLength_ bytes, then the part.
    uint8_t w[4];
    std::copy(lastWord_ + partLength_, lastWord_ + 4, w);
    std::copy(part_, part_ + partLength_, w + 4 - partLength_);
    return mixed(sum_, readLe32(w));
  }

 private:
  static uint32_t mixed(uint32_t sum, uint32_t w) {
    sum += w;
    return sum ^ (((w << 1) | (w >> 31)) + 1);
  }
  void mix(const uint8_t* word) {
    sum_ = mixed(sum_, readLe32(word));
    std::copy(word, word + 4, lastWord_);
    length_ += 4;
  }
  void takeByte(uint8_t b) {
    part_[partLength_++] = b;
    if (partLength_ == 4) {
      partLength_ = 0;
      mix(part_);
    }
  }

  uint32_t sum_ = 0;
  uint64_t length_ = 0;  // bytes in whole words
  uint8_t lastWord_[4] = {};
  uint8_t part_[4] = {};
  uint32_t partLength_ = 0;
};

// The encoder's side of a record written as it is made: the content read
// in order, the bit data appended behind the room for the headers until
// the stream would be no shorter than the content.
class RecordStreamIo : public JcWindowIo {
 public:
  RecordStreamIo(RecordSink& sink, uint32_t size, const ContentReader& read) : sink_(sink), size_(size), read_(read) {}

  void read(uint8_t* to, size_t size) override {
    read_(contentCrc_.length(), size, to);
    contentCrc_.add(to, size);
    checksum_.add(to, size);
  }

  bool write(const uint8_t* data, size_t size) override {
    if (kJcHeaderSize + bitsCrc_.length() + size >= size_) return false;
    sink_.write(data, size);
    bitsCrc_.add(data, size);
    return true;
  }

  const RunningCrc& contentCrc() const { return contentCrc_; }
  const RunningCrc& bitsCrc() const { return bitsCrc_; }
  uint32_t checksum() const { return checksum_.value(); }

 private:
  RecordSink& sink_;
  const uint32_t size_;
  const ContentReader& read_;
  RunningCrc contentCrc_;
  RunningCrc bitsCrc_;
  RunningContentChecksum checksum_;
};
// Fills in the header in front of the packed bytes that follow it in `record`.
void writeHeader(std::vector<uint8_t>& record, uint32_t unpackedSize) {
  const size_t packedSize = record.size() - kRecordHeaderSize;
  writeLe32(&record[0], kPackMagic);
  writeLe32(&record[4], uint32_t(packedSize));
  writeLe32(&record[8], unpackedSize);
  writeLe32(&record[12], crc32(record.data() + kRecordHeaderSize, packedSize));
}
}  // namespace

std::vector<uint8_t> makeStoredRecord(const std::vector<uint8_t>& content) {
  std::vector<uint8_t> record(kRecordHeaderSize + content.size());
  std::copy(content.begin(), content.end(), record.begin() + kRecordHeaderSize);
  writeHeader(record, uint32_t(content.size()));
  return record;
}

std::vector<uint8_t> makePackedRecord(const std::vector<uint8_t>& content) {
  JcEncoder encoder;
  return makePackedRecord(content, encoder);
}

std::vector<uint8_t> makePackedRecord(const std::vector<uint8_t>& content, JcEncoder& encoder,
                                      const JcOptions& options) {
  // A JC stream of exactly U bytes would read as stored, and a longer one
  // gains nothing; U of 2^31 or more cannot be unpacked at all, so it is not
  // worth encoding either.
  if (content.empty() || content.size() >= 0x80000000u) return makeStoredRecord(content);
  // The stream is made right behind the room for the header.
  std::vector<uint8_t> record(kRecordHeaderSize);
  encoder.encode(content.data(), content.size(), record, options);
  const size_t streamSize = record.size() - kRecordHeaderSize;
  if (streamSize >= content.size()) return makeStoredRecord(content);

  // Decoding every stream before it is trusted costs far less than the
  // encoding did, and a content that the setup program would unpack wrongly
  // is the one fault a package must never have.
  {
    std::vector<uint8_t> check(content.size());
    if (jcDecode(record.data() + kRecordHeaderSize, streamSize, check.data(), check.size()) != content.size() ||
        check != content)
      return makeStoredRecord(content);
  }
  writeHeader(record, uint32_t(content.size()));
  return record;
}

uint64_t writePackedRecord(RecordSink& sink, uint32_t size, const ContentReader& read, const std::string& name,
                           JcEncoder& encoder, const JcOptions& options) {
  uint8_t head[kRecordHeaderSize + kJcHeaderSize] = {};
  sink.write(head, sizeof head);
  RecordStreamIo io(sink, size, read);
  // The same choice as makePackedRecord's, made as the stream comes: it
  // stops as soon as it is no shorter than the content.
  if (size < 0x80000000u && encoder.encodeInWindows(size, io, options)) {
    uint8_t* const jc = head + kRecordHeaderSize;
    jc[0] = 'J';
    jc[1] = 'C';
    writeLe32(jc + 2, size);
    writeLe32(jc + 6, io.checksum());
    const uint64_t packed = kJcHeaderSize + io.bitsCrc().length();
    writeLe32(head, kPackMagic);
    writeLe32(head + 4, uint32_t(packed));
    writeLe32(head + 8, size);
    writeLe32(head + 12, crc32Combine(crc32(jc, kJcHeaderSize), io.bitsCrc().value(), io.bitsCrc().length()));
    sink.rewrite(0, head, sizeof head);
    return kRecordHeaderSize + packed;
  }

  // Stored: the content once more, which must be what the encoder read.
  sink.cutBack(0);
  std::fill(head, head + kRecordHeaderSize, 0);
  sink.write(head, kRecordHeaderSize);
  const uint64_t readBefore = io.contentCrc().length();
  std::vector<uint8_t> piece(std::min<size_t>(size, size_t(1) << 20));
  RunningCrc crc;
  for (uint64_t at = 0; at < size;) {
    // A piece ends where the first read ended, to compare the two there.
    const uint64_t stop = at < readBefore ? readBefore : size;
    const size_t n = size_t(std::min<uint64_t>(piece.size(), stop - at));
    read(at, n, piece.data());
    sink.write(piece.data(), n);
    crc.add(piece.data(), n);
    at += n;
    if (at == readBefore && crc.value() != io.contentCrc().value())
      throw std::runtime_error(name + " changed while it was read");
  }
  writeLe32(head, kPackMagic);
  writeLe32(head + 4, size);
  writeLe32(head + 8, size);
  writeLe32(head + 12, crc.value());
  sink.rewrite(0, head, kRecordHeaderSize);
  return kRecordHeaderSize + uint64_t(size);
}

}  // namespace onesetup
