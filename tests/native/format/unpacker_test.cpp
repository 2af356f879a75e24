// The unpacker: statuses in their order of checking, ownership of the one
// result buffer per Unpacker, and decoder failures that must never pass for
// success.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "format/packed_record.h"
#include "jc_stream_writer.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with __SANITIZE_ADDRESS__ and Clang through __has_feature, so
// either compiler defines ONESETUP_ASAN and enables the death test at the end.
#define ONESETUP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ONESETUP_ASAN 1
#endif
#endif

namespace onesetup {
namespace {

using test::makeRecord;

// A JC stream of 22 bytes that decodes to "abcabcabc"; the jc decoder test uses the same bytes.
const std::vector<uint8_t> kAbcStream = {0x4A, 0x43, 0x09, 0x00, 0x00, 0x00, 0xE3, 0xEC, 0xEC, 0xE0, 0x56,
                                         0x6C, 0xD8, 0x20, 0x00, 0x28, 0x0F, 0x30, 0x00, 0x00, 0x00, 0x00};

// Builds the record by hand: the 16-byte header holds the mark, P = 22 (the length of kAbcStream),
// U = 9, and a checksum at offset 12, followed by the stream itself.
std::vector<uint8_t> abcRecord() {
  std::vector<uint8_t> record = {'p', 'a', 'c', 'k', 22, 0, 0, 0, 9, 0, 0, 0, 0x76, 0x52, 0x57, 0xE7};
  record.insert(record.end(), kAbcStream.begin(), kAbcStream.end());
  return record;
}

TEST(Unpacker, AbcRecord) {
  const std::vector<uint8_t> record = abcRecord();
  // makeRecord must produce this header byte for byte, so the cases built with it below differ
  // from abc only in what they change.
  EXPECT_EQ(record, makeRecord(kAbcStream, 9)) << "header as the format gives it";
  Unpacker unpacker;
  // Before any call there is no result, and the size reads 0.
  EXPECT_EQ(unpacker.unpackedSize(), 0);
  const uint8_t* result = unpacker.unpackRecord(record.data(), record.size());
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(unpacker.status(), kUnpackOk);
  EXPECT_EQ(unpacker.unpackedSize(), 9);
  EXPECT_EQ(std::memcmp(result, "abcabcabc", 9), 0);
}

// With U equal to the payload length the record is stored, so the result is a copy of the payload
// and is never decoded.
TEST(Unpacker, StoredRecordIsCopied) {
  const std::vector<uint8_t> content = {'J', 'C', 0, 0xFF, 'x'};  // looks like a stream, but P == U
  const std::vector<uint8_t> record = makeRecord(content, 5);
  Unpacker unpacker;
  const uint8_t* result = unpacker.unpackRecord(record.data(), record.size());
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(unpacker.unpackedSize(), 5);
  EXPECT_EQ(std::vector<uint8_t>(result, result + 5), content);
}

// Takes the vector by value, so each case gets its own edited copy and abc stays intact.
std::vector<uint8_t> withByte(std::vector<uint8_t> v, size_t at, uint8_t value) {
  v[at] = value;
  return v;
}

TEST(Unpacker, Failures) {
  const std::vector<uint8_t> abc = abcRecord();
  std::vector<uint8_t> wrongChecksum(kAbcStream);
  // Flipping one bit in this byte makes the stream fail its content checksum, as the matching case
  // expects.
  wrongChecksum[6] ^= 1;
  std::vector<uint8_t> noMark(kAbcStream);
  noMark[0] = 'X';
  // Used twice below, once with 9 and once with 3 as the first argument to stream().
  test::JcStreamWriter shortStream;  // decodes fine, but to 3 of the 9 bytes
  shortStream.literalWidth(8).literals("abc").end();
  // Ten bytes end inside the U field (offsets 8 to 11), yet the mark is whole, so this is a
  // checksum failure rather than NotRecord.
  std::vector<uint8_t> truncatedHeader(abc.begin(), abc.begin() + 10);
  // One byte short: P still says 22, but only 21 stream bytes follow the header.
  std::vector<uint8_t> truncatedData(abc.begin(), abc.end() - 1);

  // The expected status shows which check fires first. The mark is checked before the CRC, and a U
  // of 0 or a very large U is refused as NoMemory even when the stream is valid.
  const struct {
    const char* name;
    std::vector<uint8_t> record;
    int32_t status;
  } cases[] = {
      {"packed byte changed", withByte(abc, 20, 0x57), kUnpackCrcMismatch},
      {"last packed byte changed", withByte(abc, 37, 1), kUnpackCrcMismatch},
      {"first byte changed (CRC would fail too)", withByte(abc, 0, 'P'), kUnpackNotRecord},
      {"CRC field changed", withByte(abc, 12, 0), kUnpackCrcMismatch},
      {"fewer than 4 bytes", {'p', 'a', 'c'}, kUnpackNotRecord},
      {"header cut short", truncatedHeader, kUnpackCrcMismatch},
      {"P beyond the available bytes", truncatedData, kUnpackCrcMismatch},
      {"U = 0", makeRecord(kAbcStream, 0), kUnpackNoMemory},
      {"U = 2^31", makeRecord(kAbcStream, 0x80000000u), kUnpackNoMemory},
      {"U = 2^32 - 1", makeRecord(kAbcStream, 0xFFFFFFFFu), kUnpackNoMemory},
      {"stored, U = 0 (P = 0)", makeRecord({}, 0), kUnpackNoMemory},
      {"P = 0, U = 9", makeRecord({}, 9), kUnpackCrcMismatch},
      // A JC stream that fails its content checksum, has no mark, or is
      // shorter than U is reported, never handed out as the content.
      {"content checksum mismatch", makeRecord(wrongChecksum, 9), kUnpackCrcMismatch},
      {"no JC mark", makeRecord(noMark, 9), kUnpackCrcMismatch},
      {"stream shorter than U", makeRecord(shortStream.stream(9, 0), 9), kUnpackCrcMismatch},
      {"S below U", makeRecord(shortStream.stream(3, 0), 9), kUnpackCrcMismatch},
  };
  // One Unpacker serves every case, so each case also tests what a failure does to an earlier
  // result.
  Unpacker unpacker;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A successful unpack first, so each failure starts from a live result whose size is 9.
    ASSERT_NE(unpacker.unpackRecord(abc.data(), abc.size()), nullptr);
    std::vector<uint8_t> exact(c.record);  // exactly sized, for ASan
    EXPECT_EQ(unpacker.unpackRecord(exact.data(), exact.size()), nullptr);
    EXPECT_EQ(unpacker.status(), c.status);
    EXPECT_EQ(unpacker.unpackedSize(), 9) << "keeps the earlier value";
  }
}

// A failure does not stick: the next good record reports Ok again, and a second release after the
// first must do nothing.
TEST(Unpacker, NextCallResetsStatusAndReleaseIsIdempotent) {
  const std::vector<uint8_t> bad = withByte(abcRecord(), 0, 'x');
  const std::vector<uint8_t> good = abcRecord();
  Unpacker unpacker;
  EXPECT_EQ(unpacker.unpackRecord(bad.data(), bad.size()), nullptr);
  EXPECT_EQ(unpacker.status(), kUnpackNotRecord);
  EXPECT_NE(unpacker.unpackRecord(good.data(), good.size()), nullptr);
  EXPECT_EQ(unpacker.status(), kUnpackOk);
  unpacker.releaseResult();
  unpacker.releaseResult();
}

// Each Unpacker owns its own result and status: unpacking or releasing
// through one leaves the other's content whole.
TEST(Unpacker, InstancesAreIndependent) {
  // Byte 0 changed, so this record fails on its mark as NotRecord.
  const std::vector<uint8_t> abc = abcRecord();
  const std::vector<uint8_t> stored = makeRecord({'x', 'y'}, 2);
  const std::vector<uint8_t> bad = withByte(abcRecord(), 0, 'x');
  Unpacker first, second;
  const uint8_t* kept = first.unpackRecord(abc.data(), abc.size());
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(second.unpackRecord(stored.data(), stored.size()), nullptr);
  EXPECT_EQ(second.unpackRecord(bad.data(), bad.size()), nullptr);
  // Releasing second must leave first's result untouched; kept is read afterwards.
  second.releaseResult();
  EXPECT_EQ(first.status(), kUnpackOk);
  EXPECT_EQ(first.unpackedSize(), 9);
  EXPECT_EQ(std::memcmp(kept, "abcabcabc", 9), 0);
  // Neither the failure nor the release resets second's status or size.
  EXPECT_EQ(second.status(), kUnpackNotRecord);
  EXPECT_EQ(second.unpackedSize(), 2);
}

#if defined(ONESETUP_ASAN) && GTEST_HAS_DEATH_TEST
// A failing call still frees the earlier result: touching it is a
// use-after-free that AddressSanitizer stops.
TEST(Unpacker, FailureReleasesPreviousResult) {
  // EXPECT_DEATH runs the block in a child process. There the failing second call frees the good
  // result, and reading old afterwards must end in the sanitizer's report.
  const std::vector<uint8_t> good = abcRecord();
  const std::vector<uint8_t> bad = withByte(abcRecord(), 0, 'x');
  EXPECT_DEATH(
      {
        Unpacker unpacker;
        const uint8_t* old = unpacker.unpackRecord(good.data(), good.size());
        (void)unpacker.unpackRecord(bad.data(), bad.size());
        volatile uint8_t touch = old[0];
        (void)touch;
      },
      "heap-use-after-free");
}
#endif

}  // namespace
}  // namespace onesetup
