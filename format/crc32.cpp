#include "format/crc32.h"

#include "format/bytes.h"

namespace onesetup {

namespace {
// gTable[0] is the byte-at-a-time table; gTable[t][i] is the CRC of byte i
// followed by t zero bytes, so eight bytes are taken in one step. The
// tables are built at start-up rather than stored, which keeps them out of
// the programs' files. The compact build (ONESETUP_COMPACT, for code that
// checks little) takes one byte at a time with the first table alone.
uint32_t gTable[8][256];
bool gTableBuilt = false;
}  // namespace

void crc32BuildTable() {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    gTable[0][i] = c;
  }
#ifndef ONESETUP_COMPACT
  for (int t = 1; t < 8; ++t)
    for (uint32_t i = 0; i < 256; ++i) gTable[t][i] = (gTable[t - 1][i] >> 8) ^ gTable[0][gTable[t - 1][i] & 0xFF];
#endif
  gTableBuilt = true;
}

uint32_t crc32(const uint8_t* data, size_t size) { return crc32Continue(0, data, size); }

uint32_t crc32Continue(uint32_t crc, const uint8_t* data, size_t size) {
  if (!gTableBuilt) crc32BuildTable();
  uint32_t c = crc ^ 0xFFFFFFFFu;
#ifndef ONESETUP_COMPACT
  for (; size >= 8; size -= 8, data += 8) {
    const uint32_t a = c ^ readLe32(data), b = readLe32(data + 4);
    c = gTable[7][a & 0xFF] ^ gTable[6][(a >> 8) & 0xFF] ^ gTable[5][(a >> 16) & 0xFF] ^ gTable[4][a >> 24] ^
        gTable[3][b & 0xFF] ^ gTable[2][(b >> 8) & 0xFF] ^ gTable[1][(b >> 16) & 0xFF] ^ gTable[0][b >> 24];
  }
#endif
  for (; size > 0; --size) c = (c >> 8) ^ gTable[0][(c ^ *data++) & 0xFF];
  return c ^ 0xFFFFFFFFu;
}

}  // namespace onesetup
