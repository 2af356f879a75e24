#include "pe/manifest_resource.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "pe/pe_view.h"

namespace onesetup {

namespace {

constexpr uint32_t kRtManifest = 24;

// Offset of the first occurrence of `text` in [begin, end), or `end`; sets
// `count` to the number of occurrences.
size_t find(const std::vector<uint8_t>& image, size_t begin, size_t end, const std::string& text, int& count) {
  count = 0;
  size_t first = end;
  for (auto at = image.begin() + ptrdiff_t(begin); at != image.begin() + ptrdiff_t(end); ++at) {
    at = std::search(at, image.begin() + ptrdiff_t(end), text.begin(), text.end());
    if (at == image.begin() + ptrdiff_t(end)) break;
    if (count++ == 0) first = size_t(at - image.begin());
  }
  return first;
}

}  // namespace

void setManifestAsInvoker(std::vector<uint8_t>& image) {
  const PeView view = parsePe(image);
  const uint64_t dataEntry = findResourceDataEntry(image, view, kRtManifest, nullptr);
  needImage(dataEntry != 0, "launcher image has no manifest");
  const uint32_t size = resource32(image, dataEntry + 4);
  const size_t begin = size_t(rvaToOffset(image, view, resource32(image, dataEntry), size));
  const size_t end = begin + size;
  // Blanks between attributes are plain XML whitespace; the system's
  // manifest reader takes them as it takes any other.
  const std::string elevated = "level=\"requireAdministrator\"";
  const std::string invoker = "level=\"asInvoker\"";
  int elevatedCount = 0, invokerCount = 0;
  const size_t at = find(image, begin, end, elevated, elevatedCount);
  find(image, begin, end, invoker, invokerCount);
  if (elevatedCount == 0 && invokerCount == 1) return;
  needImage(elevatedCount == 1 && invokerCount == 0,
            "launcher image's manifest does not ask for level=\"requireAdministrator\" exactly once");
  std::memcpy(&image[at], invoker.data(), invoker.size());
  std::memset(&image[at + invoker.size()], ' ', elevated.size() - invoker.size());
}

}  // namespace onesetup
