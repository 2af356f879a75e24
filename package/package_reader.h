// Reading a package back, for `onesetup list`, `extract` and `verify`.
// The reader accepts exactly what the setup program installs, and sorts
// what it finds into two kinds, each reported by name:
//  * faults: what would make an install fail or write wrong bytes (a CRC
//    mismatch, a JC stream that does not decode to its size, a content
//    checksum that is set and wrong, data offsets outside the data area, an
//    unsafe path, a descriptor the setup program refuses);
//  * notes: what the setup program installs correctly but `onesetup build`
//    never writes (a JC stream without content checksum, where the content's
//    checksum is not 0, a size field that
//    differs from the content, spare bytes after a record, data records
//    shared by two entries or stored in another order than the entries).
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "format/descriptor.h"
#include "format/packed_record.h"

namespace onesetup {

// A record's packed bytes as read from the package. Its bytes are not
// zeroed when it is made: a read writes them anyway. A buffer that is
// allocated again keeps its memory when the new size fits, so one buffer
// serves every record of a package.
class ReadBuffer {
 public:
  void allocate(size_t size) {
    if (size > capacity_) {
      bytes_.reset();
      bytes_.reset(new uint8_t[size]);
      capacity_ = size;
    }
    size_ = size;
  }
  // Gives the memory back, while another buffer holds the content.
  void release() {
    bytes_.reset();
    size_ = capacity_ = 0;
  }
  uint8_t* data() { return bytes_.get(); }
  size_t size() const { return size_; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// The content of an entry: the bytes of an as-is record as read, or what
// an Unpacker made of a packed record (the setup program's own code, so the
// two cannot disagree on what a record holds). Holds one content at a time;
// the next fill or unpack replaces it.
class Content {
 public:
  // Room for `size` bytes that the caller fills, which then are the content.
  uint8_t* fill(size_t size) {
    unpacker_.releaseResult();
    bytes_.allocate(size);
    data_ = bytes_.data();
    size_ = size;
    return bytes_.data();
  }
  // Unpacks the packed record at `record` (`available` bytes readable) and
  // returns the unpacker's status; on kUnpackOk its result is the content,
  // otherwise the content is empty. The system hands out a large
  // zero-filled buffer untouched, so a stream that fails early costs little
  // even when its header asks for 2 GiB.
  int32_t unpack(const uint8_t* record, size_t available) {
    clear();
    bytes_.release();  // only one content's memory at a time
    if (const uint8_t* result = unpacker_.unpackRecord(record, available)) {
      data_ = result;
      size_ = size_t(unpacker_.unpackedSize());
    }
    return unpacker_.status();
  }
  void clear() {
    unpacker_.releaseResult();
    data_ = nullptr;
    size_ = 0;
  }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  Unpacker unpacker_;
  ReadBuffer bytes_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// A file that is read by position, such as a package on disk.
class PositionedFile {
 public:
  virtual ~PositionedFile() = default;
  virtual uint64_t size() const = 0;
  // Reads the `length` bytes at `offset`, which lie inside the file, into
  // `out`; throws when the file cannot be read.
  virtual void read(uint64_t offset, size_t length, uint8_t* out) const = 0;
};

// The bytes of a package: a file read by position, so that only the parts
// being checked are held in memory, or bytes already in memory. Made
// implicitly from either.
class PackageBytes {
 public:
  PackageBytes(const std::vector<uint8_t>& bytes) : memory_(bytes.data()), size_(bytes.size()) {}  // NOLINT
  PackageBytes(const PositionedFile& file) : file_(&file), size_(file.size()) {}                   // NOLINT
  uint64_t size() const { return size_; }
  // Reads the `length` bytes at `offset` (inside the package) into `out`.
  void read(uint64_t offset, size_t length, uint8_t* out) const {
    if (file_) file_->read(offset, length, out);
    else if (length) std::copy(memory_ + offset, memory_ + offset + length, out);
  }

 private:
  const uint8_t* memory_ = nullptr;
  const PositionedFile* file_ = nullptr;
  uint64_t size_;
};

// The longest entry path that can be installed: the platform's paths hold
// at most 259 characters, and the shortest installation directory that the
// setup program accepts ("C:\a") takes 4 of them.
constexpr size_t kMaxEntryPath = 255;

class SolidCursor;

struct PackageView {
  Descriptor descriptor;
  uint32_t descriptorOffset = 0;  // first byte of the descriptor record
  uint32_t descriptorPackedSize = 0;
  std::vector<std::string> notes;  // on the descriptor record, each starting "descriptor record: "
  bool isSigned = false;           // a certificate table follows the package
  // Empty, or what is wrong with the signature block: its entries do not
  // fill the certificate table exactly (a table grown over appended bytes,
  // an entry length changed). The package itself still reads; a fault.
  std::string signatureFault;
  // The header and packed bytes of the record being read; kept from one
  // record to the next so that reading a package allocates only for its
  // largest record.
  mutable ReadBuffer packed;
  // Where a record that does not unpack is decoded again to name its
  // fault; kept, since a damaged package tends to repeat one record.
  mutable ReadBuffer scratch;
  // Of an LZMA package: the block being read, kept from one solid entry to
  // the next, so that entries read in order decode each block once.
  mutable std::shared_ptr<SolidCursor> solid;
};

// Finds and parses the descriptor of the package `file`, reading only what
// finds its end (the image headers and the bytes before a signature), the
// trailer and the descriptor record. Returns false and sets `error` when
// the trailer, the descriptor record or the descriptor is unusable; the
// package then has nothing more to check. The error begins with "not a
// OneSetup package: " when the file holds no package at all (too short, no
// trailer, no packed record where the trailer points) and with "damaged
// OneSetup package: " otherwise, the detail following.
bool readPackageDescriptor(const PackageBytes& file, PackageView& view, std::string& error);

// The data record of a file entry, checked as the setup program meets it:
// its range inside the data area (after the first byte, before the
// descriptor record); for a packed entry a record of at most that length
// (magic, CRC, and a JC stream that decodes to exactly U bytes, with its
// content checksum when one is set); for a solid entry, its bytes of its
// block (inside the data area, the LZMA stream decoding, the content's
// CRC-32 matching, and after a block's last entry the stream's end and the
// block's CRC-32). A solid block is read as a stream: the dictionary (at
// most 64 MiB) and the entry's content are held, never the block; entries
// read in descriptor order decode each block once. Every header is checked before the
// content buffer is allocated, so a record that fails them costs no more
// memory than its packed bytes. Only the entry's record is read, and of a
// packed record only its header and packed bytes; `content` keeps its
// memory for the next entry. Returns false and sets `error` naming the
// fault; otherwise fills `content` and adds the entry's notes (without the
// entry's name).
bool readEntryContent(const PackageBytes& file, const PackageView& view, const Entry& entry, Content& content,
                      std::string& error, std::vector<std::string>& notes);

// The content size an entry's record says it unpacks to (U of its header,
// or the length of an as-is record), reading only that header; 0 when the
// entry has no record or its offsets leave the data area.
uint64_t entryContentSize(const PackageBytes& file, const PackageView& view, const Entry& entry);

// The note readEntryContent gives for an entry whose size field `field`
// differs from its content's `size`.
std::string sizeFieldNote(uint32_t field, uint64_t size);

// A note on one entry of the descriptor, or a fault.
struct EntryNote {
  size_t entry;  // index into the descriptor's entries
  std::string text;
  bool fault = false;
};

// Notes on where the data records lie, which the setup program never looks
// at: a record shared by two entries, one that overlaps another, records in
// another order than their entries, an empty file whose offsets point
// outside the data area, and directory or remove entries that carry a size
// or offsets. Records stored in entry order, each after the one before, as
// `onesetup build` writes them, give none. The notes come in entry order.
std::vector<EntryNote> layoutNotes(const PackageView& view);

// What the entry paths say taken together, which the setup program meets
// only while it installs, by failing halfway or by writing one file where
// the package means two. Faults: a file path ending in "\" (a folder's
// form); a path longer than kMaxEntryPath; a path that is a file in one
// entry and a folder in another (a file "\d" beside "\d\" or "\d\x");
// two spellings of one name under Windows' case rule ("\a.txt" and
// "\A.TXT", "\É" and "\é", or a folder spelled two ways in the paths
// inside it). Note: the same path listed twice. Remove entries act on
// what is already there and program entries install nothing: both are
// left out. Each finding is on the later
// entry and names the earlier one; they come in entry order.
std::vector<EntryNote> pathFindings(const PackageView& view);

// layoutNotes and pathFindings together, in entry order.
std::vector<EntryNote> entryFindings(const PackageView& view);

// Packed size and, for packed records, whether a JC stream was used; for
// listing. Returns the data record's length (0 when the entry has none).
uint32_t dataRecordLength(const Entry& entry);

// "file", "directory", "remove file", ... followed by the other flags in words.
std::string describeFlags(uint32_t flags);

}  // namespace onesetup
