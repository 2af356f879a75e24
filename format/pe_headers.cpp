/*
 * Finds a PE image's headers by following e_lfanew from the DOS header, then locates data
 * directories inside the optional header. readPeHeaders raises `found` from kNoMz to kNoPe to kPe
 * as each check passes. The directory functions refuse anything short of kPe or with an unknown
 * magic.
 */
#include "format/pe_headers.h"

#include "format/bytes.h"

namespace onesetup {

PeHeaders readPeHeaders(const uint8_t* data, size_t size) {
  PeHeaders h;
  if (size < 0x40 || data[0] != 'M' || data[1] != 'Z') return h;
  // The MZ test has passed, so every early return from here reports kNoPe.
  h.found = PeFound::kNoPe;
  const uint64_t pe = readLe32(data + 0x3C);
  // Signature (4 bytes), then the file header (20).
  if (pe > size || size - pe < 24) return h;
  if (data[pe] != 'P' || data[pe + 1] != 'E' || data[pe + 2] != 0 || data[pe + 3] != 0) return h;
  h.found = PeFound::kPe;
  h.signature = pe;
  h.machine = readLe16(data + pe + 4);
  h.sectionCount = readLe16(data + pe + 6);
  h.optionalSize = readLe16(data + pe + 20);
  h.optional = pe + 24;
  if (size - h.optional >= 2) h.magic = readLe16(data + h.optional);
  return h;
}

uint64_t peDataDirectoryOffset(const PeHeaders& h, uint32_t index) {
  // NumberOfRvaAndSizes sits 92 (PE32) or 108 (PE32+) bytes into the
  // optional header; the directories follow it, 8 bytes each.
  if (h.found != PeFound::kPe) return 0;
  if (h.magic == 0x10B) return h.optional + 96 + 8 * uint64_t(index);
  if (h.magic == 0x20B) return h.optional + 112 + 8 * uint64_t(index);
  return 0;
}

bool peDataDirectory(const PeHeaders& h, const uint8_t* data, size_t size, uint32_t index, uint32_t& address,
                     uint32_t& length) {
  const uint64_t entry = peDataDirectoryOffset(h, index);
  if (entry == 0) return false;
  // Stepping back over `index` entries and the 4-byte count gives NumberOfRvaAndSizes: for PE32
  // and index 4, entry is optional + 128 and countAt is optional + 92.
  const uint64_t countAt = entry - 4 - 8 * uint64_t(index);
  // countAt lies below entry, so these bounds also cover reading the count.
  if (entry + 8 > size || entry + 8 > h.optional + h.optionalSize) return false;
  if (readLe32(data + countAt) <= index) return false;
  address = readLe32(data + entry);
  length = readLe32(data + entry + 4);
  return true;
}

}  // namespace onesetup
