// Fuzz target for the launcher image parser: the PE headers, the section
// table, the resource directory and the version information, read and
// rewritten as `onesetup build` and `list` do, and the resource section
// written anew around an icon. Every call either works or throws
// ImageError; none may read or write outside the image, a version rewrite
// keeps the image's size, and an icon put in reads back.
#include <cstdint>
#include <vector>

#include "pe/icon_resource.h"
#include "pe/version_resource.h"

using namespace onesetup;

namespace {

[[noreturn]] void fail() { __builtin_trap(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image(data, data + size);
  size_t end = 0;
  try {
    end = peImageEnd(image);
    if (end == 0 || end > size) fail();
  } catch (const ImageError&) {
  }
  try {
    hasVersionResource(image);
  } catch (const ImageError&) {
  }
  try {
    readVersionStrings(image);
  } catch (const ImageError&) {
  }
  try {
    VersionValues values;
    values.fileVersion[0] = 1;
    values.comments = "fuzz";
    rewriteVersionResource(image, values);
    if (image.size() != size) fail();
    readVersionStrings(image);
  } catch (const ImageError&) {
  }
  try {
    std::vector<IconImage> icons(1);
    icons[0].width = icons[0].height = 16;
    icons[0].data.assign(48, 0x5A);
    replaceIcons(image, icons);
    if (peImageEnd(image) != image.size()) fail();
    const std::vector<IconImage> back = readIcons(image);
    if (back.size() != 1 || back[0].data != icons[0].data) fail();
  } catch (const ImageError&) {
  }
  return 0;
}
