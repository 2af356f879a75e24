// Package assembly. The setup program finds everything through the trailer
// and the absolute offsets in the descriptor, so the only layout rules that
// matter to it are: offsets right, data end inclusive, trailer last. The pad
// byte after the image is part of the layout even though nothing reads it;
// up to 7 more zero bytes follow it to round the file's length up to a
// multiple of 8.
#include "package/package_writer.h"

#include <stdexcept>
#include <utility>

#include "encoder/jc_encoder.h"
#include "package/record_writer.h"
#include "format/bytes.h"
#include "format/crc32.h"
#include "format/packed_record.h"

namespace onesetup {

namespace {

// A solid entry's content is in its block's record, not in one of its own.
bool hasDataRecord(const Entry& entry) { return (entry.flags & (kFlagDirectory | kFlagRemove | kFlagSolid)) == 0; }

// Offsets are 32-bit in the descriptor; a package that outgrows them cannot
// be described, so it is refused rather than silently wrapped.
uint32_t checkedOffset(uint64_t offset) {
  if (offset > 0xFFFFFFFFu) throw std::runtime_error("package larger than 4 GiB");
  return uint32_t(offset);
}

}  // namespace

std::vector<uint8_t> makeFileRecord(Entry& entry, const std::vector<uint8_t>& content, JcEncoder& encoder) {
  entry.size = checkedOffset(content.size());
  // A packed record cannot hold nothing (U = 0 fails to unpack), so an
  // empty file travels as an as-is record of length zero.
  if (content.empty()) {
    entry.flags |= kFlagAsIs;
    return {};
  }
  if (entry.flags & kFlagAsIs) return content;
  return makePackedRecord(content, encoder);
}

PackageWriter::PackageWriter(PackageSink& sink, const std::vector<uint8_t>& launcher, const std::string& info,
                             const std::string& product, size_t entries, bool utf8)
    : sink_(sink), base_(launcher.size() + 1) {
  descriptor_.utf8 = utf8;
  descriptor_.info = info;
  descriptor_.product = product;
  descriptor_.entries.reserve(entries);
  const uint8_t pad = 0x00;
  sink_.write(launcher.data(), launcher.size());
  sink_.write(&pad, 1);
}

void PackageWriter::add(Entry entry, const std::vector<uint8_t>& record) {
  const bool hasRecord = hasDataRecord(entry);
  place(std::move(entry), record.size());
  if (hasRecord) sink_.write(record.data(), record.size());
}

void PackageWriter::add(Entry entry, const std::function<uint64_t(RecordSink&)>& writeRecord) {
  // The record's offsets in the sink are those from where it starts.
  struct AtRecord : RecordSink {
    AtRecord(PackageSink& s, uint64_t start) : sink(s), start(start) {}
    void write(const uint8_t* data, size_t size) override { sink.write(data, size); }
    void rewrite(uint64_t at, const uint8_t* data, size_t size) override { sink.rewrite(start + at, data, size); }
    void cutBack(uint64_t at) override { sink.cutBack(start + at); }
    PackageSink& sink;
    const uint64_t start;
  } at(sink_, base_ + records_);
  const uint64_t length = writeRecord(at);
  place(std::move(entry), length);
}

void PackageWriter::place(Entry&& entry, uint64_t length) {
  descriptor_.entries.push_back(std::move(entry));
  Entry& placed = descriptor_.entries.back();
  if (!hasDataRecord(placed)) {
    if (!(placed.flags & kFlagSolid)) placed.size = 0;
    placed.dataOffset = 0;
    placed.dataEnd = 0;
    return;
  }
  // Relative to the first record for now. A zero-length record has data
  // offset = the next record's offset and data end = offset - 1, so that
  // end - offset + 1 is 0; the image and the pad byte come first, so the
  // absolute offset is never 0.
  placed.dataOffset = checkedOffset(records_);
  records_ += length;
  placed.dataEnd = checkedOffset(records_);  // one past; made inclusive in finish()
}

void PackageWriter::addBlock(const std::vector<uint8_t>& record, uint32_t unpackedSize) {
  SolidBlock block;
  block.dataOffset = checkedOffset(records_);
  block.dataEnd = checkedOffset(records_ + record.size());  // one past; made inclusive in finish()
  block.unpackedSize = unpackedSize;
  block.crc = crc32(record.data(), record.size());
  descriptor_.blocks.push_back(block);
  sink_.write(record.data(), record.size());
  records_ += record.size();
}

uint64_t PackageWriter::finish() {
  // The whole file is made a multiple of 8 bytes long, so that a code
  // signer, which pads the file to that before appending the signature,
  // adds nothing between the trailer and the signature. The descriptor
  // record's packed length depends on the offsets in it, so the padding is
  // found by trying; the records already written move up by it.
  //
  // Only the record's length decides, and it can take two forms: stored,
  // 16 + U bytes (U, the serialized descriptor's length, does not depend on
  // the offsets, which are fixed-width fields), or a JC stream, 16 + 10
  // bytes of headers and whole 32-bit words. A padding that neither form
  // brings to a multiple of 8 is passed over without packing the
  // descriptor, which would only find the same. A stream that comes out a
  // word short of the multiple is made again one word longer, so the first
  // padding that suits a stream (at most 3) is the one, and the descriptor
  // is packed at most twice.
  const uint64_t storedLength = kRecordHeaderSize + serializeDescriptor(descriptor_).size();
  std::vector<std::pair<uint32_t, uint32_t>> relative;
  for (const Entry& entry : descriptor_.entries)
    if (hasDataRecord(entry)) relative.emplace_back(entry.dataOffset, entry.dataEnd);
  for (const SolidBlock& block : descriptor_.blocks) relative.emplace_back(block.dataOffset, block.dataEnd);
  for (uint64_t padding = 0; padding < 64; ++padding) {
    const uint64_t others = base_ + padding + records_ + 4;  // everything but the descriptor record
    if ((others + storedLength) % 8 != 0 && (others + kRecordHeaderSize + kJcHeaderSize) % 4 != 0) continue;
    // The entries are placed in turn for each padding tried, from their
    // offsets relative to the first record (kept aside), rather than copied.
    size_t k = 0;
    for (Entry& entry : descriptor_.entries) {
      if (!hasDataRecord(entry)) continue;
      entry.dataOffset = checkedOffset(base_ + padding + relative[k].first);
      entry.dataEnd = checkedOffset(base_ + padding + relative[k].second - 1);
      ++k;
    }
    for (SolidBlock& block : descriptor_.blocks) {
      block.dataOffset = checkedOffset(base_ + padding + relative[k].first);
      block.dataEnd = checkedOffset(base_ + padding + relative[k].second - 1);
      ++k;
    }
    const std::vector<uint8_t> serialized = serializeDescriptor(descriptor_);
    std::vector<uint8_t> descriptorRecord = makePackedRecord(serialized);
    if ((others + descriptorRecord.size()) % 8 != 0 && descriptorRecord.size() != storedLength) {
      std::vector<uint8_t>().swap(descriptorRecord);  // not kept while the next one is made
      JcEncoder encoder;
      JcOptions longer;
      longer.oneMoreWord = true;
      descriptorRecord = makePackedRecord(serialized, encoder, longer);
    }
    const uint64_t total = others + descriptorRecord.size();
    if (total % 8 != 0) continue;

    checkedOffset(total);
    if (padding > 0) sink_.insertZeros(base_, size_t(padding));
    sink_.write(descriptorRecord.data(), descriptorRecord.size());
    uint8_t trailer[4];
    writeLe32(trailer, checkedOffset(descriptorRecord.size()));
    sink_.write(trailer, 4);
    return total;
  }
  throw std::runtime_error("no padding makes the package a multiple of 8 bytes long");
}

std::vector<uint8_t> assemblePackage(const PackageInput& input) {
  MemorySink sink;
  PackageWriter writer(sink, input.launcher, input.info, input.product, 0, input.utf8);
  writer.setScope(input.scope);
  writer.setTexts(input.texts);
  writer.setGroup(input.group);
  JcEncoder encoder;
  for (const PackageItem& item : input.items) {
    Entry entry = item.entry;
    if (!hasDataRecord(entry)) {
      writer.add(entry);
    } else if (item.rawRecord) {
      // Tests supply the record bytes and the size field themselves.
      writer.add(entry, item.record);
    } else {
      writer.add(entry, makeFileRecord(entry, item.content, encoder));
    }
  }
  writer.finish();
  return std::move(sink.bytes);
}

}  // namespace onesetup
