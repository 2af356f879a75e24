#include "setup/package.h"

#include <cstdlib>
#include <memory>

#include "format/bytes.h"
#include "format/package_end.h"
#include "format/packed_record.h"
#include "win/text.h"

namespace onesetup {

namespace {

struct FreeDeleter {
  void operator()(uint8_t* p) const { free(p); }
};
using MallocBuffer = std::unique_ptr<uint8_t, FreeDeleter>;

LoadResult failLoad(Package& package, LoadResult result) {
  fileClose(package.file);
  return result;
}

// Whether the 4 bytes before `end` are a trailer that points at a
// descriptor record; the signer-padding test.
bool trailerEndsAt(void* context, uint64_t end) {
  BufferedFile& file = *static_cast<BufferedFile*>(context);
  uint8_t trailer[4] = {}, record[8] = {};
  fileSeek(file, static_cast<int32_t>(end - 4), kSeekStart);
  if (fileRead(file, trailer, 4) != 4) return false;
  const uint32_t length = readLe32(trailer);
  if (uint64_t(length) + 4 > end) return false;
  fileSeek(file, static_cast<int32_t>(end - 4 - length), kSeekStart);
  return fileRead(file, record, 8) == 8 && trailerFitsRecord(length, record);
}

// Bytes after the package's end: 0 for an unsigned file; for a signed one
// the certificate table and any zero padding the signer put before it.
// `broken`: the header names a certificate table that does not end the file.
uint32_t bytesAfterPackage(BufferedFile& file, bool& broken) {
  const uint32_t size = fileLength(file);
  uint8_t head[kPackageHeadSize] = {};
  fileSeek(file, 0, kSeekStart);
  const uint32_t headLength = fileRead(file, head, sizeof head);
  const PackageEnd found = packageEnd(head, headLength, size);
  broken = found.brokenTable;
  // Back at the start, where a file too short to position within leaves
  // the trailer read below, as it always has.
  fileSeek(file, 0, kSeekStart);
  if (!found.signed_) return 0;
  uint8_t before[kSignerPaddingMax + 4] = {};
  const uint32_t beforeLength = uint32_t(found.end < sizeof before ? found.end : sizeof before);
  fileSeek(file, static_cast<int32_t>(found.end - beforeLength), kSeekStart);
  fileRead(file, before, beforeLength);
  const size_t padding = signerPadding(before, beforeLength, found.end, trailerEndsAt, &file);
  fileSeek(file, 0, kSeekStart);
  return uint32_t(size - found.end + padding);
}

}  // namespace

Unpacker gUnpacker;

LoadResult loadPackage(const char* path, Package& out) {
  if (!fileOpenRead(out.file, path)) return LoadResult::kCannotOpen;
  out.path = path;

  // The trailer is the descriptor record's length. A trailer of 0 counts as a
  // failed allocation: a setup program started on its own, whose file ends
  // in zero bytes, ends that way. (A file shorter than 4 bytes cannot be
  // positioned; its first bytes then serve as the trailer.)
  // A signed file ends in its signature; everything below counts from the
  // package's own end, which for an unsigned file is the file's end.
  bool brokenTable = false;
  const int64_t after = bytesAfterPackage(out.file, brokenTable);
  // Cut short or grown after signing: no trailer found in it can be
  // trusted, and one read from the signature could ask for any size.
  if (brokenTable) return failLoad(out, LoadResult::kCorrupt);
  uint8_t trailerBytes[4] = {};
  fileSeek(out.file, static_cast<int32_t>(-4 - after), kSeekEnd);
  fileRead(out.file, trailerBytes, 4);
  const uint32_t trailer = readLe32(trailerBytes);
  if (trailer == 0 || (trailer & 0x80000000u)) return failLoad(out, LoadResult::kOutOfMemory);

  // A trailer reaching before the start of the file (or beyond what a seek
  // can express) cannot be positioned; the file then stays at its end just
  // after the trailer, the read delivers nothing and the unpacker refuses
  // the empty record.
  const int64_t back = int64_t(trailer) + 4 + after;
  if (back <= int64_t(0x80000000u)) fileSeek(out.file, static_cast<int32_t>(-back), kSeekEnd);

  MallocBuffer record(static_cast<uint8_t*>(malloc(trailer)));
  if (!record) return failLoad(out, LoadResult::kOutOfMemory);
  const uint32_t delivered = fileRead(out.file, record.get(), trailer);

  const uint8_t* descriptor = gUnpacker.unpackRecord(record.get(), delivered);
  record.reset();
  if (!descriptor) return failLoad(out, LoadResult::kCorrupt);

  // A descriptor that the reader rejects (lengths beyond the data, a path
  // that would leave the installation directory) is as damaged as one that
  // does not unpack.
  const DescriptorError error =
      parseDescriptor(descriptor, static_cast<size_t>(gUnpacker.unpackedSize()), out.descriptor);
  gUnpacker.releaseResult();
  if (error != DescriptorError::kNone) return failLoad(out, LoadResult::kCorrupt);
  // The program entries are the package's own, not the product's: none of
  // the steps that walk the entries may see them.
  std::vector<Entry>& entries = out.descriptor.entries;
  for (size_t k = 0; k < entries.size();) {
    if (!(entries[k].flags & kFlagProgram)) {
      ++k;
      continue;
    }
    if (entries[k].flags & kFlagUninstallerProgram) {
      out.hasUninstaller = true;
      out.uninstaller = entries[k];
    }
    entries.erase(entries.begin() + ptrdiff_t(k));
  }
  // Inside, the program works in UTF-8 only: an unmarked package's texts
  // are in this system's ANSI code page, as they always were read.
  if (!out.descriptor.utf8) {
    Descriptor& d = out.descriptor;
    d.info = fromAnsi(d.info);
    d.product = fromAnsi(d.product);
    for (Entry& entry : d.entries) entry.path = fromAnsi(entry.path);
    for (EntryText& text : d.texts) text.value = fromAnsi(text.value);
  }
  return LoadResult::kOk;
}

uint8_t* readDataRecord(Package& package, const Entry& entry, uint32_t& length, uint32_t& delivered) {
  length = entry.dataEnd - entry.dataOffset + 1;
  delivered = 0;
  if (entry.dataEnd < entry.dataOffset || length == 0) {
    length = 0;
    return nullptr;
  }
  // Zero-filled, so that the bytes a truncated package does not deliver are
  // defined; the unpacker's checksum then rejects the record.
  uint8_t* buffer = static_cast<uint8_t*>(calloc(length, 1));
  if (!buffer) return nullptr;
  // An offset that a seek cannot reach delivers nothing rather than the bytes
  // at wherever the file happened to stand.
  if (entry.dataOffset > 0x7FFFFFFFu) return buffer;
  fileSeek(package.file, static_cast<int32_t>(entry.dataOffset), kSeekStart);
  delivered = fileRead(package.file, buffer, length);
  return buffer;
}

}  // namespace onesetup
