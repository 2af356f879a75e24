// Fuzz target for finding the package's end in a possibly signed file: the
// input is the whole file. The end must lie inside the file, a file without
// a certificate table must end at its size, and the padding step may only
// take off up to 7 bytes, never reading outside the input.
#include <cstdint>

#include "format/package_end.h"

using namespace onesetup;

namespace {

[[noreturn]] void fail() { __builtin_trap(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const PackageEnd head = packageEnd(data, size < kPackageHeadSize ? size : kPackageHeadSize, size);
  if (head.end > size || (!head.signed_ && head.end != size)) fail();
  const PackageEnd whole = packageEndInFile(data, size);
  if (whole.signed_ != head.signed_ || whole.end > head.end || head.end - whole.end > kSignerPaddingMax) fail();
  return 0;
}
