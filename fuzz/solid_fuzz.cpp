// Fuzz target for solid blocks as the reader meets them: the block table
// and the solid entries of a descriptor, then every entry's content out of
// its block. Input: the descriptor's length (u32 LE), the descriptor
// (unpacked), then any bytes; block offsets count from the input's first
// byte and the whole input is the data area. Each block's CRC-32 is put
// right before reading, so that mutations reach the LZMA stream; the LZMA
// decoder's own robustness is the SDK's, what is fuzzed here is the
// bookkeeping around it (restarts, skips, a stream that ends early or late).
#include <cstdint>
#include <string>
#include <vector>

#include "format/bytes.h"
#include "format/crc32.h"
#include "format/descriptor.h"
#include "package/package_reader.h"

using namespace onesetup;

namespace {

// Blocks that ask for more are left out: decoding them is merely slow.
constexpr uint64_t kMaxUnpacked = 4u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint32_t length = readLe32(data);
  if (length > size - 4) return 0;
  crc32BuildTable();
  const std::vector<uint8_t> file(data, data + size);
  PackageView view;
  if (parseDescriptor(data + 4, length, view.descriptor) != DescriptorError::kNone) return 0;
  view.descriptorOffset = uint32_t(size);
  uint64_t unpacked = 0;
  for (SolidBlock& b : view.descriptor.blocks) {
    unpacked += b.unpackedSize;
    if (b.dataOffset < size && b.dataEnd < size) b.crc = crc32(data + b.dataOffset, b.dataEnd - b.dataOffset + 1);
  }
  if (unpacked > kMaxUnpacked) return 0;
  Content content;
  std::string error;
  std::vector<std::string> notes;
  // In order, as list, verify and extract read; then backwards, which
  // restarts each block.
  const std::vector<Entry>& entries = view.descriptor.entries;
  for (const Entry& e : entries)
    if (e.solid && readEntryContent(file, view, e, content, error, notes) && content.size() != e.size) __builtin_trap();
  for (size_t k = entries.size(); k-- > 0;)
    if (entries[k].solid) readEntryContent(file, view, entries[k], content, error, notes);
  return 0;
}
