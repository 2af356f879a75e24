// Giving a launcher image the product's own icon: the images of an .ico file
// become the image's RT_ICON resources and its icon group, so that Explorer,
// the taskbar and the download prompt show them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pe/version_resource.h"

namespace onesetup {

// One image of an .ico file, with the fields of its directory entry that
// the icon group repeats (0 in `width` or `height` means 256 pixels).
struct IconImage {
  uint8_t width = 0;
  uint8_t height = 0;
  uint8_t colors = 0;
  uint16_t planes = 0;
  uint16_t bitCount = 0;
  std::vector<uint8_t> data;  // a PNG file, or a BITMAPINFOHEADER and its bits
};

// Reads the bytes of an .ico file: the header (reserved 0, type 1, a count
// from 1 to 255), one 16-byte entry per image, each image whole inside the
// file and either a PNG (the 256-pixel images of today's icons) or a DIB
// that starts with a BITMAPINFOHEADER (or a later header of 108 or 124
// bytes). Throws ImageError naming the first problem; never reads past the
// end of `file`.
std::vector<IconImage> readIconFile(const std::vector<uint8_t>& file);

// Replaces every RT_ICON and RT_GROUP_ICON resource of `image` with
// `images` (icons numbered from 1) and one icon group that keeps the name
// and language of the image's first group (ID 1, language 0 when it has
// none). The resource section is written anew and may grow or shrink; the
// sections after it must be relocation tables only (they are moved and the
// relocation directory follows them), since code refers to every other
// section by address. Every other resource keeps its name, language, code
// page and bytes. Throws ImageError for an image that is not a PE file, has
// bytes after its last section, has no resource section, or has a section
// after its resources that cannot move.
void replaceIcons(std::vector<uint8_t>& image, const std::vector<IconImage>& images);

// The icon group and its images as the image holds them (for tests and
// checks): the images in the group's order, with the group's fields. Empty
// when there is no icon group.
std::vector<IconImage> readIcons(const std::vector<uint8_t>& image);

}  // namespace onesetup
