// Loading a package: trailer, descriptor record, parse; and reading data
// records at their absolute offsets.
#include "setup/package.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "package/package_writer.h"
#include "package/record_writer.h"
#include "format/bytes.h"
#include "format/packed_record.h"
#include "temp_dir.h"

namespace onesetup {
namespace {

using test::TempDir;
using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

PackageItem file(const std::string& path, const std::string& content, uint32_t flags = 0x20) {
  PackageItem item;
  item.entry.path = path;
  item.entry.flags = flags;
  item.entry.date = 1087307110;
  item.entry.attributes = kFileAttributes;
  item.content = bytesOf(content);
  return item;
}

PackageInput exampleInput() {
  PackageInput input;
  input.launcher = bytesOf(std::string("MZ launcher image ") + std::string(300, 'L'));
  input.info = "Welcome\r\nto the game";
  input.product = "Example Game";
  PackageItem dir;
  dir.entry.path = "\\data\\";
  dir.entry.flags = kFlagDirectory;
  dir.entry.attributes = kDirAttributes;
  input.items.push_back(dir);
  input.items.push_back(file("\\game.exe", std::string(2000, 'g') + "end", 0x120));
  input.items.push_back(file("\\data\\readme.txt", "plain text", 0x20 | kFlagAsIs));
  input.items.push_back(file("\\data\\level1.dat", "level one, level one, level one"));
  return input;
}

// A package of arbitrary bytes followed by a record and a trailer of choice.
Bytes handMade(const Bytes& record, uint32_t trailer) {
  Bytes out = bytesOf("MZ image");
  out.push_back(0);
  out.insert(out.end(), record.begin(), record.end());
  uint8_t t[4];
  writeLe32(t, trailer);
  out.insert(out.end(), t, t + 4);
  return out;
}

// The start of a PE image (PE32, 16 data directories) of `length` bytes:
// enough for the setup program to find the security directory.
Bytes peHead(size_t length) {
  Bytes out(length, 0);
  out[0] = 'M';
  out[1] = 'Z';
  writeLe32(&out[0x3C], 0x80);
  out[0x80] = 'P';
  out[0x81] = 'E';
  out[0x80 + 20] = 224;  // optional header size
  out[0x98] = 0x0B;      // magic 0x10B
  out[0x99] = 0x01;
  writeLe32(&out[0x98 + 92], 16);
  return out;
}

// Signs `file` as a code signer does, as far as the setup program can tell:
// zero padding to a multiple of 8, a certificate table, and its offset and
// size in the security directory.
void fakeSign(Bytes& file) {
  file.resize((file.size() + 7) / 8 * 8, 0);
  writeLe32(&file[0x98 + 96 + 32], uint32_t(file.size()));
  writeLe32(&file[0x98 + 96 + 36], 1000);
  file.insert(file.end(), 1000, 0x30);
}

class PackageTest : public ::testing::Test {
 protected:
  TempDir dir{"package"};
  Package package;
  void TearDown() override { fileClose(package.file); }

  LoadResult load(const Bytes& bytes) {
    const std::string path = dir / "setup.exe";
    EXPECT_TRUE(test::writeBytes(path, bytes.data(), bytes.size()));
    return loadPackage(path.c_str(), package);
  }

  // Reads an entry's data record and unpacks it (as-is records as they are).
  std::string content(const Entry& entry) {
    uint32_t length = 0, delivered = 0;
    uint8_t* record = readDataRecord(package, entry, length, delivered);
    if (!record) return "<no buffer>";
    EXPECT_EQ(delivered, length) << entry.path;
    std::string result;
    Unpacker unpacker;
    if (entry.flags & kFlagAsIs) {
      result.assign(reinterpret_cast<char*>(record), length);
    } else if (const uint8_t* unpacked = unpacker.unpackRecord(record, length)) {
      result.assign(reinterpret_cast<const char*>(unpacked), size_t(unpacker.unpackedSize()));
      unpacker.releaseResult();
    } else {
      result = "<unpack failed>";
    }
    free(record);
    return result;
  }
};

TEST_F(PackageTest, LoadsDescriptorAndReadsEveryRecord) {
  ASSERT_EQ(load(assemblePackage(exampleInput())), LoadResult::kOk);
  const Descriptor& d = package.descriptor;
  EXPECT_EQ(d.info, "Welcome\r\nto the game");
  EXPECT_EQ(d.product, "Example Game");
  EXPECT_TRUE(d.shortcutWanted);
  ASSERT_EQ(d.entries.size(), 4u);
  EXPECT_EQ(d.entries[0].path, "\\data\\");
  EXPECT_EQ(d.entries[1].flags, 0x120u);
  EXPECT_EQ(d.entries[1].date, 1087307110u);
  EXPECT_EQ(d.entries[1].attributes, kFileAttributes);

  // Read out of order: each read positions the file itself.
  EXPECT_EQ(content(d.entries[3]), "level one, level one, level one");
  EXPECT_EQ(content(d.entries[1]), std::string(2000, 'g') + "end");
  EXPECT_EQ(content(d.entries[2]), "plain text");
}

// A signed package is read up to its signature: one that this builder made
// (a multiple of 8 bytes, so nothing padded), and packages of every other
// length, which the signer padded with 1 to 7 zero bytes first.
TEST_F(PackageTest, SignedPackagesEndBeforeTheirSignature) {
  PackageInput input = exampleInput();
  input.launcher = peHead(300);
  Bytes built = assemblePackage(input);
  ASSERT_EQ(built.size() % 8, 0u);
  fakeSign(built);
  ASSERT_EQ(load(built), LoadResult::kOk);
  EXPECT_EQ(package.descriptor.product, "Example Game");
  ASSERT_EQ(package.descriptor.entries.size(), 4u);
  EXPECT_EQ(content(package.descriptor.entries[1]), std::string(2000, 'g') + "end");
  fileClose(package.file);

  Descriptor d;
  d.product = "Signed Game";
  d.entries.resize(1);
  d.entries[0].path = "\\data\\";
  d.entries[0].flags = kFlagDirectory;
  const Bytes record = makePackedRecord(serializeDescriptor(d));
  for (size_t extra = 0; extra < 8; ++extra) {
    Bytes file = peHead(300 + extra);
    file.insert(file.end(), record.begin(), record.end());
    uint8_t trailer[4];
    writeLe32(trailer, uint32_t(record.size()));
    file.insert(file.end(), trailer, trailer + 4);
    fakeSign(file);
    SCOPED_TRACE(extra);
    ASSERT_EQ(load(file), LoadResult::kOk);
    EXPECT_EQ(package.descriptor.product, "Signed Game");
    EXPECT_EQ(package.descriptor.entries.size(), 1u);
    fileClose(package.file);
  }
}

TEST_F(PackageTest, LoadFailures) {
  Descriptor descriptor;
  descriptor.product = "P";
  const Bytes good = makePackedRecord(serializeDescriptor(descriptor));
  Bytes damaged = good;
  damaged.back() ^= 0x40;  // the CRC no longer matches
  Descriptor unsafe;
  unsafe.product = "P";
  Entry escape;
  escape.path = "\\..\\..\\Windows\\evil.dll";
  unsafe.entries.push_back(escape);
  Descriptor longInfo;
  longInfo.product = "P";
  Bytes tooLong = serializeDescriptor(longInfo);
  writeLe32(tooLong.data(), 1000);  // more info than the descriptor holds

  struct Case {
    const char* name;
    Bytes package;
    LoadResult expected;
  } cases[] = {
      {"good", handMade(good, uint32_t(good.size())), LoadResult::kOk},
      {"trailer 0", handMade(good, 0), LoadResult::kOutOfMemory},
      {"trailer with top bit", handMade(good, 0x80000010u), LoadResult::kOutOfMemory},
      {"file of zeros (setup started alone)", Bytes(64, 0), LoadResult::kOutOfMemory},
      // Too short to position in: its first bytes are read as the trailer.
      {"file of three bytes", bytesOf("abc"), LoadResult::kCorrupt},
      {"trailer before the start", handMade(good, 100000), LoadResult::kCorrupt},
      {"trailer one byte too long", handMade(good, uint32_t(good.size() + 1)), LoadResult::kCorrupt},
      {"damaged record", handMade(damaged, uint32_t(damaged.size())), LoadResult::kCorrupt},
      {"not a packed record", handMade(bytesOf("nothing packed here!"), 20), LoadResult::kCorrupt},
      {"path leaving the directory",
       handMade(makePackedRecord(serializeDescriptor(unsafe)),
                uint32_t(makePackedRecord(serializeDescriptor(unsafe)).size())),
       LoadResult::kCorrupt},
      {"info longer than the descriptor",
       handMade(makeStoredRecord(tooLong), uint32_t(makeStoredRecord(tooLong).size())), LoadResult::kCorrupt},
  };
  for (const Case& c : cases) {
    Package p;
    const std::string path = dir / "case.exe";
    ASSERT_TRUE(test::writeBytes(path, c.package.data(), c.package.size()));
    EXPECT_EQ(loadPackage(path.c_str(), p), c.expected) << c.name;
    // Only a loaded package keeps its file open.
    EXPECT_EQ(p.file.handle != INVALID_HANDLE_VALUE, c.expected == LoadResult::kOk) << c.name;
    fileClose(p.file);
  }
  EXPECT_EQ(loadPackage((dir / "missing.exe").c_str(), package), LoadResult::kCannotOpen);
}

TEST_F(PackageTest, DataRecordBeyondTheEndDeliversLess) {
  ASSERT_EQ(load(assemblePackage(exampleInput())), LoadResult::kOk);
  Entry entry = package.descriptor.entries[3];
  const uint32_t fileSize = fileLength(package.file);
  entry.dataOffset = fileSize - 3;
  entry.dataEnd = fileSize + 6;

  uint32_t length = 0, delivered = 0;
  uint8_t* record = readDataRecord(package, entry, length, delivered);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(length, 10u);
  EXPECT_EQ(delivered, 3u);
  for (uint32_t i = 3; i < length; ++i) EXPECT_EQ(record[i], 0) << "undelivered byte " << i;
  free(record);

  // Empty and inverted ranges give no buffer and length 0.
  entry.dataOffset = 100;
  entry.dataEnd = 99;
  EXPECT_EQ(readDataRecord(package, entry, length, delivered), nullptr);
  EXPECT_EQ(length, 0u);
  entry.dataEnd = 50;
  EXPECT_EQ(readDataRecord(package, entry, length, delivered), nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(delivered, 0u);
}

}  // namespace
}  // namespace onesetup
