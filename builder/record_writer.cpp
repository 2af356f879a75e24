#include "builder/record_writer.h"

#include "builder/jc_encoder.h"

#include "format/bytes.h"
#include "format/crc32.h"
#include "format/packed_record.h"

namespace onesetup {

namespace {
std::vector<uint8_t> wrap(const std::vector<uint8_t>& packed, uint32_t unpackedSize) {
  std::vector<uint8_t> record(kRecordHeaderSize + packed.size());
  writeLe32(&record[0], kPackMagic);
  writeLe32(&record[4], uint32_t(packed.size()));
  writeLe32(&record[8], unpackedSize);
  writeLe32(&record[12], crc32(packed.data(), packed.size()));
  std::copy(packed.begin(), packed.end(), record.begin() + kRecordHeaderSize);
  return record;
}
}  // namespace

std::vector<uint8_t> makeStoredRecord(const std::vector<uint8_t>& content) {
  return wrap(content, uint32_t(content.size()));
}

std::vector<uint8_t> makePackedRecord(const std::vector<uint8_t>& content) {
  // A JC stream of exactly U bytes would read as stored, and a longer one
  // gains nothing; U of 2^31 or more cannot be unpacked at all, so it is not
  // worth encoding either.
  if (content.empty() || content.size() >= 0x80000000u) return makeStoredRecord(content);
  std::vector<uint8_t> stream = jcEncode(content.data(), content.size());
  if (stream.size() >= content.size()) return makeStoredRecord(content);

  // Decoding every stream before it is trusted costs far less than the
  // encoding did, and a content that the setup program would unpack wrongly
  // is the one fault a package must never have.
  std::vector<uint8_t> check(content.size());
  if (jcDecode(stream.data(), stream.size(), check.data(), check.size()) != content.size() || check != content)
    return makeStoredRecord(content);
  return wrap(stream, uint32_t(content.size()));
}

}  // namespace onesetup
