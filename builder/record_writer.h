// Making packed records: the writing side of the packed-record format.
#pragma once
#include <cstdint>
#include <vector>

#include "builder/jc_encoder.h"

namespace onesetup {

// Returns the packed record of `content` (which must not be empty): a JC
// stream when it is shorter than the content, otherwise the content stored
// as it is. The result always unpacks to `content` exactly, and a stream in
// it always carries its content checksum: a content whose checksum is 0
// (which the field cannot tell from "not checked") is stored.
std::vector<uint8_t> makePackedRecord(const std::vector<uint8_t>& content);

// The same, made with `encoder`, whose tables then serve the next record,
// searching for matches as `options` say.
std::vector<uint8_t> makePackedRecord(const std::vector<uint8_t>& content, JcEncoder& encoder,
                                      const JcOptions& options = JcOptions());

// The stored form only: header with P == U, then the content.
std::vector<uint8_t> makeStoredRecord(const std::vector<uint8_t>& content);

}  // namespace onesetup
