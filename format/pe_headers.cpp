#include "format/pe_headers.h"

#include "format/bytes.h"

namespace onesetup {

PeHeaders readPeHeaders(const uint8_t* data, size_t size) {
  PeHeaders h;
  if (size < 0x40 || data[0] != 'M' || data[1] != 'Z') return h;
  h.found = PeFound::kNoPe;
  const uint64_t pe = readLe32(data + 0x3C);
  // Signature (4 bytes), then the file header (20).
  if (pe > size || size - pe < 24) return h;
  if (data[pe] != 'P' || data[pe + 1] != 'E' || data[pe + 2] != 0 || data[pe + 3] != 0) return h;
  h.found = PeFound::kPe;
  h.signature = pe;
  h.sectionCount = readLe16(data + pe + 6);
  h.optionalSize = readLe16(data + pe + 20);
  h.optional = pe + 24;
  if (size - h.optional >= 2) h.magic = readLe16(data + h.optional);
  return h;
}

bool peDataDirectory(const PeHeaders& h, const uint8_t* data, size_t size, uint32_t index,
                     uint32_t& address, uint32_t& length) {
  if (h.found != PeFound::kPe) return false;
  uint64_t countAt;  // NumberOfRvaAndSizes; the directories follow it
  if (h.magic == 0x10B) {
    countAt = h.optional + 92;
  } else if (h.magic == 0x20B) {
    countAt = h.optional + 108;
  } else {
    return false;
  }
  const uint64_t entry = countAt + 4 + 8 * uint64_t(index);
  if (entry + 8 > size || entry + 8 > h.optional + h.optionalSize) return false;
  if (readLe32(data + countAt) <= index) return false;
  address = readLe32(data + entry);
  length = readLe32(data + entry + 4);
  return true;
}

}  // namespace onesetup
