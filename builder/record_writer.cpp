#include "builder/record_writer.h"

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
  // Compression arrives with the JC encoder; until then every record is stored.
  return makeStoredRecord(content);
}

}  // namespace onesetup
