// The launcher's version information rewritten and read back, and PE
// offsets near the top of their range, which must not wrap into a read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/bytes.h"
#include "pe/version_resource.h"
#include "tests/native/builder/test_files.h"

namespace onesetup {
namespace {

using Bytes = std::vector<uint8_t>;
using test::readBytes;

TEST(VersionResource, RewrittenValuesReadBack) {
  Bytes image = readBytes(FIXTURE_LAUNCHER);
  VersionValues v;
  v.fileVersion[0] = 1;
  v.fileVersion[3] = 65535;
  // UTF-8 survives the round trip through UTF-16, a character beyond the
  // Basic Multilingual Plane (a surrogate pair there) included.
  v.comments = "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80";
  v.specialBuild = "sb";
  rewriteVersionResource(image, v);
  EXPECT_EQ(peImageEnd(image), image.size());
  const auto strings = readVersionStrings(image);
  auto value = [&](const std::string& key) {
    for (const auto& kv : strings)
      if (kv.first == key) return kv.second;
    return std::string("<missing>");
  };
  EXPECT_EQ(value("FileVersion"), "1.0.0.65535");
  EXPECT_EQ(value("Comments"), "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80");
  EXPECT_EQ(value("SpecialBuild"), "sb");
  EXPECT_EQ(value("ProductName"), "");
  EXPECT_EQ(strings.size(), 10u);
}

// Field offsets of the fixture launcher that the PE parser follows.
struct PeFields {
  size_t peHeader, optional, resourceDirectory, sectionTable, resourceRoot, versionTypeEntry;
};

PeFields findFields(const Bytes& image) {
  PeFields f{};
  f.peHeader = readLe32(&image[0x3C]);
  f.optional = f.peHeader + 24;
  f.resourceDirectory = f.optional + 96 + 2 * 8;  // PE32: data directory 2
  f.sectionTable = f.optional + (image[f.peHeader + 20] | image[f.peHeader + 21] << 8);
  const uint32_t rva = readLe32(&image[f.resourceDirectory]);
  const size_t sections = image[f.peHeader + 6] | image[f.peHeader + 7] << 8;
  for (size_t i = 0; i < sections; ++i) {
    const uint8_t* s = &image[f.sectionTable + i * 40];
    if (rva >= readLe32(s + 12) && rva < readLe32(s + 12) + readLe32(s + 16))
      f.resourceRoot = readLe32(s + 20) + rva - readLe32(s + 12);
  }
  const size_t count = image[f.resourceRoot + 12] + image[f.resourceRoot + 14];
  for (size_t i = 0; i < count; ++i)
    if (readLe32(&image[f.resourceRoot + 16 + i * 8]) == 16) f.versionTypeEntry = f.resourceRoot + 16 + i * 8;
  return f;
}

TEST(VersionResource, OffsetsNearTheTopOfTheRangeAreRefused) {
  const Bytes fixture = readBytes(FIXTURE_LAUNCHER);
  const PeFields f = findFields(fixture);
  ASSERT_NE(f.resourceRoot, 0u);
  ASSERT_NE(f.versionTypeEntry, 0u);
  const struct {
    const char* name;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"e_lfanew", 0x3C, 0xFFFFFFF0},
      {"e_lfanew at the end", 0x3C, uint32_t(fixture.size() - 4)},
      {"section raw offset", f.sectionTable + 20, 0xFFFFFFF0},
      {"section raw size", f.sectionTable + 16, 0xFFFFFFF0},
      {"resource RVA", f.resourceDirectory, 0xFFFFFFF0},
      {"resource size", f.resourceDirectory + 4, 0xFFFFFFF0},
      {"version type subdirectory", f.versionTypeEntry + 4, 0xFFFFFFF0},
      {"version type subdirectory, top bit only", f.versionTypeEntry + 4, 0x80000000u | 0x7FFFFFF0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes image = fixture;
    writeLe32(&image[c.at], c.value);
    // Each call either works or throws ImageError; none reads outside.
    auto survives = [&](auto call) {
      try {
        call();
      } catch (const ImageError&) {
      }
    };
    survives([&] { peImageEnd(image); });
    survives([&] { hasVersionResource(image); });
    survives([&] { readVersionStrings(image); });
    survives([&] { rewriteVersionResource(image, VersionValues()); });
  }

  Bytes image = fixture;
  writeLe32(&image[0x3C], 0xFFFFFFF0);
  EXPECT_THROW(peImageEnd(image), ImageError);
}

}  // namespace
}  // namespace onesetup
