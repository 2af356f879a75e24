/*
 * Reads a PE image's headers into a PeView (the section table's offset, each section's addresses
 * and raw extent, the resource data directory), maps RVAs to file offsets, and walks the resource
 * directory's three levels (type, name, language) to the first data entry of a type. Every read is
 * checked against the image size with 64-bit sums, and a failed check throws ImageError through
 * needImage. Callers therefore get either an offset that lies inside the image or an exception.
 * parsePe comes first, because rvaToOffset and findResourceDataEntry work from its view.
 */
#include "pe/pe_view.h"

#include "format/bytes.h"
#include "format/pe_headers.h"

namespace onesetup {

void needImage(bool ok, const char* what) {
  if (!ok) throw ImageError(what);
}

bool fitsImage(const std::vector<uint8_t>& image, uint64_t offset, uint64_t length) {
  // Testing offset first keeps the subtraction from wrapping; with size 100, offset 98 and length
  // 4 the test is 4 <= 2 and fails.
  return offset <= image.size() && length <= image.size() - offset;
}

uint16_t resource16(const std::vector<uint8_t>& image, uint64_t offset) {
  needImage(fitsImage(image, offset, 2), "launcher image has a bad resource directory");
  return readLe16(&image[size_t(offset)]);
}

uint32_t resource32(const std::vector<uint8_t>& image, uint64_t offset) {
  needImage(fitsImage(image, offset, 4), "launcher image has a bad resource directory");
  return readLe32(&image[size_t(offset)]);
}

PeView parsePe(const std::vector<uint8_t>& image) {
  const PeHeaders headers = readPeHeaders(image.data(), image.size());
  needImage(headers.found != PeFound::kNoMz, "launcher image is not a PE file (no MZ header)");
  needImage(headers.found == PeFound::kPe, "launcher image is not a PE file (no PE header)");
  const uint32_t sectionCount = headers.sectionCount;
  const uint64_t optional = headers.optional;
  // The optional header's magic sits in its first two bytes, so a shorter header cannot be told
  // apart as PE32 or PE32+.
  needImage(fitsImage(image, optional, headers.optionalSize) && headers.optionalSize >= 2,
            "launcher image has a cut-short optional header");
  needImage(headers.magic == 0x10B || headers.magic == 0x20B, "launcher image has an unknown optional header");
  const uint64_t optionalEnd = optional + headers.optionalSize;
  PeView view;
  view.sectionTable = optionalEnd;
  peDataDirectory(headers, image.data(), image.size(), kResourceDirectory, view.resourceRva, view.resourceSize);
  // Each section header is 40 bytes, and the count comes from the file, so the product is formed
  // in 64 bits.
  needImage(fitsImage(image, optionalEnd, uint64_t(sectionCount) * 40), "launcher image has a cut-short section table");
  for (uint32_t i = 0; i < sectionCount; ++i) {
    const uint8_t* s = &image[size_t(optionalEnd + uint64_t(i) * 40)];
    // Reads the standard header fields: VirtualSize at 8, VirtualAddress at 12, SizeOfRawData at
    // 16 and PointerToRawData at 20.
    PeSection sec{readLe32(s + 12), readLe32(s + 8), readLe32(s + 20), readLe32(s + 16)};
    // A section without raw bytes may carry any file offset, so only sections with raw data must
    // lie inside the image.
    needImage(sec.rawSize == 0 || fitsImage(image, sec.rawOffset, sec.rawSize),
              "launcher image has a section past its end");
    view.sections.push_back(sec);
  }
  return view;
}

uint64_t rvaToOffset(const std::vector<uint8_t>& image, const PeView& view, uint32_t rva, uint32_t size) {
  for (const PeSection& s : view.sections) {
    // Only the raw bytes count, not the virtual size; a section at VA 0x3000 with 0x200 raw bytes
    // rejects rva 0x31F0 with size 0x20, since that span ends at 0x3210.
    if (rva < s.virtualAddress || uint64_t(rva) + size > uint64_t(s.virtualAddress) + s.rawSize) continue;
    const uint64_t offset = uint64_t(s.rawOffset) + (rva - s.virtualAddress);
    // An offset that fails the check does not end the search; a later section may still hold the
    // span.
    if (fitsImage(image, offset, size)) return offset;
  }
  throw ImageError("launcher image has a resource outside its sections");
}

uint64_t findResourceDataEntry(const std::vector<uint8_t>& image, const PeView& view, uint32_t resourceType,
                               uint64_t* languageEntry) {
  // A directory header is 16 bytes, so a smaller resource directory cannot hold even its root.
  if (view.resourceRva == 0 || view.resourceSize < 16) return 0;
  const uint64_t base = rvaToOffset(image, view, view.resourceRva, 16);
  const uint64_t limit = base + view.resourceSize;
  needImage(limit <= image.size(), "launcher image has a cut-short resource directory");
  // Walks one directory level: returns the offset field of the entry with
  // `id` (or of the first entry when id is ~0), or ~0 when there is none.
  auto entry = [&](uint64_t dir, uint32_t id, uint64_t* at) -> uint32_t {
    needImage(dir + 16 <= limit, "launcher image has a bad resource directory");
    // Named entries come before ID entries, and both kinds are scanned as one run of 8-byte
    // entries.
    const uint32_t count = uint32_t(resource16(image, dir + 12)) + resource16(image, dir + 14);
    needImage(dir + 16 + uint64_t(count) * 8 <= limit, "launcher image has a bad resource directory");
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t e = dir + 16 + uint64_t(i) * 8;
      if (id == ~0u || resource32(image, e) == id) {
        if (at) *at = e;
        return resource32(image, e + 4);
      }
    }
    return ~0u;
  };
  const uint32_t type = entry(base, resourceType, nullptr);
  if (type == ~0u) return 0;
  // The high bit marks a subdirectory, whose offset, with that bit masked, is relative to the
  // resource directory's start.
  needImage(type & 0x80000000u, "launcher image has a bad resource directory");
  const uint32_t name = entry(base + (type & 0x7FFFFFFF), ~0u, nullptr);
  needImage(name != ~0u && (name & 0x80000000u), "launcher image has a bad resource entry");
  // At the language level the entry must point at a data entry (high bit clear), again relative to
  // base.
  const uint32_t lang = entry(base + (name & 0x7FFFFFFF), ~0u, languageEntry);
  needImage(lang != ~0u && !(lang & 0x80000000u), "launcher image has a bad resource entry");
  const uint64_t data = base + lang;
  // A data entry holds four 32-bit fields (RVA, size, code page, reserved), so all 16 bytes must
  // lie within the directory.
  needImage(data + 16 <= limit, "launcher image has a bad resource entry");
  return data;
}

}  // namespace onesetup
