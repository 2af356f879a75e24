// Where the package ends in its file: at the file's end, or for a signed
// file before the certificate table and the zeros a signer padded with.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "format/bytes.h"
#include "format/package_end.h"

namespace onesetup {
namespace {

using Bytes = std::vector<uint8_t>;

// A file that starts with just enough PE headers for the security directory
// (PE32 or PE32+), then `body` bytes, a descriptor record of `record`
// content bytes with its trailer, `padding` zeros and `table` bytes of
// certificate table (none: unsigned).
struct Layout {
  bool pe32plus = false;
  size_t body = 300;
  size_t record = 20;
  size_t padding = 0;
  size_t table = 0;
};

Bytes makeFile(const Layout& l, uint64_t* packageEnd) {
  Bytes f(l.body);
  f[0] = 'M';
  f[1] = 'Z';
  const uint32_t pe = 0x80;
  writeLe32(&f[0x3C], pe);
  f[pe] = 'P';
  f[pe + 1] = 'E';
  const size_t optional = pe + 24;
  f[pe + 20] = l.pe32plus ? 240 : 224;  // size of the optional header
  f[optional] = 0x0B;
  f[optional + 1] = l.pe32plus ? 0x02 : 0x01;
  writeLe32(&f[optional + (l.pe32plus ? 108 : 92)], 16);  // NumberOfRvaAndSizes
  const uint8_t magic[] = {'p', 'a', 'c', 'k'};
  f.insert(f.end(), magic, magic + 4);
  uint8_t word[4];
  writeLe32(word, uint32_t(l.record));
  f.insert(f.end(), word, word + 4);
  f.insert(f.end(), 8 + l.record, 0x5A);  // rest of the header, content
  writeLe32(word, uint32_t(16 + l.record));
  f.insert(f.end(), word, word + 4);
  *packageEnd = f.size();
  if (l.table) {
    f.insert(f.end(), l.padding, 0);
    const size_t directory = optional + (l.pe32plus ? 112 : 96) + 8 * 4;
    writeLe32(&f[directory], uint32_t(f.size()));
    writeLe32(&f[directory + 4], uint32_t(l.table));
    f.insert(f.end(), l.table, 0x30);
  }
  return f;
}

TEST(PackageEnd, SignedFilesEndBeforeTheirSignatureAndPadding) {
  struct Case {
    const char* what;
    Layout layout;
    bool isSigned;
  };
  const Case cases[] = {
      {"unsigned PE32", {false, 300, 20, 0, 0}, false},
      {"signed PE32, no padding", {false, 300, 20, 0, 1000}, true},
      {"signed PE32+, no padding", {true, 300, 20, 0, 1000}, true},
      {"signed, 3 zeros of padding", {false, 301, 20, 3, 1000}, true},
      {"signed, 7 zeros of padding", {false, 297, 20, 7, 512}, true},
      // A trailer whose high bytes are zero looks like padding when shifted;
      // only the record it points at tells them apart.
      {"signed, 2 zeros, trailer 0x1234", {false, 300, 0x1234 - 16, 2, 512}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint64_t want = 0;
    const Bytes f = makeFile(c.layout, &want);
    const PackageEnd end = packageEndInFile(f.data(), f.size());
    EXPECT_EQ(end.signed_, c.isSigned);
    EXPECT_EQ(end.end, want);
    // Without the padding step the end is where the table begins.
    const PackageEnd head = packageEnd(f.data(), kPackageHeadSize, f.size());
    EXPECT_EQ(head.end, want + c.layout.padding);
  }
}

TEST(PackageEnd, AnythingElseEndsAtTheFileEnd) {
  uint64_t want = 0;
  Bytes signedFile = makeFile({false, 300, 20, 0, 1000}, &want);
  const size_t directory = 0x80 + 24 + 96 + 32;
  struct Case {
    const char* what;
    Bytes file;
    size_t headLength;
    bool brokenTable = false;  // a table is named, but it does not end the file
  };
  Bytes longer = signedFile;
  longer.push_back(0);  // the table no longer ends the file
  const Bytes shorter(signedFile.begin(), signedFile.end() - 1);
  Bytes noDirectory = signedFile;
  writeLe32(&noDirectory[0x80 + 24 + 92], 4);  // directories 0..3 only
  Bytes zeroSize = signedFile;
  writeLe32(&zeroSize[directory + 4], 0);
  Bytes noPe = signedFile;
  noPe[0x80] = 'X';
  Bytes farHeader = signedFile;
  writeLe32(&farHeader[0x3C], 0xFFFFFFF0u);
  const Case cases[] = {
      {"table not at the end", longer, kPackageHeadSize, true},
      {"table past the end", shorter, kPackageHeadSize, true},
      {"no security directory", noDirectory, kPackageHeadSize},
      {"table of size 0", zeroSize, kPackageHeadSize},
      {"no PE signature", noPe, kPackageHeadSize},
      {"PE header beyond the head", farHeader, kPackageHeadSize},
      {"head cut before the directory", signedFile, directory},
      {"a few bytes only", Bytes{'M', 'Z', 0}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PackageEnd end = packageEnd(c.file.data(), std::min(c.headLength, c.file.size()), c.file.size());
    EXPECT_FALSE(end.signed_);
    EXPECT_EQ(end.end, c.file.size());
    EXPECT_EQ(end.brokenTable, c.brokenTable);
  }
}

bool readTable(void* context, uint64_t offset, uint8_t out[8]) {
  const Bytes& table = *static_cast<const Bytes*>(context);
  std::copy(table.begin() + std::ptrdiff_t(offset), table.begin() + std::ptrdiff_t(offset) + 8, out);
  return true;
}

// WIN_CERTIFICATE entries: a length (header included), revision, type, and
// the next entry at the following multiple of 8.
TEST(PackageEnd, CertificateTableEntriesMustFillTheTable) {
  auto entry = [](uint32_t length, size_t room) {
    Bytes e(room, 0x30);
    writeLe32(&e[0], length);
    e[4] = 0x00;
    e[5] = 0x02;  // revision 2
    e[6] = 0x02;  // PKCS#7 signed data
    e[7] = 0x00;
    return e;
  };
  auto join = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* what;
    Bytes table;
    bool whole;
  };
  const Case cases[] = {
      {"one entry", entry(1000, 1000), true},
      {"one entry, length not a multiple of 8", entry(1001, 1001), true},
      {"one entry padded to 8", entry(1001, 1008), true},
      {"two entries", join(entry(1001, 1008), entry(24, 24)), true},
      {"grown over 16 zero bytes", join(entry(1000, 1000), Bytes(16, 0)), false},
      {"grown over 4 bytes", join(entry(1000, 1000), Bytes(4, 0)), false},
      {"length past the table", entry(1008, 1000), false},
      {"length below the header", entry(4, 1000), false},
      {"length 0", entry(0, 1000), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes table = c.table;
    const char* fault = certificateTableFault(table.size(), readTable, &table);
    EXPECT_EQ(fault == nullptr, c.whole) << (fault ? fault : "");
  }
}

}  // namespace
}  // namespace onesetup
