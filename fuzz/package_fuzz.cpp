// Fuzz target for the builder's package reader, used the way `list`,
// `verify` and `extract` use it: the descriptor found through the trailer,
// every file entry's content, and the version strings of the launcher part.
// Each input is read twice: as it is, and with the CRC of every record that
// looks whole put right, so that mutations get past the checksums into the
// descriptor and the JC streams.
#include <cstdint>
#include <string>
#include <vector>

#include "package/package_reader.h"
#include "pe/version_resource.h"
#include "format/bytes.h"
#include "format/crc32.h"
#include "format/packed_record.h"

using namespace onesetup;

namespace {

// The reader rightly allocates what a record that passes its headers asks
// for, up to 2 GiB; records that ask for more than this are left out here.
constexpr uint32_t kMaxContent = 4u << 20;

[[noreturn]] void fail() { __builtin_trap(); }

// True when the `length` bytes at `offset` look like a whole packed record.
bool looksLikeRecord(const std::vector<uint8_t>& file, uint64_t offset, uint64_t length) {
  return length >= kRecordHeaderSize && offset + length <= file.size() && readLe32(&file[offset]) == kPackMagic &&
         readLe32(&file[offset + 4]) + uint64_t(kRecordHeaderSize) == length;
}

// True when the `length` bytes at `offset` start a packed record whose
// content is larger than kMaxContent (spare bytes after it allowed).
bool asksTooMuch(const std::vector<uint8_t>& file, uint64_t offset, uint64_t length) {
  return length >= kRecordHeaderSize && offset + length <= file.size() && readLe32(&file[offset]) == kPackMagic &&
         readLe32(&file[offset + 8]) > kMaxContent;
}

void fixCrc(std::vector<uint8_t>& file, uint64_t offset, uint64_t length) {
  if (!looksLikeRecord(file, offset, length)) return;
  const uint32_t packed = uint32_t(length - kRecordHeaderSize);
  writeLe32(&file[offset + 12], crc32(&file[offset + kRecordHeaderSize], packed));
}

// The descriptor record's offset and length, from the trailer; false when
// the trailer points nowhere.
bool descriptorRecord(const std::vector<uint8_t>& file, uint64_t& offset, uint64_t& length) {
  if (file.size() < 4) return false;
  length = readLe32(&file[file.size() - 4]);
  if (length + 4 > file.size()) return false;
  offset = file.size() - 4 - length;
  return true;
}

void readAll(const std::vector<uint8_t>& file) {
  uint64_t offset, length;
  if (descriptorRecord(file, offset, length) && asksTooMuch(file, offset, length)) return;
  PackageView view;
  std::string error;
  if (readPackageDescriptor(file, view, error)) {
    if (view.descriptorOffset + uint64_t(view.descriptorPackedSize) + 4 != file.size()) fail();
    for (const Entry& e : view.descriptor.entries) {
      if (!isSafeEntryPath(e.path)) fail();
      describeFlags(e.flags);
      const uint32_t length = dataRecordLength(e);
      const bool asIs = e.flags & kFlagAsIs;
      if (!isFileEntry(e) || (e.solid ? view.descriptor.blocks[e.block].unpackedSize > kMaxContent
                              : asIs  ? length > kMaxContent
                                      : asksTooMuch(file, e.dataOffset, length)))
        continue;
      Content content;
      std::string why;
      std::vector<std::string> notes;
      if (readEntryContent(file, view, e, content, why, notes)) {
        // The content is the record's U (the size field is only noted).
        // A solid entry's is its size field.
        if (content.size() != (e.solid ? e.size : asIs ? length : readLe32(&file[e.dataOffset + 8]))) fail();
      } else if (why.empty()) {
        fail();
      }
    }
    // Findings on the paths and the layout come in entry order, each
    // naming an entry of the package.
    size_t last = 0;
    for (const EntryNote& n : entryFindings(view)) {
      if (n.entry >= view.descriptor.entries.size() || n.entry < last || n.text.empty()) fail();
      last = n.entry;
    }
  } else if (error.empty()) {
    fail();
  }
  try {
    readVersionStrings(file);
  } catch (const ImageError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  crc32BuildTable();
  std::vector<uint8_t> file(data, data + size);
  readAll(file);

  uint64_t offset, length;
  if (!descriptorRecord(file, offset, length)) return 0;
  fixCrc(file, offset, length);
  PackageView view;
  std::string error;
  if (readPackageDescriptor(file, view, error)) {
    for (const Entry& e : view.descriptor.entries)
      if (isFileEntry(e) && !(e.flags & kFlagAsIs)) fixCrc(file, e.dataOffset, dataRecordLength(e));
  }
  readAll(file);
  return 0;
}
