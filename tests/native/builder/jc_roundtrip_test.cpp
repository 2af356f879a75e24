// Every stream the encoder makes must decode to the exact input. The table
// covers the shapes where a wrong price or a wrong code would show: each
// distance threshold of the length bonus, the short-code range, last-distance
// matches, long zero runs, incompressible data (raw blocks) and real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "encoder/jc_encoder.h"
#include "package/record_writer.h"
#include "format/bytes.h"
#include "format/crc32.h"
#include "format/packed_record.h"
#include "tests/native/builder/random_bytes.h"
#include "tests/native/format/jc_reference_decoder.h"

namespace onesetup {
namespace {

using Bytes = std::vector<uint8_t>;

// `d` random bytes, then `len` bytes repeating them from distance d, then a
// few random bytes so the match does not simply run to the end.
Bytes repeatAt(uint32_t d, uint32_t len) {
  Bytes out = randomBytes(d, d * 31 + len);
  for (uint32_t i = 0; i < len; ++i) out.push_back(out[out.size() - d]);
  Bytes tail = randomBytes(7, len);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

Bytes readFile(const char* path) {
  Bytes out;
  if (FILE* f = std::fopen(path, "rb")) {
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
  }
  return out;
}

Bytes text() {
  std::string s;
  std::mt19937 rng(7);
  const char* words[] = {"setup", "install", "the", "directory", "file", "of", "a", "program", "group", "\r\n"};
  while (s.size() < 100000) {
    s += words[rng() % 10];
    s += ' ';
  }
  return Bytes(s.begin(), s.end());
}

struct Shape {
  const char* name;
  std::function<Bytes()> make;
  double maxRatio;  // packed / unpacked must not exceed this (1.0: only "no worse than stored")
};

const Shape kShapes[] = {
    {"one byte", [] { return Bytes{0x41}; }, 1.0},
    {"one zero byte", [] { return Bytes{0}; }, 1.0},
    {"four bytes",
     [] {
       return Bytes{1, 2, 3, 4};
     },
     1.0},
    {"abcabcabc", [] { return Bytes{'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c'}; }, 1.0},
    {"zeros 1M", [] { return Bytes(1 << 20, 0); }, 0.001},
    {"byte run 300k", [] { return Bytes(300000, 0xE9); }, 0.001},
    {"random 200k", [] { return randomBytes(200000, 1); }, 1.0},
    {"random 7 bits",
     [] {
       Bytes b = randomBytes(50000, 2);
       for (auto& x : b) x = uint8_t(0x90 + (x & 0x7F));  // wraps past 0xFF: base 0x90
       return b;
     },
     1.0},
    {"text", text, 0.4},
    {"zeros then random then zeros",
     [] {
       Bytes b(70000, 0);
       Bytes r = randomBytes(3000, 3);
       b.insert(b.end(), r.begin(), r.end());
       b.insert(b.end(), 70000, 0);
       return b;
     },
     0.1},
    {"pair repeats at distance 3",
     [] {
       Bytes b;
       for (int i = 0; i < 5000; ++i) b.insert(b.end(), {uint8_t(i), 7, 7, 9});
       return b;
     },
     0.8},
    // 48-byte records, each the one before with a two-byte token of 16
    // changed: the parse must keep the records' distance across the change
    // (a match, two single bytes, a last-distance match), where a short
    // match of the token nearby is the cheaper way to the token's end alone.
    // Without those follow-ups this packs to 0.078.
    {"records with a changed token",
     [] {
       std::mt19937 rng(8);
       const Bytes tokens = randomBytes(32, 3);
       Bytes b;
       for (int j = 0; j < 24; ++j) {
         const uint32_t t = 2 * (rng() % 16);
         b.insert(b.end(), {tokens[t], tokens[t + 1]});
       }
       for (int i = 0; i < 3000; ++i) {
         const size_t n = b.size();
         for (int j = 0; j < 48; ++j) b.push_back(b[b.size() - 48]);
         const uint32_t at = 2 * (rng() % 24), t = 2 * (rng() % 16);
         b[n + at] = tokens[t];
         b[n + at + 1] = tokens[t + 1];
       }
       return b;
     },
     0.077},
    {"alternating last distance",
     [] {
       Bytes base = randomBytes(1000, 4);
       Bytes b = base;
       std::mt19937 rng(5);
       for (int i = 0; i < 20000; ++i) b.push_back(rng() % 8 == 0 ? uint8_t(rng()) : b[b.size() - 1000]);
       return b;
     },
     0.6},
};

void expectRoundTrip(const std::string& name, const Bytes& data, double maxRatio) {
  SCOPED_TRACE(name);
  ASSERT_FALSE(data.empty());
  const Bytes stream = jcEncode(data.data(), data.size());
  ASSERT_GE(stream.size(), 14u);
  EXPECT_EQ((stream.size() - 10) % 4, 0u);
  EXPECT_EQ(readLe32(&stream[2]), data.size());
  EXPECT_EQ(readLe32(&stream[6]), jcContentChecksum(data.data(), uint32_t(data.size())));
  Bytes out(data.size());
  ASSERT_EQ(jcDecode(stream.data(), stream.size(), out.data(), out.size()), data.size());
  ASSERT_TRUE(out == data);

  // The record form: never larger than stored, and never P == U for a stream.
  const Bytes record = makePackedRecord(data);
  const uint32_t p = readLe32(&record[4]);
  EXPECT_EQ(record.size(), 16u + p);
  EXPECT_LE(double(p), maxRatio * double(data.size()) + 0.5) << "packed " << p << " of " << data.size();
  Unpacker unpacker;
  const uint8_t* unpacked = unpacker.unpackRecord(record.data(), record.size());
  ASSERT_NE(unpacked, nullptr) << unpacker.status();
  ASSERT_EQ(unpacker.unpackedSize(), int32_t(data.size()));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), unpacked));
}

class JcRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override { crc32BuildTable(); }
};

TEST_F(JcRoundTrip, Shapes) {
  for (const Shape& shape : kShapes) expectRoundTrip(shape.name, shape.make(), shape.maxRatio);
}

// An encoder that keeps its tables makes the same stream as a fresh one,
// whatever came before: larger inputs (whose tables are given back), then
// smaller ones (which reuse tables holding the positions of another input),
// then larger again. So does one that encodes the inputs of 1 MiB and more
// on helper threads, among them one whose blocks change literal width,
// index width and last distance from one block to the next.
TEST_F(JcRoundTrip, ReusedEncoderMakesTheSameStreams) {
  std::vector<Bytes> inputs;
  for (const Shape& shape : kShapes) inputs.push_back(shape.make());
  inputs.push_back(repeatAt(1u << 20, 5000));
  Bytes mixed;
  for (int round = 0; mixed.size() < JcEncoder::kHelperThreadsMin * 3 / 2; ++round)
    for (const Shape& shape : kShapes) {
      const Bytes part = shape.make();
      mixed.insert(mixed.end(), part.begin(), part.begin() + std::min<size_t>(part.size(), 40000 + round * 7000));
    }
  inputs.push_back(mixed);
  std::vector<size_t> order;
  for (size_t i = 0; i < inputs.size(); ++i) order.push_back(i);
  for (size_t i = inputs.size(); i-- > 0;) order.push_back(i);
  JcEncoder encoder, helped;
  helped.allowHelperThreads(true);
  for (size_t i : order) {
    const Bytes fresh = jcEncode(inputs[i].data(), inputs[i].size());
    for (JcEncoder* e : {&encoder, &helped}) {
      Bytes reused = {0xEE};  // the stream is appended to what is there
      e->encode(inputs[i].data(), inputs[i].size(), reused);
      ASSERT_EQ(reused.size(), fresh.size() + 1) << i;
      EXPECT_TRUE(std::equal(fresh.begin(), fresh.end(), reused.begin() + 1)) << i;
    }
  }
}

// A stream asked for one more word is exactly 4 bytes longer and gives the
// same content, also where the first block changes the index width or uses
// 7-bit literals, and on helper threads.
TEST_F(JcRoundTrip, OneMoreWordKeepsTheContent) {
  std::vector<Bytes> inputs;
  for (const Shape& shape : kShapes) inputs.push_back(shape.make());
  inputs.push_back(repeatAt(1u << 20, 5000));
  JcOptions longer;
  longer.oneMoreWord = true;
  JcEncoder helped;
  helped.allowHelperThreads(true);
  for (const Bytes& data : inputs) {
    SCOPED_TRACE(data.size());
    const Bytes plain = jcEncode(data.data(), data.size());
    Bytes stream;
    helped.encode(data.data(), data.size(), stream, longer);
    ASSERT_EQ(stream.size(), plain.size() + 4);
    Bytes out(data.size()), ref(data.size());
    EXPECT_EQ(jcDecode(stream.data(), stream.size(), out.data(), out.size()), data.size());
    EXPECT_TRUE(out == data);
    EXPECT_EQ(reference::jcDecodeReference(stream.data(), stream.size(), ref.data(), ref.size()), data.size());
    EXPECT_TRUE(ref == data);
  }
}

// An encoder's tables are not refilled between streams; about every
// thousandth stream they are cleared instead. Across a clearing too, each
// stream is what a fresh encoder makes, however alike the inputs were.
TEST_F(JcRoundTrip, ThousandsOfStreamsFromOneEncoder) {
  const Bytes words = text();
  JcEncoder encoder;
  for (size_t n = 0; n < 1100; ++n) {
    const size_t at = n * 37 % (words.size() - 4000);
    const Bytes input(words.begin() + ptrdiff_t(at), words.begin() + ptrdiff_t(at + 500 + n % 3500));
    Bytes reused;
    encoder.encode(input.data(), input.size(), reused);
    ASSERT_TRUE(reused == jcEncode(input.data(), input.size())) << "stream " << n;
  }
}

// A match at exactly each distance where the bonus changes, and one below;
// lengths around the shortest a long match can send there.
TEST_F(JcRoundTrip, BonusThresholds) {
  const uint32_t distances[] = {1, 14, 15, 127, 128, 638, 639, 14334, 14335, 65535, 65536, 100000, 1u << 20};
  const uint32_t lengths[] = {1, 2, 3, 4, 5, 6, 7, 300};
  for (uint32_t d : distances)
    for (uint32_t len : lengths)
      if (d < 65536 || len == 2 || len == 6 || len == 300)  // the random prefix is what costs time
        expectRoundTrip("distance " + std::to_string(d) + " length " + std::to_string(len), repeatAt(d, len), 1.0);
}

// Long repeats at the same thresholds must actually be found: the copy
// costs a few bits where the random prefix cannot shrink.
TEST_F(JcRoundTrip, FindsDistantRepeats) {
  for (uint32_t d : {638u, 639u, 14335u, 65536u, 1u << 20}) {
    const Bytes data = repeatAt(d, d);
    const Bytes stream = jcEncode(data.data(), data.size());
    EXPECT_LT(stream.size(), d + d / 8) << "distance " << d;
  }
}

// A content whose checksum comes out 0 is packed like any other, its
// field holding that 0: storing it would make zeros as large in the package
// as on disk.
TEST_F(JcRoundTrip, ContentWithChecksumZeroIsPacked) {
  struct Case {
    const char* name;
    Bytes content;
    uint32_t checksum;
  };
  const Case cases[] = {
      {"4096 zero bytes", Bytes(4096, 0), 0},
      {"4097 zero bytes (1025 words, the last overlapping)", Bytes(4097, 0), 1},
      {"a million zero bytes", Bytes(1000000, 0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(jcContentChecksum(c.content.data(), uint32_t(c.content.size())), c.checksum);
    const Bytes record = makePackedRecord(c.content);
    EXPECT_LT(readLe32(&record[4]), c.content.size() / 100) << "packed size";
    EXPECT_EQ(readLe32(&record[16 + 6]), c.checksum);
  }
}

// The fast decoder against the plain reference, on encoder streams and on
// damaged copies of them (bits flipped, words cut off, sizes and widths
// changed by the damage): the same result every time, and the same bytes
// written whenever the stream decodes. The content checksum field is cleared so that
// damage shows in the output instead of only in the result.
TEST_F(JcRoundTrip, FastDecoderMatchesReference) {
  auto compare = [](const Bytes& stream, size_t outSize, const std::string& what) {
    Bytes fast(outSize, 0xA5), ref(outSize, 0xA5);
    const uint32_t got = jcDecode(stream.data(), stream.size(), fast.data(), fast.size());
    const uint32_t want = reference::jcDecodeReference(stream.data(), stream.size(), ref.data(), ref.size());
    EXPECT_EQ(got, want) << what;
    if (want != 0) {
      EXPECT_TRUE(std::equal(ref.begin(), ref.begin() + want, fast.begin())) << what;
    }
    return want != 0;
  };
  std::mt19937 rng(11);
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    const Bytes data = shape.make();
    Bytes stream = jcEncode(data.data(), data.size());
    writeLe32(&stream[6], 0);
    EXPECT_TRUE(compare(stream, data.size(), "intact"));
    int decoded = 0;
    for (int i = 0; i < 300; ++i) {
      Bytes damaged = stream;
      const size_t at = kJcHeaderSize + rng() % (damaged.size() - kJcHeaderSize);
      damaged[at] ^= uint8_t(1u << (rng() % 8));
      if (i % 3 == 0) damaged.resize(at);  // also cut off here
      decoded += compare(damaged, data.size() + i % 2 * 64, "damage at " + std::to_string(at));
    }
    RecordProperty(shape.name, decoded);
  }
}

TEST_F(JcRoundTrip, RealFiles) {
  const char* paths[] = {"/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/notepad.exe",
                         "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/cmd.exe", "/usr/include/stdlib.h"};
  int found = 0;
  for (const char* path : paths) {
    const Bytes data = readFile(path);
    if (data.empty()) continue;
    ++found;
    expectRoundTrip(path, data, 0.8);
  }
  EXPECT_GT(found, 0);
}

}  // namespace
}  // namespace onesetup
