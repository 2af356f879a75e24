// CRC-32, content checksum and JC decoder: the known vectors, every code of
// the stream, the length bonus thresholds, and malformed streams that must
// end in 0 without leaving the stream or the output (run under ASan: both
// live in exactly sized heap buffers).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "format/crc32.h"
#include "format/packed_record.h"
#include "jc_stream_writer.h"

namespace onesetup {
namespace {

using test::JcStreamWriter;

const std::vector<uint8_t> kAbcStream = {0x4A, 0x43, 0x09, 0x00, 0x00, 0x00, 0xE3, 0xEC, 0xEC, 0xE0, 0x56,
                                         0x6C, 0xD8, 0x20, 0x00, 0x28, 0x0F, 0x30, 0x00, 0x00, 0x00, 0x00};

std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

uint32_t checksumOf(const std::vector<uint8_t>& v) { return jcContentChecksum(v.data(), uint32_t(v.size())); }

// Decodes into an output of exactly outSize bytes; the result bytes are
// returned through `out`.
uint32_t decode(const std::vector<uint8_t>& stream, size_t outSize, std::vector<uint8_t>& out) {
  // Every output byte starts as 0xAA, so a byte the decoder never wrote is easy to spot; the
  // malformed-stream test checks for it beyond S.
  out.assign(outSize, 0xAA);
  // Reading past the stream's end inside this exactly sized copy is what ASan reports, as the
  // file's header comment requires.
  std::vector<uint8_t> exact(stream);  // heap copy of exactly the stream's size
  return jcDecode(exact.data(), exact.size(), out.data(), out.size());
}

// 0xCBF43926 is the standard check value of the common CRC-32 for "123456789"; the second line
// pins the CRC of the known stream.
TEST(Crc32, KnownVector) {
  EXPECT_EQ(crc32(reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCBF43926u);
  EXPECT_EQ(crc32(kAbcStream.data(), kAbcStream.size()), 0xE7575276u);
}

// Inputs under 4 bytes give 0. The sum of "abcabcabc" is the value the writer test below passes as
// the checksum field of the known stream.
TEST(JcContentChecksum, KnownTexts) {
  const struct {
    const char* text;
    uint32_t sum;
  } cases[] = {
      {"abcdefgh", 0xC5C3C1CC},
      {"abcde", 0xD8C2CCC1},  // words "abcd" and the overlapping "bcde"
      {"abcabcabc", 0xE0ECECE3},
      {"", 0},
      {"a", 0},
      {"abc", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(jcContentChecksum(reinterpret_cast<const uint8_t*>(c.text), uint32_t(std::strlen(c.text))), c.sum);
  }
}

// The known stream declares 9 bytes and must yield exactly them.
TEST(JcDecoder, AbcStream) {
  std::vector<uint8_t> out;
  EXPECT_EQ(decode(kAbcStream, 9, out), 9u);
  EXPECT_EQ(out, bytes("abcabcabc"));
}

// The writer that the tables below rely on reproduces the known stream.
TEST(JcStreamWriter, ReproducesAbcStream) {
  JcStreamWriter w;
  w.literalWidth(8).literals("abc").nearMatch(3, 5).oneByteCopy(3).end();
  EXPECT_EQ(w.stream(9, 0xE0ECECE3), kAbcStream);
}

// The first stream() argument is the declared size S and the second is the checksum field. For 1
// to 3 bytes the content checksum is 0 (see KnownTexts), so any non-zero field fails and only 0
// passes.
TEST(JcDecoder, ContentChecksumField) {
  const struct {
    const char* name;
    std::string content;
    uint32_t checksum;
    bool passes;
  } cases[] = {
      {"right checksum", "abcabcabc", 0xE0ECECE3, true},
      {"0 is not checked", "abcabcabc", 0, true},
      {"wrong checksum", "abcabcabc", 0xE0ECECE4, false},
      {"1 byte, non-zero checksum", "a", 1, false},
      {"2 bytes, non-zero checksum", "ab", 0xFFFFFFFF, false},
      {"3 bytes, non-zero checksum", "abc", 0x00636261, false},
      {"3 bytes, checksum 0", "abc", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JcStreamWriter w;
    w.literalWidth(8).literals(c.content).end();
    std::vector<uint8_t> out;
    // A failed check must give 0 even though the literals were already decoded into `out`.
    const uint32_t n = decode(w.stream(uint32_t(c.content.size()), c.checksum), c.content.size(), out);
    EXPECT_EQ(n, c.passes ? c.content.size() : 0u);
    EXPECT_EQ(out, bytes(c.content)) << "the content is written even when the check fails";
  }
}

// Linear congruential generator: each step keeps bits 16 to 23 of the 32-bit state as one byte, so
// different seeds give different but repeatable histories.
std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    seed = seed * 1103515245u + 12345u;  // fixed seed, deterministic
    b = uint8_t(seed >> 16);
  }
  return v;
}

TEST(JcDecoder, EveryCode) {
  const std::vector<uint8_t> block = pattern(256, 1);
  const std::vector<uint8_t> twoBlocks = pattern(512, 2);
  // `a` is taken by value, so `cat` returns a new vector and leaves both inputs unchanged.
  auto cat = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Worked example for width 7: base 0xF0 plus 0x05 is 0xF5, and 0xF0 plus 0x7F is 0x16F, kept
  // modulo 256 as 0x6F. Base 0x60 plus 1 gives 'a'. In "short match sets the last distance",
  // "abcd" plus near match (4, 2) gives "abcdab", then 3 bytes at distance 4 give "cda".
  const struct {
    const char* name;
    std::function<void(JcStreamWriter&)> codes;
    std::vector<uint8_t> expected;
  } cases[] = {
      {"literal width 8", [](JcStreamWriter& w) { w.literalWidth(8).literals("Hi!"); }, bytes("Hi!")},
      {"literal width 7 adds the base modulo 256",
       [](JcStreamWriter& w) { w.literalWidth(7, 0xF0).literal(0x05, 7).literal(0x7F, 7); },
       {0xF5, 0x6F}},
      {"width 8 after width 7 resets the base",
       [](JcStreamWriter& w) { w.literalWidth(7, 0x60).literal(1, 7).literalWidth(8).literal('Z', 8); }, bytes("aZ")},
      {"one raw block", [&](JcStreamWriter& w) { w.raw(block); }, block},
      {"raw blocks continue while the bit is 1",
       [&](JcStreamWriter& w) { w.raw(twoBlocks).literalWidth(8).literals("x"); }, cat(twoBlocks, bytes("x"))},
      {"zero byte", [](JcStreamWriter& w) { w.literalWidth(8).literals("a").zeroByte(); }, {'a', 0}},
      {"one-byte copies from distance 14 and 1",
       [](JcStreamWriter& w) { w.literalWidth(8).literals("abcdefghijklmn").oneByteCopy(14).oneByteCopy(1); },
       bytes("abcdefghijklmnaa")},
      {"short matches of length 2 and 5",
       [](JcStreamWriter& w) { w.literalWidth(8).literals("abc").nearMatch(3, 2).nearMatch(1, 5); },
       bytes("abcabbbbbb")},
      {"initial last distance is 1", [](JcStreamWriter& w) { w.literalWidth(8).literals("z").lastDistance(7); },
       bytes("zzzzzzzz")},
      {"long match: gamma length plus 4 below distance 128",
       [](JcStreamWriter& w) { w.literalWidth(8).literals("abcdefgh").longMatchAt(5, 8, 2); }, bytes("abcdefghdefghd")},
      {"short match sets the last distance",
       [](JcStreamWriter& w) { w.literalWidth(8).literals("abcd").nearMatch(4, 2).lastDistance(3); },
       bytes("abcdabcda")},
      {"one-byte copy and last-distance match leave it",
       [](JcStreamWriter& w) {
         // Trace: near match (2, 2) gives "abcdcd" with last distance 2. The one-byte copy from
         // distance 5 adds 'b'. Each lastDistance(2) then copies 2 bytes from distance 2, so "db"
         // twice gives "abcdcdbdbdb". That result only holds if the one-byte copy left the last
         // distance at 2.
         w.literalWidth(8).literals("abcd").nearMatch(2, 2).oneByteCopy(5).lastDistance(2).lastDistance(2);
       },
       bytes("abcdcdbdbdb")},
      {"long match sets the last distance",
       [](JcStreamWriter& w) { w.literalWidth(8).literals("abcdefgh").longMatchAt(5, 8, 2).lastDistance(2); },
       bytes("abcdefghdefghdef")},
      {"index width 1 (4-bit field, high part 2)",
       [](JcStreamWriter& w) { w.indexWidth(1, 1).literalWidth(8).literals("abcdefgh").longMatchAt(5, 1, 2); },
       bytes("abcdefghdefghd")},
      {"index width 31 (5-bit field)",
       [](JcStreamWriter& w) { w.indexWidth(31, 2).literalWidth(8).literals("abcdefgh").longMatchAt(5, 31, 2); },
       bytes("abcdefghdefghd")},
      {"index width 20 (6-bit field)",
       [](JcStreamWriter& w) { w.literalWidth(8).literals("abcdefgh").indexWidth(20, 3).longMatchAt(5, 20, 2); },
       bytes("abcdefghdefghd")},
      {"bits after the end code are ignored",
       [](JcStreamWriter& w) { w.literalWidth(8).literals("ok").end().literals("ignored"); }, bytes("ok")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JcStreamWriter w;
    c.codes(w);
    // Each case gets its end code here; the "bits after the end code" case already has one, and
    // the decoder must stop at the first.
    w.end();
    std::vector<uint8_t> out;
    // The header declares exactly the expected size and its checksum, so anything short of a full,
    // matching decode fails here.
    EXPECT_EQ(decode(w.stream(uint32_t(c.expected.size()), checksumOf(c.expected)), c.expected.size(), out),
              c.expected.size());
    EXPECT_EQ(out, c.expected);
  }
}

// The bonus depends on the new distance; gamma length 2 in every row.
TEST(JcDecoder, LongMatchLengthBonus) {
  // 65536 + 256 bytes of history let the largest distance, 65536, reach back into it.
  const std::vector<uint8_t> history = pattern(65536 + 256, 3);
  // The rows give the bonus added to gamma length 2 at each boundary: +4 below 128, +0 from 128 to
  // 638, +1 from 639 to 14334, +2 from 14335 to 65535, and +3 from 65536.
  const struct {
    uint32_t distance;
    uint32_t length;
  } cases[] = {
      {100, 6}, {127, 6}, {128, 2}, {638, 2}, {639, 3}, {14334, 3}, {14335, 4}, {65535, 4}, {65536, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.distance);
    JcStreamWriter w;
    w.raw(history).longMatchAt(c.distance, 8, 2).end();
    std::vector<uint8_t> expected(history);
    // Bytes are appended one at a time from `distance` back, so a copy longer than its distance
    // repeats bytes it has just written, as an overlapping match must.
    for (uint32_t i = 0; i < c.length; ++i) expected.push_back(expected[expected.size() - c.distance]);
    std::vector<uint8_t> out;
    // ASSERT stops a failing row before the byte comparison, which would only repeat the failure.
    ASSERT_EQ(decode(w.stream(uint32_t(expected.size()), checksumOf(expected)), expected.size(), out), expected.size());
    EXPECT_EQ(out, expected);
  }
}

// Gamma numbers of every size (up to 4 data bits, 5 to 8, more than 8), for
// the distance and for the length, with index widths up to 31, at each bit
// offset within a word. Every match is decoded once with more than 64 bytes
// of stream behind it and once as the last code before the end code, where
// the decoder reads its last bytes from a copy.
TEST(JcDecoder, GammaSizesInTheMiddleAndAtTheEnd) {
  const std::vector<uint8_t> history = pattern(65536 + 512, 4);
  const struct {
    uint32_t distance;
    int indexWidth;
    uint32_t gammaLength;
    uint32_t copied;  // gammaLength plus the distance's bonus
  } cases[] = {
      {5, 8, 2, 6},              // distance gamma 3, 1 data bit; length 1 data bit
      {100, 2, 20, 24},          // 28: 4 data bits; 20: 4 data bits
      {100, 1, 40, 44},          // 53: 5 data bits; 40: 5 data bits
      {65536, 8, 300, 303},      // 259: 8 data bits; 300: 8 data bits
      {65536, 1, 600, 603},      // 32771: 15 data bits; 600: 9 data bits
      {60000, 31, 2, 4},         // 31 index bits after a 1-bit distance gamma
      {60000, 31, 70000, 70002}  // 31 index bits, then a 16-bit length
  };
  // 80 eight-bit literals put 80 bytes of stream after the match, more than the 64 bytes the
  // comment above names.
  const std::string filler(80, 'f');
  for (const auto& c : cases) {
    // 0 to 3 eight-bit literals shift the start of the match by whole bytes.
    for (int offset = 0; offset < 4; ++offset) {
      for (bool atEnd : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.distance << "/" << c.indexWidth << "/" << c.gammaLength << ", " << offset
                                        << " literals before" << (atEnd ? ", last code" : ""));
        JcStreamWriter w;
        // The second indexWidth argument follows the index width, 1 below 16 and 2 from 16. This
        // pairing matches the 4-bit and 5-bit field cases in EveryCode.
        w.raw(history).indexWidth(uint32_t(c.indexWidth), c.indexWidth < 16 ? 1 : 2).literalWidth(8);
        w.literals(std::string(size_t(offset), 'x')).longMatchAt(c.distance, c.indexWidth, c.gammaLength);
        std::vector<uint8_t> expected(history);
        expected.insert(expected.end(), size_t(offset), 'x');
        // For distance 5 with 6 bytes copied, the copy overlaps itself, as in the bonus test.
        for (uint32_t i = 0; i < c.copied; ++i) expected.push_back(expected[expected.size() - c.distance]);
        if (!atEnd) {
          w.literals(filler);
          expected.insert(expected.end(), filler.begin(), filler.end());
        }
        w.end();
        std::vector<uint8_t> out;
        ASSERT_EQ(decode(w.stream(uint32_t(expected.size()), checksumOf(expected)), expected.size(), out),
                  expected.size());
        ASSERT_EQ(out, expected);
      }
    }
  }
}

TEST(JcDecoder, MalformedStreamsGiveZeroAndStayInBounds) {
  // Every malformed stream gets checksum field 0, which is not checked, so the 0 result must come
  // from the stream's structure, not from the content check.
  auto make = [](uint32_t size, const std::function<void(JcStreamWriter&)>& codes) {
    JcStreamWriter w;
    codes(w);
    return w.stream(size, 0);
  };
  // Wraps a case's codes between a literal width of 8 and an end code, so only the code under test
  // is malformed.
  auto withWidth = [](const std::function<void(JcStreamWriter&)>& codes) {
    return [codes](JcStreamWriter& w) {
      w.literalWidth(8);
      codes(w);
      w.end();
    };
  };
  std::vector<uint8_t> noMark(kAbcStream);
  // This is the byte the bounds check below compares with 'C'.
  noMark[1] = 'D';
  // Dropping the last two bytes leaves a final word that is only partly present.
  std::vector<uint8_t> lastWordCut(kAbcStream.begin(), kAbcStream.end() - 2);
  const struct {
    const char* name;
    std::vector<uint8_t> stream;
    size_t outSize;
  } cases[] = {
      {"no JC mark", noMark, 9},
      {"shorter than the header", {'J', 'C', 1, 0, 0}, 9},
      {"S larger than the output", kAbcStream, 8},
      {"literal past S", make(2, withWidth([](JcStreamWriter& w) { w.literals("abc"); })), 16},
      {"short match past S", make(4, withWidth([](JcStreamWriter& w) { w.literals("ab").nearMatch(2, 3); })), 16},
      {"long match past S", make(8, withWidth([](JcStreamWriter& w) { w.literals("abcdefg").longMatchAt(3, 8, 2); })),
       16},
      {"raw block past S", make(100, [](JcStreamWriter& w) { w.raw(std::vector<uint8_t>(256, 7)).end(); }), 300},
      {"zero byte past S", make(1, withWidth([](JcStreamWriter& w) { w.literals("a").zeroByte(); })), 16},
      {"short match before the start", make(4, withWidth([](JcStreamWriter& w) { w.literals("a").nearMatch(2, 2); })),
       4},
      {"one-byte copy before the start", make(4, withWidth([](JcStreamWriter& w) { w.oneByteCopy(1); })), 4},
      {"last distance before the start", make(4, withWidth([](JcStreamWriter& w) { w.lastDistance(2); })), 4},
      {"long match before the start",
       make(16, withWidth([](JcStreamWriter& w) { w.literals("ab").longMatchAt(3, 8, 2); })), 16},
      {"distance 0", make(16, withWidth([](JcStreamWriter& w) { w.literals("ab").longMatch(3, 0, 8, 2); })), 16},
      // 64 bits in all: literals of 0xFF up to the last word's end, the last
      // one cut short (zero padding would read as the end code).
      {"no end code: reads past the packed bytes",
       make(9, [](JcStreamWriter& w) { w.literalWidth(8).literals("abc").bits(~0u, 28); }), 9},
      {"raw block cut short",
       make(256, [](JcStreamWriter& w) { w.bits(0b001, 3).bits(0, 4).bits(1, 1).bits(0x41, 8); }), 256},
      {"last word incomplete", lastWordCut, 9},
      {"literal before the width code", make(1, [](JcStreamWriter& w) { w.literals("a").end(); }), 1},
      {"index width 0", make(1, withWidth([](JcStreamWriter& w) { w.indexWidth(0, 1).literals("a"); })), 1},
      {"index width 32", make(1, withWidth([](JcStreamWriter& w) { w.indexWidth(32, 3).literals("a"); })), 1},
      {"index width 63", make(1, withWidth([](JcStreamWriter& w) { w.indexWidth(63, 3).literals("a"); })), 1},
      {"gamma beyond 32 bits", make(4, withWidth([](JcStreamWriter& w) {
                                      // Forty pairs of one bits make 80 set bits before the zeros,
                                      // more than a 32-bit gamma value can hold.
                                      w.literals("a").bits(0b01, 2);
                                      for (int i = 0; i < 40; ++i) w.bits(0b11, 2);
                                      w.bits(0b00, 2).gamma(2);
                                    })),
       4},
      {"distance beyond 32 bits",
       make(4, withWidth([](JcStreamWriter& w) { w.indexWidth(31, 2).literals("a").longMatch(5, 1, 31, 2); })), 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out;
    // Every case, whatever its flaw, must give 0 and not a partial count.
    EXPECT_EQ(decode(c.stream, c.outSize, out), 0u);
    // Nothing lands beyond S (and nothing at all without the mark).
    const size_t declared = c.stream.size() >= 6 ? c.stream[2] | c.stream[3] << 8 : 0;
    // For example, "literal past S" declares 2 with an output of 16, so bytes 2 to 15 must still
    // be 0xAA. When byte 1 is not 'C', no byte at all may change.
    const size_t untouchedFrom = c.stream[1] == 'C' ? std::min(declared, c.outSize) : 0;
    for (size_t i = untouchedFrom; i < out.size(); ++i) ASSERT_EQ(out[i], 0xAA) << "byte " << i;
  }
}

}  // namespace
}  // namespace onesetup
