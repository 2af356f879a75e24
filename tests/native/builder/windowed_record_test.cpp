// A record made from a content read a window at a time and written as it is
// made must be byte for byte the record made from the whole content in
// memory, and the check that runs beside the encoder must refuse a stream
// that does not give the content.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "encoder/jc_encoder.h"
#include "encoder/jc_stream_check.h"
#include "package/record_writer.h"
#include "format/bytes.h"
#include "format/crc32.h"
#include "tests/native/builder/random_bytes.h"

namespace onesetup {
namespace {

using Bytes = std::vector<uint8_t>;

// Words with some repeats near by and some far back, beyond one read but
// inside the match window, and a zero run that spans a read's end.
Bytes mixed(size_t n) {
  std::mt19937 rng(11);
  const char* words[] = {"setup", "install", "directory", "program", "group", "\r\n"};
  Bytes out;
  while (out.size() < n) {
    const uint32_t pick = rng() % 16;
    if (pick == 0 && out.size() > 1500000) {
      const size_t from = out.size() - 1400000 + rng() % 1000;
      for (int k = 0; k < 3000; ++k) out.push_back(out[from + k]);
    } else if (pick == 1 && out.size() % 7 == 0) {
      out.insert(out.end(), 70000, 0);
    } else {
      const std::string w = words[rng() % 6];
      out.insert(out.end(), w.begin(), w.end());
      out.push_back(uint8_t(rng()));
    }
  }
  out.resize(n);
  return out;
}

// Collects what writePackedRecord writes, as a file would hold it.
struct MemoryRecord : RecordSink {
  void write(const uint8_t* data, size_t size) override { bytes.insert(bytes.end(), data, data + size); }
  void rewrite(uint64_t at, const uint8_t* data, size_t size) override {
    ASSERT_LE(at + size, bytes.size());
    std::copy(data, data + size, bytes.begin() + ptrdiff_t(at));
  }
  void cutBack(uint64_t at) override { bytes.resize(size_t(at)); }
  Bytes bytes;
};

ContentReader readerOf(const Bytes& content) {
  return [&content](uint64_t at, size_t n, uint8_t* out) {
    ASSERT_LE(at + n, content.size());
    std::copy(content.begin() + ptrdiff_t(at), content.begin() + ptrdiff_t(at + n), out);
  };
}

class WindowedRecord : public ::testing::Test {
 protected:
  void SetUp() override { crc32BuildTable(); }
};

// Packed, stored because the stream is no shorter, stored because the
// checksum is 0; read in small pieces and in the builder's, with and
// without helper threads; over sizes that end mid-word and inputs longer
// than the match window plus a read, so that the window moves many times.
TEST_F(WindowedRecord, SameBytesAsTheWholeContent) {
  struct Case {
    const char* name;
    Bytes content;
  };
  const Case cases[] = {
      {"mixed, 3.5 MiB and 3 bytes", mixed((7u << 19) + 3)},
      {"random 300 kB (stored)", randomBytes(300000, 5)},
      {"zeros, an even number of words (checksum 0)", Bytes(3u << 20, 0)},
      {"zeros, 1 MiB and 1 byte", Bytes((1u << 20) + 1, 0)},
      {"a few bytes (stored)", {1, 2, 3, 4, 5}},
      {"abcabcabc", {'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c'}},
  };
  JcEncoder plain, helped;
  helped.allowHelperThreads(true);
  for (const Case& c : cases) {
    const Bytes whole = makePackedRecord(c.content);
    for (uint32_t readSize : {uint32_t(1) << 16, JcOptions().readSize}) {
      for (JcEncoder* encoder : {&plain, &helped}) {
        SCOPED_TRACE(std::string(c.name) + ", read " + std::to_string(readSize) +
                     (encoder == &helped ? ", helper threads" : ""));
        JcOptions options;
        options.readSize = readSize;
        MemoryRecord record;
        const uint64_t length =
            writePackedRecord(record, uint32_t(c.content.size()), readerOf(c.content), "file x", *encoder, options);
        EXPECT_EQ(length, whole.size());
        EXPECT_TRUE(record.bytes == whole);
      }
    }
  }
}

// A content that changes between the encoder's read and the read that
// stores it fails the build instead of packing a mix of the two.
TEST_F(WindowedRecord, ContentChangedBetweenReadsIsRefused) {
  const Bytes first = randomBytes(200000, 6);  // not shorter packed: read again to be stored
  Bytes second = first;
  second[150000] ^= 1;
  uint64_t delivered = 0;
  bool secondRead = false, changeIt = true;
  const ContentReader changing = [&](uint64_t at, size_t n, uint8_t* out) {
    if (at == 0 && delivered > 0) secondRead = true;
    delivered += n;
    const Bytes& from = secondRead && changeIt ? second : first;
    std::copy(from.begin() + ptrdiff_t(at), from.begin() + ptrdiff_t(at + n), out);
  };
  MemoryRecord record;
  JcEncoder encoder;
  try {
    writePackedRecord(record, uint32_t(first.size()), changing, "file x", encoder);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "file x changed while it was read");
  }

  // Unchanged, the same two reads store it.
  MemoryRecord again;
  delivered = 0;
  secondRead = changeIt = false;
  EXPECT_EQ(writePackedRecord(again, uint32_t(first.size()), changing, "file x", encoder), 16 + first.size());
  EXPECT_TRUE(secondRead);
}

// The check decodes as the reader does. The stream of "abcabcabc" (literal
// width 8; "a", "b", "c"; 5 bytes from distance 3; 1 byte from distance 3;
// end code) checks against its content and against nothing else.
TEST_F(WindowedRecord, CheckRefusesWhatDoesNotDecodeToTheContent) {
  const Bytes bits = {0x56, 0x6C, 0xD8, 0x20, 0x00, 0x28, 0x0F, 0x30, 0x00, 0x00, 0x00, 0x00};
  struct Case {
    const char* name;
    std::string content;
    uint32_t from;  // content the check may still look at
    bool ok;
  };
  const Case cases[] = {
      {"the content", "abcabcabc", 0, true},
      {"a literal differs", "abdabdabd", 0, false},
      {"a copied byte differs", "abcabcabd", 0, false},
      {"the window starts after the bytes to check", "abcabcabc", 2, false},
  };
  // As the encoder hands them on: the codes up to the last byte (55 bits:
  // a word and 23 bits not yet a word), then the end code and the padding.
  const JcBits codes{bits.data(), 4, readLe32(&bits[4]) >> 9, 23};
  const JcBits rest{bits.data() + 4, 8, 0, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint8_t* content = reinterpret_cast<const uint8_t*>(c.content.data());
    JcStreamCheck check(uint32_t(c.content.size()));
    bool ok = check.advance(content + c.from, c.from, 9, codes);
    check.dropWords(4);
    EXPECT_EQ(ok && check.finish(rest), c.ok);
  }
  // Bits that end before the codes do.
  JcStreamCheck check(9);
  EXPECT_FALSE(check.advance(reinterpret_cast<const uint8_t*>("abcabcabc"), 0, 9, JcBits{bits.data(), 4, 0, 0}));
}

}  // namespace
}  // namespace onesetup
