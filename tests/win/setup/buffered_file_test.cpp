// Buffered file: line rules, the buffer's bookkeeping and unbuffered writes.
#include "setup/buffered_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_dir.h"

namespace onesetup {
namespace {

using test::TempDir;

class BufferedFileTest : public ::testing::Test {
 protected:
  TempDir dir{"bufferedfile"};
  BufferedFile f;
  void TearDown() override { fileClose(f); }

  std::string file(const std::string& content, const char* name = "data") {
    const std::string path = dir / name;
    EXPECT_TRUE(test::writeText(path, content));
    return path;
  }

  // Bytes 0..n-1 of a pattern that does not repeat within the buffer size.
  static std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
    return s;
  }
};

TEST_F(BufferedFileTest, ReadsLinesByTheLineEndRules) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> lines;  // read while not at end
  } cases[] = {
      {"CR LF, empty line kept", std::string("A\r\n\r\nB"), {"A", "", "B"}},
      {"LF LF, empty line lost", std::string("A\n\nB"), {"A", "B"}},
      {"CR CR, empty line lost", std::string("A\r\rB"), {"A", "B"}},
      {"LF CR is one end", std::string("A\n\rB"), {"A", "B"}},
      {"NUL ends a line", std::string("A\0B", 3), {"A", "B"}},
      {"NUL after CR is taken along", std::string("A\r\0B", 4), {"A", "B"}},
      {"last line end consumed", std::string("A\r\n"), {"A"}},
      {"three ends, two lines", std::string("A\r\n\r\n\r\nB"), {"A", "", "", "B"}},
      {"empty file", std::string(), {}},
      {"byte 0xFF is text", std::string("\xFF\xFE"), {"\xFF\xFE"}},
  };
  for (const Case& c : cases) {
    BufferedFile in;
    ASSERT_EQ(fileOpenRead(in, file(c.content).c_str()), 1) << c.name;
    std::vector<std::string> lines;
    while (!fileAtEnd(in) && lines.size() < 10) lines.push_back(fileReadLine(in));
    EXPECT_EQ(lines, c.lines) << c.name;
    EXPECT_EQ(fileReadLine(in), "") << c.name;  // the end reads as empty, again and again
    EXPECT_EQ(fileAtEnd(in), 1) << c.name;
    fileClose(in);
  }
}

TEST_F(BufferedFileTest, LineAcrossTheBufferBoundary) {
  const std::string first(4095, 'x');
  ASSERT_EQ(fileOpenRead(f, file(first + "\r\nsecond").c_str()), 1);
  EXPECT_EQ(fileReadLine(f), first);  // CR is the buffer's last byte, LF the next buffer's first
  EXPECT_EQ(fileReadLine(f), "second");
  EXPECT_EQ(fileAtEnd(f), 1);
}

TEST_F(BufferedFileTest, ReadDataTakesTheBufferedRestThenReadsDirectly) {
  const std::string content = pattern(4096 + 100);
  ASSERT_EQ(fileOpenRead(f, file(content).c_str()), 1);
  for (int i = 0; i < 4093; ++i) ASSERT_EQ(fileReadByte(f), static_cast<uint8_t>(content[i]));
  ASSERT_EQ(f.bytesLeft, 3u);

  char out[10];
  EXPECT_EQ(fileRead(f, out, 10), 10u);
  EXPECT_EQ(std::string(out, 10), content.substr(4093, 10));
  EXPECT_EQ(f.bytesLeft, 0u);
  EXPECT_EQ(f.cursor, f.buffer);
  EXPECT_EQ(fileUnreadByte(f), 0);  // the direct bytes were never in the buffer
  EXPECT_EQ(fileReadByte(f), static_cast<uint8_t>(content[4103]));

  // Past the end: what is there, no more.
  std::vector<char> rest(200);
  EXPECT_EQ(fileRead(f, rest.data(), 200), uint32_t(content.size() - 4104));
  EXPECT_EQ(fileRead(f, rest.data(), 1), 0u);
  EXPECT_EQ(fileReadByte(f), -1);
}

TEST_F(BufferedFileTest, ReadDataFromTheBufferAlone) {
  ASSERT_EQ(fileOpenRead(f, file("abcdef").c_str()), 1);
  EXPECT_EQ(fileReadByte(f), 'a');
  char out[5];
  EXPECT_EQ(fileRead(f, out, 2), 2u);
  EXPECT_EQ(std::string(out, 2), "bc");
  EXPECT_EQ(fileUnreadByte(f), 1);     // 'c' is still in the buffer
  EXPECT_EQ(fileRead(f, out, 4), 4u);  // drains the buffer exactly
  EXPECT_EQ(std::string(out, 4), "cdef");
  EXPECT_EQ(fileUnreadByte(f), 0);  // cursor back at the start
  EXPECT_EQ(fileAtEnd(f), 1);
}

TEST_F(BufferedFileTest, SeekDiscardsTheBufferAndReadByteRefills) {
  const std::string content = pattern(5000);
  ASSERT_EQ(fileOpenRead(f, file(content).c_str()), 1);
  EXPECT_EQ(fileUnreadByte(f), 0);  // right after open
  EXPECT_EQ(fileLength(f), 5000u);
  EXPECT_EQ(fileReadByte(f), 0);

  fileSeek(f, 300, kSeekStart);
  EXPECT_EQ(f.bytesLeft, 0u);
  EXPECT_EQ(fileUnreadByte(f), 0);  // nothing of the old buffer comes back
  EXPECT_EQ(fileReadByte(f), static_cast<uint8_t>(content[300]));
  EXPECT_EQ(f.bytesLeft, 4096u - 1);

  fileSeek(f, -4, kSeekEnd);
  char tail[4];
  EXPECT_EQ(fileRead(f, tail, 4), 4u);
  EXPECT_EQ(std::string(tail, 4), content.substr(4996));

  // A seek before the start fails and leaves the record as it was.
  EXPECT_EQ(fileUnreadByte(f), 0);
  fileSeek(f, 10, kSeekStart);
  EXPECT_EQ(fileReadByte(f), static_cast<uint8_t>(content[10]));
  fileSeek(f, -6000, kSeekEnd);
  EXPECT_EQ(fileReadByte(f), static_cast<uint8_t>(content[11]));
}

TEST_F(BufferedFileTest, OpenFailsForMissingFileAndCloseIsHarmless) {
  EXPECT_EQ(fileOpenRead(f, (dir / "missing").c_str()), 0);
  EXPECT_EQ(f.handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(f.buffer, nullptr);
  fileClose(f);
  fileClose(f);
  EXPECT_EQ(fileCreateWrite(f, (dir / "no such dir\\x").c_str()), 0);
  fileClose(f);
}

TEST_F(BufferedFileTest, ReadingSharesTheFileWithReadersOnly) {
  const std::string path = file("x");
  ASSERT_EQ(fileOpenRead(f, path.c_str()), 1);
  BufferedFile second, writer;
  EXPECT_EQ(fileOpenRead(second, path.c_str()), 1);
  EXPECT_EQ(fileCreateWrite(writer, path.c_str()), 0);
  fileClose(second);
  fileClose(writer);
}

TEST_F(BufferedFileTest, WritesAreUnbufferedAndReportWhatWasWritten) {
  const std::string path = file("old content that must go");
  ASSERT_EQ(fileCreateWrite(f, path.c_str()), 1);
  EXPECT_EQ(f.buffer, nullptr);
  EXPECT_EQ(fileWriteLine(f, ""), 2u);
  EXPECT_EQ(fileWriteLine(f, "KVT-Ver1.0"), 12u);
  EXPECT_EQ(fileWrite(f, "abc", 3), 3u);
  fileClose(f);
  EXPECT_EQ(test::readText(path), "\r\nKVT-Ver1.0\r\nabc");

  // A write that the system refuses reports 0, not the count asked for.
  ASSERT_EQ(fileOpenRead(f, path.c_str()), 1);
  EXPECT_EQ(fileWrite(f, "abc", 3), 0u);
  EXPECT_EQ(fileWriteLine(f, "abc"), 0u);
}

}  // namespace
}  // namespace onesetup
