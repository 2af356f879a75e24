// The parts of a PE image that the builder's rewriters read: the section
// table and the resource directory's place, each read with a bounds check,
// since a launcher image given on the command line is outside input.
#pragma once
#include <cstdint>
#include <vector>

#include "pe/version_resource.h"

namespace onesetup {

struct PeSection {
  uint32_t virtualAddress, virtualSize, rawOffset, rawSize;
};

struct PeView {
  std::vector<PeSection> sections;
  uint64_t sectionTable = 0;  // file offset of the first section header
  uint32_t resourceRva = 0;
  uint32_t resourceSize = 0;
};

// Throws ImageError(what) unless `ok`.
void needImage(bool ok, const char* what);

// True when `length` bytes at `offset` lie inside `image`. Offsets come from
// the file and may be anything up to 2^32 - 1, so every sum is formed in 64
// bits: in 32 bits e_lfanew = 0xFFFFFFF0 plus 24 wraps to 8 and passes.
bool fitsImage(const std::vector<uint8_t>& image, uint64_t offset, uint64_t length);

// Little-endian reads inside the resource directory, whose every offset
// comes from the file: ImageError "bad resource directory" past the end.
uint16_t resource16(const std::vector<uint8_t>& image, uint64_t offset);
uint32_t resource32(const std::vector<uint8_t>& image, uint64_t offset);

// The headers, the section table and the resource directory entry; throws
// ImageError for an image that is no PE file or whose headers or sections
// lie past its end.
PeView parsePe(const std::vector<uint8_t>& image);

// File offset of `size` bytes at `rva`, inside one section's raw data and
// inside the image; throws ImageError otherwise.
uint64_t rvaToOffset(const std::vector<uint8_t>& image, const PeView& view, uint32_t rva, uint32_t size);

// File offset of the data entry (RVA, size) of the first resource of
// `resourceType` (its first name, its first language), or 0 when the image
// has none; `languageEntry`, when given, receives the offset of the
// language directory's entry. Throws ImageError for a resource directory
// that leads outside the image.
uint64_t findResourceDataEntry(const std::vector<uint8_t>& image, const PeView& view, uint32_t resourceType,
                               uint64_t* languageEntry);

}  // namespace onesetup
