// Package assembly. The setup program finds everything through the trailer
// and the absolute offsets in the descriptor, so the only layout rules that
// matter to it are: offsets right, data end inclusive, trailer last. The pad
// byte after the image is part of the layout even though nothing reads it;
// up to 7 more zero bytes follow it to round the file's length up to a
// multiple of 8.
#include "builder/package_writer.h"

#include <stdexcept>

#include "builder/record_writer.h"
#include "format/bytes.h"

namespace onesetup {

namespace {

bool hasDataRecord(const Entry& entry) {
  return (entry.flags & (kFlagDirectory | kFlagRemove)) == 0;
}

// Offsets are 32-bit in the descriptor; a package that outgrows them cannot
// be described, so it is refused rather than silently wrapped.
uint32_t checkedOffset(size_t offset) {
  if (offset > 0xFFFFFFFFu) throw std::runtime_error("package larger than 4 GiB");
  return uint32_t(offset);
}

}  // namespace

std::vector<uint8_t> assemblePackage(const PackageInput& input) {
  // The data records are laid out once, with offsets counted from the first
  // record; the zero bytes between the image and that record (the pad byte
  // and up to 7 more) are chosen below.
  std::vector<uint8_t> records;
  Descriptor descriptor;
  descriptor.info = input.info;
  descriptor.product = input.product;
  descriptor.entries.reserve(input.items.size());

  for (const PackageItem& item : input.items) {
    Entry entry = item.entry;
    entry.dataOffset = 0;
    entry.dataEnd = 0;
    if (!hasDataRecord(entry)) {
      entry.size = 0;
      descriptor.entries.push_back(entry);
      continue;
    }

    const size_t offset = records.size();
    if (item.rawRecord) {
      // Tests supply the record bytes and the size field themselves.
      records.insert(records.end(), item.record.begin(), item.record.end());
    } else {
      entry.size = checkedOffset(item.content.size());
      if (item.content.empty()) {
        // A packed record cannot hold nothing (U = 0 fails to unpack), so an
        // empty file travels as an as-is record of length zero.
        entry.flags |= kFlagAsIs;
      } else if (entry.flags & kFlagAsIs) {
        records.insert(records.end(), item.content.begin(), item.content.end());
      } else {
        std::vector<uint8_t> record = makePackedRecord(item.content);
        records.insert(records.end(), record.begin(), record.end());
      }
    }
    // Relative for now. A zero-length record has data offset = the next
    // record's offset and data end = offset - 1, so that end - offset + 1 is
    // 0; the image and the pad byte come first, so the absolute offset is
    // never 0.
    entry.dataOffset = checkedOffset(offset);
    entry.dataEnd = checkedOffset(records.size());  // one past; made inclusive below
    descriptor.entries.push_back(entry);
  }

  // The whole file is made a multiple of 8 bytes long, so that a code
  // signer, which pads the file to that before appending the signature,
  // adds nothing between the trailer and the signature. The descriptor
  // record's packed length depends on the offsets in it, so the padding is
  // found by trying.
  const size_t base = input.launcher.size() + 1;  // the image and the pad byte
  for (size_t padding = 0; padding < 64; ++padding) {
    Descriptor placed = descriptor;
    for (Entry& entry : placed.entries) {
      if (!hasDataRecord(entry)) continue;
      entry.dataOffset = checkedOffset(base + padding + entry.dataOffset);
      entry.dataEnd = checkedOffset(base + padding + entry.dataEnd - 1);
    }
    const std::vector<uint8_t> descriptorRecord = makePackedRecord(serializeDescriptor(placed));
    const size_t total = base + padding + records.size() + descriptorRecord.size() + 4;
    if (total % 8 != 0) continue;

    std::vector<uint8_t> out;
    out.reserve(total);
    out.insert(out.end(), input.launcher.begin(), input.launcher.end());
    out.insert(out.end(), 1 + padding, 0x00);  // the pad byte, and the padding
    out.insert(out.end(), records.begin(), records.end());
    out.insert(out.end(), descriptorRecord.begin(), descriptorRecord.end());
    uint8_t trailer[4];
    writeLe32(trailer, checkedOffset(descriptorRecord.size()));
    out.insert(out.end(), trailer, trailer + 4);
    checkedOffset(out.size());
    return out;
  }
  throw std::runtime_error("no padding makes the package a multiple of 8 bytes long");
}

}  // namespace onesetup
