/*
 * Finds where a package ends inside its file, given either the file's first bytes or the whole
 * file in memory. packageEnd reads the security directory from the header bytes and takes a table
 * that ends exactly at the file's end as the package's end. packageEndInFile then calls
 * signerPadding with trailerEndsAtInMemory as its test, taking off the zero bytes before the table
 * when a trailer there points at a record. certificateTableFault walks the table entry by entry,
 * one 8-byte header each.
 */
#include "format/package_end.h"

#include "format/bytes.h"
#include "format/packed_record.h"
#include "format/pe_headers.h"

namespace onesetup {

namespace {

struct FileBytes {
  const uint8_t* data;
  size_t size;
};

// The record starts trailer bytes before the trailer itself; for end 100 and trailer 40 it starts
// at 56, and its 8-byte header must end by 64 inside the file.
bool trailerEndsAtInMemory(void* context, uint64_t end) {
  const FileBytes& file = *static_cast<FileBytes*>(context);
  const uint32_t trailer = readLe32(file.data + end - 4);
  return uint64_t(trailer) + 4 <= end && end - 4 - trailer + 8 <= file.size &&
         trailerFitsRecord(trailer, file.data + end - 4 - trailer);
}

}  // namespace

PackageEnd packageEnd(const uint8_t* head, size_t headLength, uint64_t fileSize) {
  PackageEnd unsignedFile;
  unsignedFile.end = fileSize;
  uint32_t tableOffset, tableSize;
  if (!peDataDirectory(readPeHeaders(head, headLength), head, headLength, kSecurityDirectory, tableOffset, tableSize))
    return unsignedFile;
  // Unlike the other directories, this one holds a file offset, not an RVA.
  const uint64_t offset = tableOffset;
  const uint64_t size = tableSize;
  if (offset == 0 || size == 0) return unsignedFile;
  if (offset + size != fileSize) {
    unsignedFile.brokenTable = true;
    return unsignedFile;
  }
  PackageEnd signedFile;
  signedFile.end = offset;
  signedFile.signed_ = true;
  return signedFile;
}

size_t signerPadding(const uint8_t* before, size_t length, uint64_t end, TrailerTest test, void* context) {
  // Padding holds only zeros, so the first nonzero byte ends the search; the 4-byte bounds keep
  // each candidate trailer inside `before`.
  for (size_t padding = 0; padding <= kSignerPaddingMax && padding + 4 <= length && padding + 4 <= end; ++padding) {
    if (padding > 0 && before[length - padding] != 0) break;
    if (test(context, end - padding)) return padding;
  }
  return 0;
}

const char* certificateTableFault(uint64_t size, TableRead read8, void* context) {
  uint64_t at = 0;
  while (at < size) {
    uint8_t header[8];
    if (size - at < 8) return "the table ends inside a certificate entry's header";
    if (!read8(context, at, header)) return "the table cannot be read";
    const uint32_t length = readLe32(header);
    if (length < 8 || length > size - at) return "a certificate entry's length reaches outside the table";
    // Entries start at multiples of 8: a length of 13 moves on by 16.
    at += (uint64_t(length) + 7) & ~uint64_t(7);
  }
  return nullptr;
}

PackageEnd packageEndInFile(const uint8_t* file, size_t size) {
  PackageEnd found = packageEnd(file, size < kPackageHeadSize ? size : kPackageHeadSize, size);
  if (!found.signed_) return found;
  // At most 11 bytes: 7 of padding and the 4-byte trailer.
  const size_t before = found.end < kSignerPaddingMax + 4 ? size_t(found.end) : kSignerPaddingMax + 4;
  FileBytes context{file, size};
  found.end -= signerPadding(file + found.end - before, before, found.end, trailerEndsAtInMemory, &context);
  return found;
}

bool trailerFitsRecord(uint32_t trailer, const uint8_t* recordStart) {
  return trailer >= kRecordHeaderSize && readLe32(recordStart) == kPackMagic &&
         uint64_t(readLe32(recordStart + 4)) + kRecordHeaderSize == trailer;
}

}  // namespace onesetup
