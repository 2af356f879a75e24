#include "format/crc32.h"

namespace onesetup {

namespace {
uint32_t gTable[256];
bool gTableBuilt = false;
}  // namespace

void crc32BuildTable() {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    gTable[i] = c;
  }
  gTableBuilt = true;
}

uint32_t crc32(const uint8_t* data, size_t size) {
  if (!gTableBuilt) crc32BuildTable();
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) c = (c >> 8) ^ gTable[(c ^ data[i]) & 0xFF];
  return c ^ 0xFFFFFFFFu;
}

}  // namespace onesetup
