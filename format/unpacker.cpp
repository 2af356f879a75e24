#include <cstdlib>
#include <cstring>

#include "format/bytes.h"
#include "format/crc32.h"
#include "format/packed_record.h"

namespace onesetup {

namespace {
uint8_t* gResult = nullptr;  // owned; one unpacked content at a time
int32_t gUnpackedSize = 0;
int32_t gStatus = kUnpackOk;
}  // namespace

const uint8_t* unpackRecord(const uint8_t* record, size_t available) {
  gStatus = kUnpackOk;
  releaseResult();
  if (available < 4 || readLe32(record) != kPackMagic) {
    gStatus = kUnpackNotRecord;
    return nullptr;
  }
  if (available < kRecordHeaderSize) {
    gStatus = kUnpackCrcMismatch;
    return nullptr;
  }
  const uint32_t packed = readLe32(record + 4);
  const uint32_t unpacked = readLe32(record + 8);
  const uint8_t* bytes = record + kRecordHeaderSize;
  if (packed > available - kRecordHeaderSize || crc32(bytes, packed) != readLe32(record + 12)) {
    gStatus = kUnpackCrcMismatch;
    return nullptr;
  }
  if (int32_t(unpacked) <= 0) {
    gStatus = kUnpackNoMemory;
    return nullptr;
  }
  uint8_t* buffer = static_cast<uint8_t*>(std::calloc(unpacked, 1));
  if (!buffer) {
    gStatus = kUnpackNoMemory;
    return nullptr;
  }
  if (packed == unpacked) {
    std::memcpy(buffer, bytes, packed);
  } else if (jcDecode(bytes, packed, buffer, unpacked) != unpacked) {
    // The CRC guarded the packed bytes, yet they do not decode to the
    // content: a half-written buffer must never pass for the file.
    std::free(buffer);
    gStatus = kUnpackCrcMismatch;
    return nullptr;
  }
  gResult = buffer;
  gUnpackedSize = int32_t(unpacked);
  return gResult;
}

int32_t unpackedSize() { return gUnpackedSize; }

int32_t unpackerStatus() { return gStatus; }

void releaseResult() {
  std::free(gResult);
  gResult = nullptr;
}

}  // namespace onesetup
