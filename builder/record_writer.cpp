#include "builder/record_writer.h"

#include "builder/jc_encoder.h"

#include "format/bytes.h"
#include "format/crc32.h"
#include "format/packed_record.h"

namespace onesetup {

namespace {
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
  // A content checksum field of 0 means "not checked", so a content whose
  // checksum comes out 0 (all zeros in an even number of words, among
  // others) cannot travel as a checked stream; stored, it is still guarded
  // by the record's CRC.
  if (readLe32(&record[kRecordHeaderSize + 6]) == 0) return makeStoredRecord(content);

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

}  // namespace onesetup
