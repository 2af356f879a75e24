/*
 * Checks the building blocks under the record unpacker: CRC-32 against the standard check value,
 * the JC decoder and its content checksum, and the free-function form of the unpacker. That form
 * keeps its status, size and result outside any object, so each test that unpacks ends with
 * releaseResult.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "format/crc32.h"
#include "format/packed_record.h"

namespace onesetup {
namespace {

const std::vector<uint8_t> kAbcStream = {0x4A, 0x43, 0x09, 0x00, 0x00, 0x00, 0xE3, 0xEC, 0xEC, 0xE0, 0x56,
                                         0x6C, 0xD8, 0x20, 0x00, 0x28, 0x0F, 0x30, 0x00, 0x00, 0x00, 0x00};

TEST(Crc32, KnownVector) {
  // The standard CRC-32 check value for "123456789".
  EXPECT_EQ(crc32(reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCBF43926u);
}

TEST(JcDecoder, AbcStream) {
  uint8_t out[9] = {};
  // The return value is the number of bytes written, here filling the 9-byte buffer exactly.
  EXPECT_EQ(jcDecode(kAbcStream.data(), kAbcStream.size(), out, sizeof out), 9u);
  EXPECT_EQ(std::memcmp(out, "abcabcabc", 9), 0);
}

TEST(JcDecoder, ContentChecksums) {
  EXPECT_EQ(jcContentChecksum(reinterpret_cast<const uint8_t*>("abcdefgh"), 8), 0xC5C3C1CCu);
  EXPECT_EQ(jcContentChecksum(reinterpret_cast<const uint8_t*>("abcde"), 5), 0xD8C2CCC1u);
  EXPECT_EQ(jcContentChecksum(reinterpret_cast<const uint8_t*>("abcabcabc"), 9), 0xE0ECECE3u);
}

TEST(Unpacker, AbcRecord) {
  std::vector<uint8_t> record = {'p', 'a', 'c', 'k', 22, 0, 0, 0, 9, 0, 0, 0, 0x76, 0x52, 0x57, 0xE7};
  record.insert(record.end(), kAbcStream.begin(), kAbcStream.end());
  // The free-function unpacker reports through unpackerStatus and unpackedSize, and the result
  // stays held until releaseResult.
  const uint8_t* result = unpackRecord(record.data(), record.size());
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(unpackerStatus(), kUnpackOk);
  EXPECT_EQ(unpackedSize(), 9);
  EXPECT_EQ(std::memcmp(result, "abcabcabc", 9), 0);
  releaseResult();
}

}  // namespace
}  // namespace onesetup
