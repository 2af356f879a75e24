// Assembling a package file: launcher image, pad byte, data records,
// descriptor record, trailer. Portable; used by `onesetup build` and by the
// tests that need hand-made packages.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "format/descriptor.h"

namespace onesetup {

struct PackageItem {
  Entry entry;                   // path, flags, date, attributes; offsets are filled in
  std::vector<uint8_t> content;  // file content (files only)
  // For tests: use these bytes as the data record instead of packing `content`.
  bool rawRecord = false;
  std::vector<uint8_t> record;
};

struct PackageInput {
  std::vector<uint8_t> launcher;  // the launcher's executable image
  std::string info;
  std::string product;
  std::vector<PackageItem> items;  // in descriptor order
};

// Returns the whole package file. Files are JC-packed (stored when packing does
// not shrink them); an empty file becomes an as-is entry of length 0.
std::vector<uint8_t> assemblePackage(const PackageInput& input);

}  // namespace onesetup
