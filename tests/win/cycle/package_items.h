// Entries of hand-made packages for the whole-cycle tests: a file (dated
// 2004-06-15, archive attribute unless told) and a directory, as the
// builder's assemblePackage() takes them.
#pragma once
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "package/package_writer.h"
#include "format/descriptor.h"

namespace onesetup::cycle {

inline PackageItem file(const std::string& path, const std::string& content, uint32_t flags = 0,
                        uint32_t attributes = FILE_ATTRIBUTE_ARCHIVE) {
  PackageItem item;
  item.entry.path = path;
  item.entry.flags = kFlagFileMark | flags;
  item.entry.date = 1087307110;
  item.entry.attributes = attributes;
  item.content.assign(content.begin(), content.end());
  return item;
}

inline PackageItem dir(const std::string& path) {
  PackageItem item;
  item.entry.path = path;
  item.entry.flags = kFlagDirectory;
  item.entry.attributes = FILE_ATTRIBUTE_DIRECTORY;
  return item;
}

inline std::vector<std::string> sorted(std::vector<std::string> list) {
  std::sort(list.begin(), list.end());
  return list;
}

}  // namespace onesetup::cycle
