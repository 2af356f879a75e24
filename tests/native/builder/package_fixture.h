// Test-side writer of packages, made from the byte layout alone: records,
// descriptor, offsets and trailer are put together here, without
// builder/package_writer.cpp or the descriptor serializer, so that a fault
// in the builder's writer and one in its reader cannot hide each other.
// It writes what a builder may write and the setup program installs, which
// is more than `onesetup build` ever writes (streams without content
// checksum, spare bytes, shared and reordered records).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "format/packed_record.h"
#include "tests/native/format/jc_stream_writer.h"

namespace onesetup {
namespace test {

using Bytes = std::vector<uint8_t>;

inline void putLe32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// How a JC stream's content checksum field is filled.
enum class Checksum { kRight, kZero, kWrong };

// A packed record holding `content` as a JC stream of plain literals
// (literal width 8, one literal per byte, end code). `missing` bytes at the
// end are left out of the bit data while S and U still count them.
inline Bytes jcRecord(const Bytes& content, Checksum checksum = Checksum::kRight, size_t missing = 0) {
  JcStreamWriter w;
  w.literalWidth(8);
  for (size_t i = 0; i + missing < content.size(); ++i) w.literal(content[i], 8);
  w.end();
  uint32_t k = jcContentChecksum(content.data(), uint32_t(content.size()));
  if (checksum == Checksum::kZero) k = 0;
  if (checksum == Checksum::kWrong) k += 1;
  return makeRecord(w.stream(uint32_t(content.size()), k), uint32_t(content.size()));
}

// A packed record that stores `content` as it is (P = U).
inline Bytes storedRecord(const Bytes& content) { return makeRecord(content, uint32_t(content.size())); }

struct FixtureEntry {
  std::string path;
  uint32_t flags = 0;
  uint32_t date = 0;
  uint32_t size = 0;
  uint32_t attributes = 0;
  int record = -1;  // index into PackageFixture::records; -1: no data record
  // When set, written in place of the offsets of `record` (an empty
  // record, or one pointing anywhere).
  bool fixedOffsets = false;
  uint32_t dataOffset = 0, dataEnd = 0;
};

struct PackageFixture {
  Bytes launcher = Bytes(64, 'M');
  std::string info;
  std::string product;
  std::vector<Bytes> records;  // data records, back to back in this order after the pad byte
  std::vector<FixtureEntry> entries;
  Checksum descriptorChecksum = Checksum::kRight;
  size_t descriptorSpare = 0;  // bytes after the descriptor record, counted by the trailer
};

// The package file: launcher, pad byte, data records, descriptor record
// (a JC stream), trailer.
inline Bytes writePackage(const PackageFixture& f) {
  Bytes out = f.launcher;
  out.push_back(0);
  std::vector<uint32_t> offsets;
  for (const Bytes& r : f.records) {
    offsets.push_back(uint32_t(out.size()));
    out.insert(out.end(), r.begin(), r.end());
  }
  Bytes descriptor;
  putLe32(descriptor, uint32_t(f.info.size()));
  descriptor.insert(descriptor.end(), f.info.begin(), f.info.end());
  auto line = [&descriptor](const std::string& text) {
    descriptor.insert(descriptor.end(), text.begin(), text.end());
    descriptor.push_back('\r');
    descriptor.push_back('\n');
  };
  line(f.product);
  for (const FixtureEntry& e : f.entries) {
    line(e.path);
    uint32_t offset = e.dataOffset, end = e.dataEnd;
    if (!e.fixedOffsets && e.record >= 0) {
      offset = offsets[size_t(e.record)];
      end = offset + uint32_t(f.records[size_t(e.record)].size()) - 1;
    }
    for (uint32_t v : {e.flags, e.date, e.size, offset, end, e.attributes}) putLe32(descriptor, v);
  }
  Bytes record = jcRecord(descriptor, f.descriptorChecksum);
  record.resize(record.size() + f.descriptorSpare, 0xEE);
  out.insert(out.end(), record.begin(), record.end());
  putLe32(out, uint32_t(record.size()));
  return out;
}

}  // namespace test
}  // namespace onesetup
