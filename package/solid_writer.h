// Writing an LZMA package (`compression = lzma`): the files' contents go
// into solid blocks instead of a record each.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "encoder/lzma_block_encoder.h"
#include "package/package_writer.h"

namespace onesetup {

// How much content a block gathers before the next one starts: the most
// dictionary the setup program spends, so each block is packed with all of
// its content in reach. A file larger than that fills a block alone.
constexpr uint64_t kSolidBlockTarget = uint64_t(64) << 20;

// The order of an LZMA package's items and its blocks.
struct SolidPlan {
  std::vector<size_t> order;  // indices of the items, in descriptor order
  // For each block, the range [first, end) of `order` whose files it holds.
  std::vector<std::pair<size_t, size_t>> blocks;
  std::vector<BlockCoding> codings;  // for each block
};

// Remove entries first and directories next, both in their own order; then
// every file with content, grouped so that alike files lie together (by
// kind of content as the extension tells: machine code, already packed,
// text, other; then extension, then path, without regard to case) and cut
// into blocks of one kind and about `blockTarget` bytes (a file never spans
// two), each with the coding that suits its kind; then the
// empty files and those with the as-is flag, each in a record of its own
// as in a JC package. `sizeOf(i)` is item i's content size.
SolidPlan planSolidBlocks(const std::vector<PackageItem>& items, uint64_t blockTarget,
                          const std::function<uint64_t(size_t)>& sizeOf);

// Adds `items` to `writer` in the plan's order, packing the blocks on up
// to `threads` threads (the package is the same for any number);
// `content(i)` gives item i's content, called once per item from any of
// those threads. Empty files become empty as-is entries as in a JC
// package, and as-is files keep their own record. `done(i)` is called on the calling thread as each item is added.
void writeSolidItems(PackageWriter& writer, std::vector<PackageItem>& items, const SolidPlan& plan, unsigned threads,
                     const std::function<std::vector<uint8_t>(size_t)>& content,
                     const std::function<void(size_t)>& done = {});

// assemblePackage for an LZMA package (rawRecord items are not taken).
std::vector<uint8_t> assembleSolidPackage(const PackageInput& input, uint64_t blockTarget = kSolidBlockTarget,
                                          unsigned threads = 1);

}  // namespace onesetup
