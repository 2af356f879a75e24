#include "package/package_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <new>

#include "format/code_page.h"
#include "package/name_case.h"
#include "format/bytes.h"
#include "format/crc32.h"
#include "format/lzma_block.h"
#include "format/package_end.h"
#include "format/packed_record.h"

namespace onesetup {

namespace {

const char* descriptorErrorText(DescriptorError e) {
  switch (e) {
    case DescriptorError::kNone:
      return "no error";
    case DescriptorError::kInfoTooLong:
      return "info text longer than the descriptor or 64,000 bytes";
    case DescriptorError::kLineTooLong:
      return "a line of 64,000 bytes or more";
    case DescriptorError::kBadDataRange:
      return "an entry whose data end lies before its data offset";
    case DescriptorError::kUnsafePath:
      return "an entry path that leaves the installation directory or names a file Windows cannot create";
    case DescriptorError::kBadProductName:
      return "a product name that is no plain name";
    case DescriptorError::kBadUtf8:
      return "a text that is not well-formed UTF-8 in a descriptor marked as UTF-8";
    case DescriptorError::kNewerFormat:
      return "a descriptor of a newer format than this onesetup reads (a newer onesetup made it)";
    case DescriptorError::kBadBlockTable:
      return "a solid block table that the solid entries do not fill exactly";
    case DescriptorError::kBadText:
      return "a Programs and Features text that is cut short, given twice or holds a control character";
  }
  return "unknown error";
}

bool unpackableSize(uint32_t u) { return u != 0 && u < 0x80000000u; }

std::string unpackedSizeFault(uint32_t u) { return "unpacked size " + std::to_string(u) + " cannot be unpacked"; }

// What is wrong with the JC stream header of a record whose P packed bytes
// are at `bytes` and are not the content itself (P != U); empty when its
// mark is there and its size S is U.
std::string jcHeaderFault(const uint8_t* bytes, uint32_t p, uint32_t u) {
  if (p < kJcHeaderSize || bytes[0] != 'J' || bytes[1] != 'C')
    return "JC stream header does not match the record (no \"JC\" mark, and P differs from U)";
  if (readLe32(bytes + 2) != u)
    return "JC stream header does not match the record (stream size " + std::to_string(readLe32(bytes + 2)) +
           ", unpacked size " + std::to_string(u) + ")";
  return {};
}

// Why the JC stream of P bytes at `stream`, whose record passed every
// check of its headers, does not unpack to its U bytes: a checksum that is
// set and wrong, or bit data that does not give the stream's size.
// Decoding again into `scratch` without the checksum tells the two apart;
// only a failing record pays for it. Zeroes the stream's checksum field.
std::string decodeFault(uint8_t* stream, uint32_t p, uint32_t u, ReadBuffer& scratch) {
  const uint32_t checksum = readLe32(stream + 6);
  bool onlyChecksum = false;
  uint8_t* out = nullptr;
  if (checksum != 0) {
    scratch.allocate(u);
    out = scratch.data();
    writeLe32(stream + 6, 0);
    onlyChecksum = jcDecode(stream, p, out, u) == u;
  }
  std::string fault;
  if (onlyChecksum) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "content checksum 0x%08X is wrong (the content gives 0x%08X)", checksum,
                  jcContentChecksum(out, u));
    fault = buf;
  } else {
    fault = "JC stream does not decode to its " + std::to_string(u) + " bytes (bit data damaged)";
  }
  return fault;
}

// Reads the packed record that may use the `available` bytes at `offset`
// into `view.packed` and unpacks it into `out` through the unpacker. Before the
// content buffer is allocated, everything the two headers say is checked,
// in the setup program's order: the magic, P against the bytes the record
// may use, the CRC, U, and for a JC stream its mark and its size S against
// U. Bytes after the P packed bytes and a JC stream without content
// checksum are accepted with a note. Only the header and the P packed bytes
// are read. Returns U, or 0 with `error` set.
uint32_t readRecord(const PackageBytes& file, uint64_t offset, uint64_t available, const PackageView& view,
                    Content& out, std::string& error, std::vector<std::string>& notes) {
  out.clear();
  ReadBuffer& packed = view.packed;
  uint8_t header[kRecordHeaderSize];
  const size_t headerLength = size_t(std::min<uint64_t>(available, kRecordHeaderSize));
  file.read(offset, headerLength, header);
  if (headerLength < 4 || readLe32(header) != kPackMagic) {
    error = "not a packed record (no \"pack\" magic)";
    return 0;
  }
  if (available < kRecordHeaderSize) {
    error = "packed record cut short (" + std::to_string(available) + " bytes, the header alone has 16)";
    return 0;
  }
  const uint32_t p = readLe32(header + 4), u = readLe32(header + 8), crc = readLe32(header + 12);
  const uint64_t room = available - kRecordHeaderSize;
  if (p > room) {
    error = "packed size " + std::to_string(p) + " reaches past the record length " + std::to_string(room);
    return 0;
  }
  packed.allocate(kRecordHeaderSize + size_t(p));
  std::memcpy(packed.data(), header, kRecordHeaderSize);
  file.read(offset + kRecordHeaderSize, p, packed.data() + kRecordHeaderSize);
  uint8_t* bytes = packed.data() + kRecordHeaderSize;
  // The unpacker checks the CRC and U itself; only a record that fails is
  // checked again here, to name its first fault.
  std::string fault = p != u && unpackableSize(u) ? jcHeaderFault(bytes, p, u) : std::string();
  const int32_t status = fault.empty() ? out.unpack(packed.data(), packed.size()) : kUnpackCrcMismatch;
  if (status == kUnpackNoMemory && unpackableSize(u)) throw std::bad_alloc();
  if (status != kUnpackOk) {
    if (crc32(bytes, p) != crc) error = "CRC mismatch";
    else if (!unpackableSize(u)) error = unpackedSizeFault(u);
    else if (!fault.empty()) error = fault;
    else error = decodeFault(bytes, p, u, view.scratch);
    return 0;
  }
  if (p < room) notes.push_back(std::to_string(room - p) + " spare bytes after the packed record");
  // A field of 0 is the content's own checksum when the content sums to 0
  // (zeros in an even number of words): then nothing goes unchecked.
  if (p != u && readLe32(bytes + 6) == 0 && jcContentChecksum(out.data(), u) != 0)
    notes.push_back("JC stream without content checksum (its content is not checked)");
  return u;
}

// A signed package's trailer test of signerPadding, on a file read by position.
bool trailerEndsAt(void* context, uint64_t end) {
  const PackageBytes& file = *static_cast<const PackageBytes*>(context);
  uint8_t bytes[8];
  file.read(end - 4, 4, bytes);
  const uint32_t trailer = readLe32(bytes);
  if (uint64_t(trailer) + 4 > end || end - 4 - trailer + 8 > file.size()) return false;
  file.read(end - 4 - trailer, 8, bytes);
  return trailerFitsRecord(trailer, bytes);
}

struct TableInFile {
  const PackageBytes& file;
  uint64_t offset;
};

bool readTableHeader(void* context, uint64_t offset, uint8_t out[8]) {
  const TableInFile& table = *static_cast<TableInFile*>(context);
  table.file.read(table.offset + offset, 8, out);
  return true;
}

// packageEndInFile for a file read by position: its head, then at most the
// bytes of the signer's padding and the trailers they may end. A signed
// file's certificate table is checked on the way; a fault in it goes to
// `tableFault`.
PackageEnd findPackageEnd(const PackageBytes& file, std::string& tableFault) {
  uint8_t head[kPackageHeadSize];
  const size_t headLength = size_t(std::min<uint64_t>(file.size(), kPackageHeadSize));
  file.read(0, headLength, head);
  PackageEnd found = packageEnd(head, headLength, file.size());
  if (!found.signed_) return found;
  TableInFile table{file, found.end};
  if (const char* fault = certificateTableFault(file.size() - found.end, readTableHeader, &table)) tableFault = fault;
  uint8_t before[kSignerPaddingMax + 4];
  const size_t length = size_t(std::min<uint64_t>(found.end, sizeof before));
  file.read(found.end - length, length, before);
  found.end -= signerPadding(before, length, found.end, trailerEndsAt, const_cast<PackageBytes*>(&file));
  return found;
}

}  // namespace

bool readPackageDescriptor(const PackageBytes& file, PackageView& view, std::string& error) {
  crc32BuildTable();
  view.notes.clear();
  // A signed package's trailer comes before its signature.
  view.signatureFault.clear();
  const PackageEnd found = findPackageEnd(file, view.signatureFault);
  if (found.brokenTable) {
    error =
        "damaged OneSetup package: the certificate table that the PE header names does not end the file "
        "(cut short or grown after signing)";
    return false;
  }
  view.isSigned = found.signed_;
  const uint64_t end = found.end;
  if (end < 4 + kRecordHeaderSize) {
    error = "not a OneSetup package: too short (" + std::to_string(end) + " bytes)";
    return false;
  }
  uint8_t bytes[4];
  file.read(end - 4, 4, bytes);
  const uint32_t trailer = readLe32(bytes);
  if (trailer < kRecordHeaderSize || uint64_t(trailer) + 4 > end) {
    error = "not a OneSetup package: no descriptor trailer (the last 4 bytes give " + std::to_string(trailer) +
            ", not the length of a record before them)";
    return false;
  }
  view.descriptorOffset = uint32_t(end - 4 - trailer);
  view.descriptorPackedSize = trailer;
  file.read(view.descriptorOffset, 4, bytes);
  if (readLe32(bytes) != kPackMagic) {
    error = "not a OneSetup package: no descriptor record where the trailer points (no \"pack\" magic at offset " +
            std::to_string(view.descriptorOffset) + ")";
    return false;
  }
  Content content;
  std::string why;
  std::vector<std::string> notes;
  if (readRecord(file, view.descriptorOffset, trailer, view, content, why, notes) == 0) {
    error = "damaged OneSetup package: descriptor record: " + why;
    return false;
  }
  const DescriptorError e = parseDescriptor(content.data(), content.size(), view.descriptor);
  if (e != DescriptorError::kNone) {
    error = std::string("damaged OneSetup package: descriptor: ") + descriptorErrorText(e);
    return false;
  }
  for (const std::string& note : notes) view.notes.push_back("descriptor record: " + note);
  return true;
}

namespace {

// The data area: from the byte after the first up to the descriptor record.
bool insideDataArea(const PackageView& view, uint64_t offset, uint64_t length) {
  return offset != 0 && offset + length <= view.descriptorOffset;
}

}  // namespace

// The block that solid entries are being read from, as a stream.
class SolidCursor {
 public:
  bool read(const PackageBytes& file, const PackageView& view, const Entry& entry, Content& content,
            std::string& error);

 private:
  struct Source : BlockSource {
    const PackageBytes* file = nullptr;
    uint64_t at = 0;
    size_t read(uint8_t* out, size_t size) override {
      file->read(at, size, out);
      at += size;
      return size;
    }
  };
  std::string fault(uint32_t block, BlockStatus status) {
    active_ = false;
    const std::string name = "solid block " + std::to_string(block + 1) + " ";
    switch (status) {
      case BlockStatus::kBadProperties:
        return name + "has LZMA properties that the setup program refuses (a dictionary over 64 MiB?)";
      case BlockStatus::kNoMemory:
        return name + "needs more memory for its dictionary than there is";
      case BlockStatus::kCannotRead:
        return name + "cut short";
      default:
        return name + "damaged (its LZMA stream does not decode to its size, or its CRC-32 differs)";
    }
  }

  BlockReader reader_;
  Source source_;
  uint32_t block_ = 0;
  bool active_ = false;
};

bool SolidCursor::read(const PackageBytes& file, const PackageView& view, const Entry& entry, Content& content,
                       std::string& error) {
  const SolidBlock& block = view.descriptor.blocks[entry.block];
  if (!insideDataArea(view, block.dataOffset, uint64_t(block.dataEnd) + 1 - block.dataOffset)) {
    error = "solid block " + std::to_string(entry.block + 1) + " has data offsets " + std::to_string(block.dataOffset) +
            ".." + std::to_string(block.dataEnd) + " outside the data area";
    return false;
  }
  // Only a block read on, from before this entry, can continue; any other
  // is started again.
  if (!active_ || block_ != entry.block || reader_.position() > entry.blockOffset) {
    source_.file = &file;
    source_.at = block.dataOffset;
    block_ = entry.block;
    active_ = true;
    const BlockStatus s = reader_.begin(block, source_);
    if (s != BlockStatus::kOk) {
      error = fault(block_, s);
      return false;
    }
  }
  uint8_t skipped[4096];
  while (reader_.position() < entry.blockOffset) {
    const uint32_t n = std::min<uint32_t>(sizeof skipped, entry.blockOffset - reader_.position());
    const BlockStatus s = reader_.read(skipped, n);
    if (s != BlockStatus::kOk) {
      error = fault(block_, s);
      return false;
    }
  }
  if (const BlockStatus s = reader_.read(content.fill(entry.size), entry.size); s != BlockStatus::kOk) {
    error = fault(block_, s);
    content.clear();
    return false;
  }
  if (crc32(content.data(), content.size()) != entry.contentCrc) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "content CRC-32 0x%08X is wrong (the content gives 0x%08X)", entry.contentCrc,
                  crc32(content.data(), content.size()));
    error = buf;
    content.clear();
    return false;
  }
  if (reader_.position() == block.unpackedSize) {
    const BlockStatus s = reader_.finish();
    active_ = false;
    reader_.release();
    if (s != BlockStatus::kOk) {
      error = fault(block_, s);
      content.clear();
      return false;
    }
  }
  return true;
}

bool readEntryContent(const PackageBytes& file, const PackageView& view, const Entry& entry, Content& content,
                      std::string& error, std::vector<std::string>& notes) {
  content.clear();
  if (entry.solid) {
    if (!view.solid) view.solid = std::make_shared<SolidCursor>();
    return view.solid->read(file, view, entry, content, error);
  }
  const uint64_t length = dataRecordLength(entry);
  // An empty as-is record reads nothing, wherever its offsets point.
  if ((entry.flags & kFlagAsIs) && length == 0) {
    if (entry.size != 0) notes.push_back(sizeFieldNote(entry.size, 0));
    return true;
  }
  if (!insideDataArea(view, entry.dataOffset, length)) {
    error = "data offsets " + std::to_string(entry.dataOffset) + ".." + std::to_string(entry.dataEnd) +
            " outside the data area";
    return false;
  }
  std::vector<std::string> found;
  uint64_t size = length;
  if (entry.flags & kFlagAsIs) {
    file.read(entry.dataOffset, size_t(length), content.fill(size_t(length)));
  } else {
    size = readRecord(file, entry.dataOffset, length, view, content, error, found);
    if (size == 0) return false;
  }
  if (size != entry.size) found.push_back(sizeFieldNote(entry.size, size));
  notes.insert(notes.end(), found.begin(), found.end());
  return true;
}

std::string sizeFieldNote(uint32_t field, uint64_t size) {
  return "size field " + std::to_string(field) + " differs from the content size " + std::to_string(size);
}

uint64_t entryContentSize(const PackageBytes& file, const PackageView& view, const Entry& entry) {
  if (entry.solid) return entry.size;
  const uint64_t length = dataRecordLength(entry);
  if (length == 0 || !insideDataArea(view, entry.dataOffset, length)) return 0;
  if (entry.flags & kFlagAsIs) return length;
  if (length < kRecordHeaderSize) return 0;
  uint8_t header[kRecordHeaderSize];
  file.read(entry.dataOffset, sizeof header, header);
  return readLe32(header) == kPackMagic ? readLe32(header + 8) : 0;
}

std::vector<EntryNote> layoutNotes(const PackageView& view) {
  const std::vector<Entry>& entries = view.descriptor.entries;
  std::vector<EntryNote> notes;
  std::vector<size_t> records;  // file entries with a data record
  for (size_t k = 0; k < entries.size(); ++k) {
    const Entry& e = entries[k];
    if (e.solid) {
      if (e.dataOffset != 0 || e.dataEnd != 0) notes.push_back({k, "solid entry with data offsets (not used)"});
    } else if (!isFileEntry(e)) {
      if (e.dataOffset != 0 || e.dataEnd != 0 || e.size != 0)
        notes.push_back({k, "directory or remove entry with a size or data offsets (not used)"});
    } else if (dataRecordLength(e) != 0) {
      records.push_back(k);
    } else if (!insideDataArea(view, e.dataOffset, 0)) {
      notes.push_back({k, "empty file whose data offsets point outside the data area (not used)"});
    }
  }
  // In entry order, each record must start after the one before it.
  std::vector<bool> shared(entries.size());
  std::vector<size_t> byPlace = records;
  std::stable_sort(byPlace.begin(), byPlace.end(), [&](size_t a, size_t b) {
    return entries[a].dataOffset != entries[b].dataOffset ? entries[a].dataOffset < entries[b].dataOffset
                                                          : entries[a].dataEnd < entries[b].dataEnd;
  });
  size_t first = 0, reach = 0;  // first entry of a shared record; the record reaching furthest so far
  for (size_t i = 0; i < byPlace.size(); ++i) {
    const Entry& e = entries[byPlace[i]];
    if (i > 0 && e.dataOffset == entries[byPlace[i - 1]].dataOffset && e.dataEnd == entries[byPlace[i - 1]].dataEnd) {
      notes.push_back({byPlace[i], "shares its data record with " + entries[first].path});
      shared[byPlace[i]] = true;
      continue;
    }
    first = byPlace[i];
    if (i > 0 && e.dataOffset <= entries[reach].dataEnd) {
      const size_t later = std::max(byPlace[i], reach), earlier = std::min(byPlace[i], reach);
      notes.push_back({later, "data record overlaps that of " + entries[earlier].path});
    }
    if (i == 0 || e.dataEnd > entries[reach].dataEnd) reach = byPlace[i];
  }
  size_t before = entries.size();
  for (size_t k : records) {
    if (shared[k]) continue;
    if (before < entries.size() && entries[k].dataOffset < entries[before].dataOffset)
      notes.push_back(
          {k, "data record stored before that of " + entries[before].path + " (records out of entry order)"});
    before = k;
  }
  std::stable_sort(notes.begin(), notes.end(),
                   [](const EntryNote& a, const EntryNote& b) { return a.entry < b.entry; });
  return notes;
}

std::vector<EntryNote> pathFindings(const PackageView& view) {
  const std::vector<Entry>& entries = view.descriptor.entries;
  std::vector<EntryNote> found;
  // Every name that the package makes, by Windows' case rule: the entries'
  // own paths (without a folder's "\\") and each folder that a path passes
  // through.
  struct Name {
    std::string spelling;
    bool folder;
    size_t entry;  // the entry that made it known
    bool listed;   // it is that entry's own path
  };
  std::map<std::string, Name> names;
  for (size_t k = 0; k < entries.size(); ++k) {
    const Entry& e = entries[k];
    if (e.flags & (kFlagRemove | kFlagProgram)) continue;
    const bool folder = (e.flags & kFlagDirectory) != 0;
    auto fault = [&](const std::string& text) { found.push_back({k, text, true}); };
    auto sameName = [&](const std::string& spelling, const Name& other, bool isFolder) {
      return spelling + " and " + other.spelling + " (entry " + entries[other.entry].path + ") are one " +
             (isFolder ? "folder" : "file") + " on Windows, which ignores letter case";
    };
    const size_t length = windowsPathLength(e.path, view.descriptor.utf8);
    if (length > kMaxEntryPath) {
      fault("path of " + std::to_string(length) + " characters; no installation folder leaves room for it " +
            "in Windows' paths of at most 259 characters (" + std::to_string(kMaxEntryPath) + " here)");
    }
    if (!folder && e.path.back() == '\\') fault("a file path that ends in \\ (a folder's form)");
    std::string path = e.path;
    if (path.size() > 1 && path.back() == '\\') path.pop_back();
    bool clash = false;
    for (size_t cut = path.find('\\', 1); cut != std::string::npos && !clash; cut = path.find('\\', cut + 1)) {
      const std::string prefix = path.substr(0, cut);
      const auto [at, fresh] = names.emplace(nameCaseKey(prefix, view.descriptor.utf8), Name{prefix, true, k, false});
      if (fresh) continue;
      const Name& other = at->second;
      if (!other.folder)
        fault("lies inside " + other.spelling + ", which entry " + entries[other.entry].path + " makes a file");
      else if (other.spelling != prefix) fault(sameName(prefix, other, true));
      else continue;
      clash = true;
    }
    if (clash) continue;
    const auto [at, fresh] = names.emplace(nameCaseKey(path, view.descriptor.utf8), Name{path, folder, k, true});
    if (fresh) continue;
    Name& other = at->second;
    if (other.folder != folder) {
      fault("is a " + std::string(folder ? "folder" : "file") + " here and a " + (other.folder ? "folder" : "file") +
            " in entry " + entries[other.entry].path);
    } else if (other.spelling != path) {
      fault(sameName(path, other, folder));
    } else if (other.listed) {
      found.push_back({k, "listed again (also entry " + std::to_string(other.entry + 1) + ")"});
    } else {
      other.entry = k;
      other.listed = true;
    }
  }
  return found;
}

std::vector<EntryNote> entryFindings(const PackageView& view) {
  std::vector<EntryNote> all = layoutNotes(view);
  std::vector<EntryNote> paths = pathFindings(view);
  all.insert(all.end(), std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
  std::stable_sort(all.begin(), all.end(), [](const EntryNote& a, const EntryNote& b) { return a.entry < b.entry; });
  return all;
}

uint32_t dataRecordLength(const Entry& entry) {
  if (!isFileEntry(entry) || entry.solid || uint64_t(entry.dataEnd) + 1 < entry.dataOffset) return 0;
  return uint32_t(uint64_t(entry.dataEnd) + 1 - entry.dataOffset);
}

std::string describeFlags(uint32_t flags) {
  std::string s;
  if (flags & kFlagSetupProgram) s = "setup program";
  else if (flags & kFlagUninstallerProgram) s = "uninstaller program";
  else if (flags & kFlagRemove) s = flags & kFlagDirectory ? "remove directory" : "remove file";
  else s = flags & kFlagDirectory ? "directory" : "file";
  if (flags & kFlagAsIs) s += ", as is";
  if (flags & kFlagOnlyIfPresent) s += ", only if present";
  if (flags & kFlagOnlyIfAbsent) s += ", no overwrite";
  if (flags & kFlagShortcut) s += ", shortcut";
  if (flags & kFlagKeep) s += ", keep";
  if (flags & kFlagDisplayIcon) s += ", entry icon";
  if (flags & kFlagDesktopShortcut) s += ", desktop shortcut";
  if (flags & kFlagRun) s += ", run";
  const uint32_t known = kFlagAsIs | kFlagOnlyIfPresent | kFlagOnlyIfAbsent | kFlagRemove | kFlagDirectory |
                         kFlagFileMark | kFlagRemoveDirMark | kFlagShortcut | kFlagProgram | kFlagKeep |
                         kFlagDisplayIcon | kFlagDesktopShortcut | kFlagShortcutNames | kFlagRun;
  if (flags & ~known) {
    char buf[32];
    std::snprintf(buf, sizeof buf, ", unknown bits 0x%X", flags & ~known);
    s += buf;
  }
  return s;
}

}  // namespace onesetup
