// Package assembly. The setup program finds everything through the trailer
// and the absolute offsets in the descriptor, so the only layout rules that
// matter to it are: offsets right, data end inclusive, trailer last. The pad
// byte after the image is part of the layout even though nothing reads it.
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
  std::vector<uint8_t> out(input.launcher);
  out.push_back(0x00);  // pad byte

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

    const size_t offset = out.size();
    if (item.rawRecord) {
      // Tests supply the record bytes and the size field themselves.
      out.insert(out.end(), item.record.begin(), item.record.end());
    } else {
      entry.size = checkedOffset(item.content.size());
      if (item.content.empty()) {
        // A packed record cannot hold nothing (U = 0 fails to unpack), so an
        // empty file travels as an as-is record of length zero.
        entry.flags |= kFlagAsIs;
      } else if (entry.flags & kFlagAsIs) {
        out.insert(out.end(), item.content.begin(), item.content.end());
      } else {
        std::vector<uint8_t> record = makePackedRecord(item.content);
        out.insert(out.end(), record.begin(), record.end());
      }
    }
    // A zero-length record has data offset = the next record's offset and
    // data end = offset - 1, so that end - offset + 1 is 0. The launcher
    // image and the pad byte come first, so offset is never 0 here.
    entry.dataOffset = checkedOffset(offset);
    entry.dataEnd = checkedOffset(out.size() - 1);
    descriptor.entries.push_back(entry);
  }

  const std::vector<uint8_t> descriptorBytes = serializeDescriptor(descriptor);
  const std::vector<uint8_t> descriptorRecord = makePackedRecord(descriptorBytes);
  out.insert(out.end(), descriptorRecord.begin(), descriptorRecord.end());

  uint8_t trailer[4];
  writeLe32(trailer, checkedOffset(descriptorRecord.size()));
  out.insert(out.end(), trailer, trailer + 4);
  checkedOffset(out.size());
  return out;
}

}  // namespace onesetup
