// The package's own icon: .ico files read and refused, and the launcher's
// resource section written anew around the new images, with the sections
// after it moved and everything else in place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/bytes.h"
#include "format/pe_headers.h"
#include "pe/icon_resource.h"
#include "pe/pe_view.h"
#include "tests/native/builder/test_files.h"

namespace onesetup {
namespace {

using Bytes = std::vector<uint8_t>;
using test::readBytes;

// An image of an .ico file: a bitmap (BITMAPINFOHEADER, then the bits) or a
// PNG stand-in (the signature, then filler: nothing here decodes it).
IconImage bitmapImage(uint8_t side, size_t bits) {
  IconImage i;
  i.width = i.height = side;
  i.planes = 1;
  i.bitCount = 32;
  i.data.assign(40 + bits, 0);
  writeLe32(&i.data[0], 40);
  for (size_t k = 40; k < i.data.size(); ++k) i.data[k] = uint8_t(k * 13);
  return i;
}

IconImage pngImage(size_t size) {
  IconImage i;
  i.planes = 1;
  i.bitCount = 32;  // width and height 0: 256 pixels
  i.data = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  while (i.data.size() < size) i.data.push_back(uint8_t(i.data.size() * 7));
  return i;
}

Bytes icoFile(const std::vector<IconImage>& images) {
  Bytes f(6 + 16 * images.size());
  writeLe16(&f[2], 1);
  writeLe16(&f[4], uint16_t(images.size()));
  for (size_t i = 0; i < images.size(); ++i) {
    uint8_t* e = &f[6 + 16 * i];
    e[0] = images[i].width;
    e[1] = images[i].height;
    e[2] = images[i].colors;
    writeLe16(e + 4, images[i].planes);
    writeLe16(e + 6, images[i].bitCount);
    writeLe32(e + 8, uint32_t(images[i].data.size()));
    writeLe32(e + 12, uint32_t(f.size()));
    f.insert(f.end(), images[i].data.begin(), images[i].data.end());
  }
  return f;
}

struct Layout {
  PeSection reloc{};
  Bytes relocBytes;
  uint32_t relocDirectory = 0, sizeOfImage = 0, lastSpan = 0;
};

Layout layoutOf(const Bytes& image) {
  const PeView view = parsePe(image);
  const PeHeaders h = readPeHeaders(image.data(), image.size());
  Layout l;
  l.reloc = view.sections.back();
  l.relocBytes.assign(image.begin() + l.reloc.rawOffset, image.begin() + l.reloc.rawOffset + l.reloc.rawSize);
  uint32_t length = 0;
  peDataDirectory(h, image.data(), image.size(), 5, l.relocDirectory, length);
  l.sizeOfImage = readLe32(&image[size_t(h.optional + 56)]);
  const uint32_t align = readLe32(&image[size_t(h.optional + 32)]);
  l.lastSpan = (std::max(l.reloc.virtualSize, l.reloc.rawSize) + align - 1) / align * align;
  return l;
}

// Growing (a large PNG image) and shrinking (one small bitmap) the
// resources: the icons read back exactly, the version information and the
// relocations are where the headers say, and the image ends at its last
// section.
TEST(IconResource, ImagesReplaceTheIconAndTheSectionsAfterMove) {
  const Bytes original = readBytes(FIXTURE_LAUNCHER);
  const Layout before = layoutOf(original);
  const auto versions = readVersionStrings(original);
  const std::vector<std::vector<IconImage>> cases = {
      {bitmapImage(16, 1024), bitmapImage(32, 4096), pngImage(40000)},
      {bitmapImage(16, 64)},
  };
  for (const auto& images : cases) {
    SCOPED_TRACE(images.size());
    Bytes image = original;
    replaceIcons(image, readIconFile(icoFile(images)));
    EXPECT_EQ(peImageEnd(image), image.size());
    const std::vector<IconImage> back = readIcons(image);
    ASSERT_EQ(back.size(), images.size());
    for (size_t i = 0; i < images.size(); ++i) {
      EXPECT_EQ(back[i].data, images[i].data) << i;
      EXPECT_EQ(back[i].width, images[i].width) << i;
      EXPECT_EQ(back[i].bitCount, images[i].bitCount) << i;
    }
    EXPECT_EQ(readVersionStrings(image), versions);
    const Layout after = layoutOf(image);
    EXPECT_EQ(after.relocBytes, before.relocBytes);
    EXPECT_EQ(after.relocDirectory - after.reloc.virtualAddress, before.relocDirectory - before.reloc.virtualAddress);
    EXPECT_EQ(after.sizeOfImage, after.reloc.virtualAddress + after.lastSpan);
    // The rewritten section takes the version rewrite as the original does.
    VersionValues v;
    v.comments = "after the icon";
    rewriteVersionResource(image, v);
    EXPECT_EQ(readIcons(image).size(), images.size());
  }
}

TEST(IconResource, BadIcoFilesAreRefused) {
  Bytes good = icoFile({bitmapImage(16, 64)});
  auto with = [&](size_t at, uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  Bytes cut = good;
  cut.resize(good.size() - 1);
  const struct {
    const char* name;
    Bytes file;
    const char* message;
  } cases[] = {
      {"empty", {}, "not an .ico file"},
      {"a cursor", with(2, 2), "not an .ico file"},
      {"no images", with(4, 0), "needs 1 to 255 images, not 0"},
      {"image cut short", cut, "image 1 of the .ico file lies outside the file"},
      {"image inside the list", with(6 + 12, 6), "image 1 of the .ico file lies outside the file"},
      {"neither PNG nor bitmap", with(22, 41), "image 1 of the .ico file is neither a PNG image nor a bitmap"},
  };
  for (const auto& c : cases) {
    try {
      readIconFile(c.file);
      ADD_FAILURE() << c.name << ": taken";
    } catch (const ImageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
  }
  EXPECT_EQ(readIconFile(good).size(), 1u);
}

}  // namespace
}  // namespace onesetup
