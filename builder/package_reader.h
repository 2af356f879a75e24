// Reading a package back, for `onesetup list`, `extract` and `verify`.
// Unlike the setup program, this reader checks everything it can and
// reports every fault it finds by name.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "format/descriptor.h"

namespace onesetup {

// The unpacked content of a record. Its bytes are not zeroed when it is
// made: the decoder writes them anyway, and a header may ask for up to
// 2 GiB, which zeroing would commit in full (and take seconds for) even
// when the stream fails after a few bytes.
class Content {
 public:
  void allocate(size_t size) {
    bytes_.reset(new uint8_t[size]);
    size_ = size;
  }
  void assign(const uint8_t* begin, const uint8_t* end) {
    allocate(size_t(end - begin));
    std::copy(begin, end, bytes_.get());
  }
  void clear() {
    bytes_.reset();
    size_ = 0;
  }
  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
};

struct PackageView {
  Descriptor descriptor;
  uint32_t descriptorOffset = 0;  // first byte of the descriptor record
  uint32_t descriptorPackedSize = 0;
};

// Finds and parses the descriptor of the package `file`. Returns false and
// sets `error` when the trailer, the descriptor record or the descriptor is
// unusable; the package then has nothing more to check.
bool readPackageDescriptor(const std::vector<uint8_t>& file, PackageView& view, std::string& error);

// The data record of a file entry, checked: its range inside the package
// and before the descriptor record; for a packed entry a valid record of
// exactly that length (magic, CRC, and a JC stream that decodes to exactly U
// bytes with its content checksum); a content size equal to the entry's size
// field. Every header is checked before the content buffer is allocated, so
// a record that fails them costs no memory. Returns false and sets `error`
// naming what is wrong; otherwise fills `content`.
bool readEntryContent(const std::vector<uint8_t>& file, const PackageView& view, const Entry& entry,
                      Content& content, std::string& error);

// Packed size and, for packed records, whether a JC stream was used; for
// listing. Returns the data record's length (0 when the entry has none).
uint32_t dataRecordLength(const Entry& entry);

// "file", "directory", "remove file", ... followed by the other flags in words.
std::string describeFlags(uint32_t flags);

// True when the entry carries data (a file that is not a remove entry).
inline bool isFileEntry(const Entry& e) { return (e.flags & (kFlagDirectory | kFlagRemove)) == 0; }

}  // namespace onesetup
