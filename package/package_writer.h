// Assembling a package file: launcher image, pad byte, data records,
// descriptor record, trailer. Portable; used by `onesetup build` and by the
// tests that need hand-made packages.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "package/record_writer.h"
#include "format/descriptor.h"

namespace onesetup {

class JcEncoder;

struct PackageItem {
  Entry entry;                   // path, flags, date, attributes; offsets are filled in
  std::vector<uint8_t> content;  // file content (files only)
  // For tests: use these bytes as the data record instead of packing `content`.
  bool rawRecord = false;
  std::vector<uint8_t> record;
  // onesetup build: the file that `content` is read from when its record is
  // made, and its size when the source folder was read.
  std::string sourceFile;
  uint64_t sourceSize = 0;
};

struct PackageInput {
  std::vector<uint8_t> launcher;  // the launcher's executable image
  std::string info;
  std::string product;
  std::vector<PackageItem> items;  // in descriptor order
  bool utf8 = false;               // the texts are UTF-8: the descriptor is marked so
  PackageScope scope = PackageScope::kMachine;
  std::vector<EntryText> texts;  // Programs and Features texts (descriptor.h)
  std::string group;             // the program group's name; empty: the product's
};

// Returns the whole package file. Files are JC-packed (stored when packing does
// not shrink them); an empty file becomes an as-is entry of length 0.
std::vector<uint8_t> assemblePackage(const PackageInput& input);

// The data record of a file entry holding `content`, as assemblePackage
// makes it; sets the entry's size, and the as-is flag for an empty file
// (whose record is empty).
std::vector<uint8_t> makeFileRecord(Entry& entry, const std::vector<uint8_t>& content, JcEncoder& encoder);

// Where a package goes while it is written.
class PackageSink {
 public:
  virtual ~PackageSink() = default;
  // Appends `size` bytes.
  virtual void write(const uint8_t* data, size_t size) = 0;
  // Moves everything from `at` on `count` bytes further, filling the gap
  // with zero bytes.
  virtual void insertZeros(uint64_t at, size_t count) = 0;
  // Puts `size` bytes over bytes written before, from `at` on.
  virtual void rewrite(uint64_t at, const uint8_t* data, size_t size) = 0;
  // Drops everything from `at` on.
  virtual void cutBack(uint64_t at) = 0;
};

// A package written into memory.
class MemorySink : public PackageSink {
 public:
  void write(const uint8_t* data, size_t size) override { bytes.insert(bytes.end(), data, data + size); }
  void insertZeros(uint64_t at, size_t count) override { bytes.insert(bytes.begin() + ptrdiff_t(at), count, 0); }
  void rewrite(uint64_t at, const uint8_t* data, size_t size) override {
    std::copy(data, data + size, bytes.begin() + ptrdiff_t(at));
  }
  void cutBack(uint64_t at) override { bytes.resize(size_t(at)); }
  std::vector<uint8_t> bytes;
};

// Writes a package to a sink as its parts become known: the launcher image
// and the pad byte at once, each data record when it is added, the
// descriptor record and the trailer at the end. Only the entries stay in
// memory. Throws std::runtime_error when the package outgrows its 32-bit
// offsets.
class PackageWriter {
 public:
  // `entries`: how many entries will be added, if known (room is made for
  // them at once). `utf8`: the info text, product name and entry paths are
  // UTF-8, and the descriptor carries the mark that says so.
  PackageWriter(PackageSink& sink, const std::vector<uint8_t>& launcher, const std::string& info,
                const std::string& product, size_t entries = 0, bool utf8 = false);

  // For whom the package installs (descriptor.h); kMachine unless set.
  void setScope(PackageScope scope) { descriptor_.scope = scope; }
  // The Programs and Features texts (descriptor.h); none unless set.
  void setTexts(const std::vector<EntryText>& texts) { descriptor_.texts = texts; }

  // The program group's name (descriptor.h); empty, the default, is the product's.
  void setGroup(const std::string& group) { descriptor_.group = group; }

  // The next entry in descriptor order, and for a file its data record (as
  // makeFileRecord made it); size and flags are taken as they are.
  void add(Entry entry, const std::vector<uint8_t>& record = {});

  // The next entry, a file whose data record `writeRecord` writes itself
  // (writePackedRecord), returning its length; size and flags are taken as
  // they are.
  void add(Entry entry, const std::function<uint64_t(RecordSink&)>& writeRecord);

  // The record of a solid block (encodeSolidBlock) holding `unpackedSize`
  // bytes: the content of the solid entries (kFlagSolid, size and
  // contentCrc set) added after it, in order. Blocks go into the
  // descriptor's block table in the order they are added.
  void addBlock(const std::vector<uint8_t>& record, uint32_t unpackedSize);

  // Writes the descriptor record and the trailer, and returns the length of
  // the package.
  uint64_t finish();

  // The entries as placed; their offsets are final once finish() returned.
  const std::vector<Entry>& entries() const { return descriptor_.entries; }

 private:
  // Adds the entry and places its record of `length` bytes, which follows
  // the records before it.
  void place(Entry&& entry, uint64_t length);

  PackageSink& sink_;
  Descriptor descriptor_;
  uint64_t base_;         // where the first data record starts (before padding)
  uint64_t records_ = 0;  // bytes of data records written
};

}  // namespace onesetup
