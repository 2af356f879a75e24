/*
 * Unpacks one packed record: it checks the magic, the header and the CRC of the packed bytes,
 * allocates a zeroed buffer of the unpacked size, then copies or JC-decodes into it. The Unpacker
 * owns that buffer until the next unpackRecord or releaseResult frees it, and status_ says why a
 * call returned nullptr.
 */
#include <cstdlib>
#include <cstring>

#include "format/bytes.h"
#include "format/crc32.h"
#include "format/packed_record.h"

namespace onesetup {

const uint8_t* Unpacker::unpackRecord(const uint8_t* record, size_t available) {
  status_ = kUnpackOk;
  // Each call frees the previous result first, so a pointer from an earlier call is dead
  // afterwards.
  releaseResult();
  if (available < 4 || readLe32(record) != kPackMagic) {
    status_ = kUnpackNotRecord;
    return nullptr;
  }
  if (available < kRecordHeaderSize) {
    status_ = kUnpackCrcMismatch;
    return nullptr;
  }
  const uint32_t packed = readLe32(record + 4);
  const uint32_t unpacked = readLe32(record + 8);
  const uint8_t* bytes = record + kRecordHeaderSize;
  // The size check comes first, so the CRC never reads past `available`.
  if (packed > available - kRecordHeaderSize || crc32(bytes, packed) != readLe32(record + 12)) {
    status_ = kUnpackCrcMismatch;
    return nullptr;
  }
  // Sizes of 2 GiB or more read as negative and are refused, as is zero, so unpackedSize_ stays
  // positive.
  if (int32_t(unpacked) <= 0) {
    status_ = kUnpackNoMemory;
    return nullptr;
  }
  uint8_t* buffer = static_cast<uint8_t*>(std::calloc(unpacked, 1));
  if (!buffer) {
    status_ = kUnpackNoMemory;
    return nullptr;
  }
  // Equal sizes mean the bytes were stored as they are.
  if (packed == unpacked) {
    std::memcpy(buffer, bytes, packed);
  } else if (jcDecode(bytes, packed, buffer, unpacked) != unpacked) {
    // The CRC guarded the packed bytes, yet they do not decode to the
    // content: a half-written buffer must never pass for the file.
    std::free(buffer);
    status_ = kUnpackCrcMismatch;
    return nullptr;
  }
  result_ = buffer;
  unpackedSize_ = int32_t(unpacked);
  return result_;
}

// free(nullptr) does nothing, so calling this twice is harmless.
void Unpacker::releaseResult() {
  std::free(result_);
  result_ = nullptr;
}

}  // namespace onesetup
