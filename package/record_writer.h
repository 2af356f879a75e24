// Making packed records: the writing side of the packed-record format.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "encoder/jc_encoder.h"

namespace onesetup {

// Returns the packed record of `content` (which must not be empty): a JC
// stream when it is shorter than the content, otherwise the content stored
// as it is. The result always unpacks to `content` exactly, and a stream in
// it always carries its content's checksum, even where that comes out 0
// (all zeros in an even number of words): the field then reads as "not
// checked", which costs nothing, since the check could not fail.
std::vector<uint8_t> makePackedRecord(const std::vector<uint8_t>& content);

// The same, made with `encoder`, whose tables then serve the next record,
// searching for matches as `options` say.
std::vector<uint8_t> makePackedRecord(const std::vector<uint8_t>& content, JcEncoder& encoder,
                                      const JcOptions& options = JcOptions());

// The stored form only: header with P == U, then the content.
std::vector<uint8_t> makeStoredRecord(const std::vector<uint8_t>& content);

// Where a record written a piece at a time goes. Offsets count from the
// record's first byte.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // Appends `size` bytes.
  virtual void write(const uint8_t* data, size_t size) = 0;
  // Puts `size` bytes over bytes written before, from `at` on.
  virtual void rewrite(uint64_t at, const uint8_t* data, size_t size) = 0;
  // Drops everything written from `at` on.
  virtual void cutBack(uint64_t at) = 0;
};

// Reads the `length` bytes of a content from `offset` into `out`; throws
// when it cannot.
using ContentReader = std::function<void(uint64_t offset, size_t length, uint8_t* out)>;

// The record that makePackedRecord(content, encoder, options) makes, for a
// `size`-byte content (at least 1 byte) that `read` gives, written to `sink`
// as it is made, so that neither the content nor the record is ever held
// whole. The content is read front to back, and once more, a piece at a
// time, when the record is stored after all; when that second read differs
// from the first, it throws std::runtime_error naming `name` as changed
// while it was read. Returns the record's length.
uint64_t writePackedRecord(RecordSink& sink, uint32_t size, const ContentReader& read, const std::string& name,
                           JcEncoder& encoder, const JcOptions& options = JcOptions());

}  // namespace onesetup
