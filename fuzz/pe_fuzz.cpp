// Fuzz target for the launcher image parser: the PE headers, the section
// table, the resource directory and the version information, read and
// rewritten as `onesetup build` and `list` do. Every call either works or
// throws ImageError; none may read or write outside the image, and a
// rewrite keeps the image's size.
#include <cstdint>
#include <vector>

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
  return 0;
}
