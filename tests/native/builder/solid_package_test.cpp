// LZMA packages (`compression = lzma`): what the builder writes reads back
// through the reader, damage is found, and JC packages stay as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/bytes.h"
#include "format/crc32.h"
#include "format/descriptor.h"
#include "package/package_reader.h"
#include "package/package_writer.h"
#include "package/solid_writer.h"

namespace onesetup {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes noise(size_t size, uint32_t seed) {
  Bytes out(size);
  for (uint8_t& b : out) {
    seed = seed * 1103515245u + 12345u;
    b = uint8_t(seed >> 16);
  }
  return out;
}

Bytes text(size_t size, const std::string& words) {
  Bytes out;
  while (out.size() < size) out.insert(out.end(), words.begin(), words.end());
  out.resize(size);
  return out;
}

PackageItem file(const std::string& path, Bytes content, uint32_t flags = kFlagFileMark) {
  PackageItem item;
  item.entry.path = path;
  item.entry.flags = flags;
  item.entry.date = 1700000000;
  item.entry.attributes = kFileAttributes;
  item.content = std::move(content);
  return item;
}

PackageItem folder(const std::string& path, uint32_t flags = kFlagDirectory) {
  PackageItem item;
  item.entry.path = path;
  item.entry.flags = flags;
  item.entry.attributes = flags & kFlagRemove ? 0 : kDirAttributes;
  return item;
}

// BEGIN fixture input
PackageInput fixtureInput() {
  PackageInput in;
  in.launcher = Bytes(64, 'M');
  in.info = "Fixture info\r\nsecond line";
  in.product = "Fixture";
  in.items.push_back(folder("\\old\\", kFlagRemove | kFlagDirectory | kFlagRemoveDirMark));
  in.items.push_back(folder("\\d\\"));
  in.items.push_back(file("\\a.txt", text(5000, "alpha beta gamma ")));
  in.items.push_back(file("\\d\\b.bin", noise(70000, 7)));
  in.items.push_back(file("\\d\\c.dat", text(300000, "0123456789abcdef\r\n")));
  in.items.push_back(file("\\d\\e.txt", {}));
  in.items.push_back(file("\\n.txt", text(900, "keep "), 0x124));
  return in;
}
// END fixture input

// What fixtureInput() gave as a JC package before LZMA packages existed.
constexpr size_t kFixtureSize = 70416;
constexpr uint32_t kFixtureCrc = 0x93DED067;

// Reads every file entry in descriptor order as the tool does; the
// contents by path, or the first error.
std::string readAll(const Bytes& package, std::vector<std::pair<std::string, Bytes>>& files) {
  PackageView view;
  std::string error;
  if (!readPackageDescriptor(package, view, error)) return error;
  Content content;
  for (const Entry& e : view.descriptor.entries) {
    if (!isFileEntry(e)) continue;
    std::vector<std::string> notes;
    if (!readEntryContent(package, view, e, content, error, notes)) return e.path + ": " + error;
    if (!notes.empty()) return e.path + ": note " + notes.front();
    files.emplace_back(e.path, Bytes(content.data(), content.data() + content.size()));
  }
  return "";
}

Bytes contentOf(const PackageInput& in, const std::string& path) {
  for (const PackageItem& item : in.items)
    if (item.entry.path == path) return item.content;
  return {};
}

// A JC package comes out byte for byte as it did before LZMA packages
// existed (size and CRC-32 taken from the builder of that time).
TEST(SolidPackage, JcPackageUnchanged) {
  const Bytes package = assemblePackage(fixtureInput());
  EXPECT_EQ(package.size(), kFixtureSize);
  EXPECT_EQ(crc32(package.data(), package.size()), kFixtureCrc);
}

// Every file reads back, in blocks of every size: a block per kind of
// content (text, other), a block per file, and a file larger than the
// block target alone in its block.
TEST(SolidPackage, RoundTrip) {
  PackageInput in = fixtureInput();
  in.items.push_back(file("\\raw.bin", noise(3000, 9), kFlagFileMark | kFlagAsIs));
  for (const uint64_t target : {kSolidBlockTarget, uint64_t(1), uint64_t(100000)}) {
    SCOPED_TRACE(target);
    const Bytes package = assembleSolidPackage(in, target);
    std::vector<std::pair<std::string, Bytes>> files;
    ASSERT_EQ(readAll(package, files), "");
    ASSERT_EQ(files.size(), 6u);
    for (const auto& [path, bytes] : files) EXPECT_EQ(bytes, contentOf(in, path)) << path;

    PackageView view;
    std::string error;
    ASSERT_TRUE(readPackageDescriptor(package, view, error));
    const size_t blocks = target == 1 ? 4 : target == 100000 ? 3 : 2;
    EXPECT_EQ(view.descriptor.blocks.size(), blocks);
    // Remove entries first, then folders, then the files of the blocks,
    // the empty and the as-is file last, in records of their own.
    const std::vector<Entry>& e = view.descriptor.entries;
    ASSERT_EQ(e.size(), 8u);
    EXPECT_EQ(e.front().path, "\\old\\");
    EXPECT_EQ(e[1].path, "\\d\\");
    EXPECT_EQ(e[6].path, "\\d\\e.txt");
    EXPECT_EQ(e[7].path, "\\raw.bin");
    EXPECT_EQ(e[6].flags, kFlagFileMark | kFlagAsIs);
    EXPECT_EQ(e[7].flags, kFlagFileMark | kFlagAsIs);
    for (size_t k = 2; k < 6; ++k) EXPECT_TRUE(e[k].solid && (e[k].flags & kFlagSolid)) << e[k].path;
  }
}

// Entries read out of order (each one alone) restart or skip within their
// block and still give their own content.
TEST(SolidPackage, ReadsOutOfOrder) {
  const PackageInput in = fixtureInput();
  const Bytes package = assembleSolidPackage(in);
  PackageView view;
  std::string error;
  ASSERT_TRUE(readPackageDescriptor(package, view, error));
  std::vector<const Entry*> solid;
  for (const Entry& e : view.descriptor.entries)
    if (e.solid) solid.push_back(&e);
  ASSERT_EQ(solid.size(), 4u);
  Content content;
  std::vector<std::string> notes;
  for (const size_t k : {size_t(3), size_t(1), size_t(2), size_t(0), size_t(3)}) {
    ASSERT_TRUE(readEntryContent(package, view, *solid[k], content, error, notes)) << error;
    EXPECT_EQ(Bytes(content.data(), content.data() + content.size()), contentOf(in, solid[k]->path));
  }
}

// Each kind of content gets blocks of its own, in a fixed order, each
// with the coding that suits it (the property byte (pb * 5 + lp) * 9 + lc);
// files of one kind lie in path order.
TEST(SolidPackage, BlocksByKind) {
  PackageInput in;
  in.launcher = Bytes(64, 'M');
  in.product = "Kinds";
  in.items.push_back(file("\\z\\data.bin", noise(3000, 1)));
  in.items.push_back(file("\\b\\icon.png", noise(2000, 2)));
  in.items.push_back(file("\\b\\main.py", text(4000, "import os\n")));
  in.items.push_back(file("\\a\\Tool.EXE", noise(1000, 3)));
  in.items.push_back(file("\\a\\util.py", text(3000, "def f(): pass\n")));
  in.items.push_back(file("\\a\\lib.dll", noise(5000, 4)));
  const Bytes package = assembleSolidPackage(in);
  std::vector<std::pair<std::string, Bytes>> files;
  ASSERT_EQ(readAll(package, files), "");
  std::vector<std::string> order;
  for (const auto& [path, bytes] : files) {
    order.push_back(path);
    EXPECT_EQ(bytes, contentOf(in, path)) << path;
  }
  EXPECT_EQ(order, (std::vector<std::string>{"\\a\\lib.dll", "\\a\\Tool.EXE", "\\a\\util.py", "\\b\\main.py",
                                             "\\b\\icon.png", "\\z\\data.bin"}));
  PackageView view;
  std::string error;
  ASSERT_TRUE(readPackageDescriptor(package, view, error));
  std::vector<int> properties;
  for (const SolidBlock& b : view.descriptor.blocks) properties.push_back(package.at(b.dataOffset));
  // Code 2/0/1, text 4/0/0, packed 3/0/0, other 3/0/2.
  EXPECT_EQ(properties, (std::vector<int>{47, 4, 3, 93}));
}

// The package does not depend on the number of threads.
TEST(SolidPackage, SameForAnyThreads) {
  const PackageInput in = fixtureInput();
  EXPECT_EQ(assembleSolidPackage(in, 1, 1), assembleSolidPackage(in, 1, 3));
}

// Damage anywhere in a block is a fault: in its stream, in its last bytes
// (the stream's end, found by the block's CRC-32), or a content CRC-32 in
// the descriptor that does not match.
TEST(SolidPackage, DamageIsFound) {
  const Bytes good = assembleSolidPackage(fixtureInput());
  PackageView view;
  std::string error;
  ASSERT_TRUE(readPackageDescriptor(good, view, error));
  const SolidBlock block = view.descriptor.blocks.at(0);
  struct Case {
    const char* what;
    uint32_t at;
    const char* expected;
  };
  const Case cases[] = {
      {"properties", block.dataOffset, "solid block 1"},
      {"stream", block.dataOffset + 40, ""},
      {"last byte", block.dataEnd, "solid block 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bad = good;
    bad[c.at] ^= 0x5A;
    std::vector<std::pair<std::string, Bytes>> files;
    const std::string found = readAll(bad, files);
    EXPECT_NE(found, "");
    EXPECT_NE(found.find(c.expected), std::string::npos) << found;
  }
}

// The block table's own rules, on hand-made descriptors.
TEST(SolidPackage, BlockTableRules) {
  Descriptor d;
  d.product = "P";
  SolidBlock b;
  b.dataOffset = 100;
  b.dataEnd = 199;
  b.unpackedSize = 30;
  d.blocks = {b};
  Entry e;
  e.path = "\\x";
  e.flags = kFlagFileMark | kFlagSolid;
  e.size = 10;
  d.entries = {e, e, e};
  d.entries[1].path = "\\y";
  d.entries[2].path = "\\z";
  d.entries[2].size = 10;

  Descriptor out;
  Bytes bytes = serializeDescriptor(d);
  ASSERT_EQ(parseDescriptor(bytes.data(), bytes.size(), out), DescriptorError::kNone);
  EXPECT_EQ(out.entries[2].blockOffset, 20u);

  struct Case {
    const char* what;
    uint32_t sizeOfLast;
    uint32_t version;
    DescriptorError expected;
  };
  const Case cases[] = {
      {"block not used up", 9, kSolidVersion, DescriptorError::kBadBlockTable},
      {"file past its block", 11, kSolidVersion, DescriptorError::kBadBlockTable},
      {"empty solid file", 0, kSolidVersion, DescriptorError::kBadBlockTable},
      {"newer table", 10, kSolidVersion + 1, DescriptorError::kNewerFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Descriptor changed = d;
    changed.entries[2].size = c.sizeOfLast;
    bytes = serializeDescriptor(changed);
    writeLe32(bytes.data() + 4, c.version);
    EXPECT_EQ(parseDescriptor(bytes.data(), bytes.size(), out), c.expected);
  }
  // A table cut short.
  bytes = serializeDescriptor(d);
  EXPECT_EQ(parseDescriptor(bytes.data(), 20, out), DescriptorError::kBadBlockTable);
  // A JC descriptor's 0x200 bit is no solid entry: it reads as before.
  d.blocks.clear();
  bytes = serializeDescriptor(d);
  ASSERT_EQ(parseDescriptor(bytes.data(), bytes.size(), out), DescriptorError::kNone);
  EXPECT_FALSE(out.entries[0].solid);
  EXPECT_EQ(out.entries.size(), 3u);
}

}  // namespace
}  // namespace onesetup
