/*
 * Reads a package laid out as data records, then a packed descriptor record, then a 4-byte
 * little-endian trailer that gives that record's length. readPackageDescriptor finds the
 * descriptor from the trailer, then validates, unpacks and parses it into a PackageView.
 * readEntryContent then uses the view's descriptor offset to bound each entry's data before
 * checking and unpacking it. Both go through checkRecordHeaders and unpackChecked, so each failure
 * returns false with a readable message in `error`.
 */
#include "builder/package_reader.h"

#include <cstdio>
#include <cstring>

#include "format/bytes.h"
#include "format/crc32.h"
#include "format/packed_record.h"

namespace onesetup {

namespace {

const char* descriptorErrorText(DescriptorError e) {
  switch (e) {
    case DescriptorError::kNone: return "no error";
    case DescriptorError::kInfoTooLong: return "info text longer than the descriptor or 64,000 bytes";
    case DescriptorError::kLineTooLong: return "a line of 64,000 bytes or more";
    case DescriptorError::kBadDataRange: return "an entry whose data end lies before its data offset";
    case DescriptorError::kUnsafePath:
      return "an entry path that leaves the installation directory or names a file Windows cannot create";
    case DescriptorError::kBadProductName: return "a product name that is no plain name";
  }
  // Reached only for a value outside the listed enumerators, such as one cast from a bad integer.
  return "unknown error";
}

// Checks everything a packed record's two headers say before anything is
// allocated: the magic, P against the record's length, the CRC, U, and for
// a JC stream its mark, its size S against U and its content checksum.
// Returns U, or 0 with `error` set.
uint32_t checkRecordHeaders(const uint8_t* record, size_t available, std::string& error) {
  if (available < kRecordHeaderSize || readLe32(record) != kPackMagic) {
    error = "not a packed record (no \"pack\" magic)";
    return 0;
  }
  const uint32_t p = readLe32(record + 4), u = readLe32(record + 8), crc = readLe32(record + 12);
  if (uint64_t(kRecordHeaderSize) + p != available) {
    error = "packed size " + std::to_string(p) + " does not match the record length " +
            std::to_string(available - kRecordHeaderSize);
    return 0;
  }
  if (crc32(record + kRecordHeaderSize, p) != crc) {
    error = "CRC mismatch";
    return 0;
  }
  // Zero is this function's failure result, so U must be nonzero; sizes from 0x80000000 up are
  // also refused.
  if (u == 0 || u >= 0x80000000u) {
    error = "unpacked size " + std::to_string(u) + " cannot be unpacked";
    return 0;
  }
  // Equal sizes mean the payload is stored raw, so no JC header is expected.
  if (p == u) return u;
  const uint8_t* stream = record + kRecordHeaderSize;
  // A JC stream starts with 'J','C', followed by U as a 32-bit little-endian value at offset 2 and
  // its content checksum at offset 6.
  if (p < kJcHeaderSize || stream[0] != 'J' || stream[1] != 'C' || readLe32(stream + 2) != u) {
    error = "JC stream header does not match the record";
    return 0;
  }
  if (readLe32(stream + 6) == 0) {
    error = "JC stream without content checksum";
    return 0;
  }
  return u;
}

// Decodes one packed record whose headers passed checkRecordHeaders(),
// without the unpacker's global state, so a reader can report precisely
// what failed.
bool unpackChecked(const uint8_t* record, uint32_t u, Content& out, std::string& error) {
  const uint32_t p = readLe32(record + 4);
  const uint8_t* bytes = record + kRecordHeaderSize;
  if (p == u) {
    out.assign(bytes, bytes + u);
    return true;
  }
  out.allocate(u);
  // The decoder must produce exactly U bytes; any other count is a failure, and the partial output
  // is dropped.
  if (jcDecode(bytes, p, out.data(), out.size()) != u) {
    error = "JC stream does not decode (content checksum or bit data wrong)";
    out.clear();
    return false;
  }
  return true;
}

}  // namespace

bool readPackageDescriptor(const std::vector<uint8_t>& file, PackageView& view, std::string& error) {
  // The CRC table must exist before checkRecordHeaders calls crc32.
  crc32BuildTable();
  if (file.size() < 4 + kRecordHeaderSize) {
    error = "file too short to be a package";
    return false;
  }
  const uint32_t trailer = readLe32(&file[file.size() - 4]);
  // The trailer counts the whole record, header included, and the 64-bit sum keeps a huge trailer
  // from wrapping. For a 1000-byte file with trailer 200, the record spans 796..995 and the
  // trailer 996..999.
  if (trailer < kRecordHeaderSize || uint64_t(trailer) + 4 > file.size()) {
    error = "trailer " + std::to_string(trailer) + " does not point at a descriptor record";
    return false;
  }
  view.descriptorOffset = uint32_t(file.size() - 4 - trailer);
  view.descriptorPackedSize = trailer;
  Content bytes;
  std::string why;
  const uint8_t* record = &file[view.descriptorOffset];
  const uint32_t u = checkRecordHeaders(record, trailer, why);
  if (u == 0 || !unpackChecked(record, u, bytes, why)) {
    error = "descriptor record: " + why;
    return false;
  }
  const DescriptorError e = parseDescriptor(bytes.data(), bytes.size(), view.descriptor);
  if (e != DescriptorError::kNone) {
    error = std::string("descriptor: ") + descriptorErrorText(e);
    return false;
  }
  return true;
}

bool readEntryContent(const std::vector<uint8_t>& file, const PackageView& view, const Entry& entry,
                      Content& content, std::string& error) {
  content.clear();
  // dataEnd is inclusive, so offsets 100..149 give 50 bytes. If dataEnd+1 is below dataOffset this
  // wraps, and the next check rejects it before length is used.
  const uint64_t length = uint64_t(entry.dataEnd) + 1 - entry.dataOffset;
  // Offset 0 is refused, and the data must end at or before the descriptor record: 100..149 needs
  // a descriptorOffset of at least 150.
  if (entry.dataOffset == 0 || uint64_t(entry.dataEnd) + 1 < entry.dataOffset ||
      uint64_t(entry.dataOffset) + length > view.descriptorOffset) {
    error = "data offsets " + std::to_string(entry.dataOffset) + ".." + std::to_string(entry.dataEnd) +
            " outside the data area";
    return false;
  }
  const uint8_t* record = &file[entry.dataOffset];
  // As-is data is stored raw, so its size is the range length; otherwise it is the record's U, or
  // 0 with `error` already set.
  const uint64_t size = (entry.flags & kFlagAsIs) ? length : checkRecordHeaders(record, size_t(length), error);
  if (!(entry.flags & kFlagAsIs) && size == 0) return false;
  // For an as-is entry, the recorded size must equal the raw range length.
  if (size != entry.size) {
    error = "size field " + std::to_string(entry.size) + " differs from the content size " + std::to_string(size);
    return false;
  }
  if (entry.flags & kFlagAsIs) {
    content.assign(record, record + length);
    return true;
  }
  return unpackChecked(record, uint32_t(size), content, error);
}

uint32_t dataRecordLength(const Entry& entry) {
  // Non-file entries and inverted ranges yield 0; the end offset is inclusive.
  if (!isFileEntry(entry) || uint64_t(entry.dataEnd) + 1 < entry.dataOffset) return 0;
  return entry.dataEnd + 1 - entry.dataOffset;
}

std::string describeFlags(uint32_t flags) {
  std::string s;
  if (flags & kFlagRemove) s = flags & kFlagDirectory ? "remove directory" : "remove file";
  else s = flags & kFlagDirectory ? "directory" : "file";
  if (flags & kFlagAsIs) s += ", as is";
  if (flags & kFlagOnlyIfPresent) s += ", only if present";
  if (flags & kFlagOnlyIfAbsent) s += ", no overwrite";
  if (flags & kFlagShortcut) s += ", shortcut";
  // kFlagFileMark and kFlagRemoveDirMark count as known but add no text; any other bit is printed
  // in hex.
  const uint32_t known = kFlagAsIs | kFlagOnlyIfPresent | kFlagOnlyIfAbsent | kFlagRemove | kFlagDirectory |
                         kFlagFileMark | kFlagRemoveDirMark | kFlagShortcut;
  if (flags & ~known) {
    char buf[32];
    std::snprintf(buf, sizeof buf, ", unknown bits 0x%X", flags & ~known);
    s += buf;
  }
  return s;
}

}  // namespace onesetup
