#include "encoder/lzma_block_encoder.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

extern "C" {
#include "LzmaEnc.h"
}

namespace onesetup {

namespace {

constexpr uint32_t kMinDictionary = 4096;
constexpr uint32_t kMaxDictionary = 64u << 20;  // kMaxBlockDictionary of the reader

void* allocate(void*, size_t size) { return std::malloc(size); }
void release(void*, void* address) { std::free(address); }
ISzAlloc gAlloc = {allocate, release};

}  // namespace

uint32_t blockDictionarySize(size_t size) {
  if (size < kMinDictionary) return kMinDictionary;
  return size > kMaxDictionary ? kMaxDictionary : uint32_t(size);
}

uint64_t solidBlockEncoderMemory(size_t size) {
  const uint64_t dictionary = blockDictionarySize(size);
  return dictionary * 23 / 2 + (uint64_t(8) << 20);
}

std::vector<uint8_t> encodeSolidBlock(const uint8_t* data, size_t size, BlockCoding coding) {
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = 9;
  props.dictSize = blockDictionarySize(size);
  props.lc = int(coding.lc);
  props.lp = int(coding.lp);
  props.pb = int(coding.pb);
  props.algo = 1;  // the optimal parse
  props.fb = int(coding.fastBytes);
  props.btMode = 1;        // binary-tree match finder
  props.numHashBytes = 4;  // bt4
  props.writeEndMark = 0;  // the block table gives the size
  props.numThreads = 1;
  // A deeper search than the level's default: on executables, sources and
  // images it came out smaller, and no slower on the machine measured.
  props.mc = 1000;
  std::vector<uint8_t> out(5 + size + size / 16 + 4096);
  SizeT written = out.size() - 5;
  SizeT propsSize = 5;
  const SRes res =
      LzmaEncode(out.data() + 5, &written, data, size, &props, out.data(), &propsSize, 0, nullptr, &gAlloc, &gAlloc);
  if (res != SZ_OK || propsSize != 5)
    throw std::runtime_error(res == SZ_ERROR_MEM ? "LZMA encoder: out of memory"
                                                 : "LZMA encoder failed (error " + std::to_string(res) + ")");
  out.resize(5 + written);
  out.shrink_to_fit();
  return out;
}

}  // namespace onesetup
