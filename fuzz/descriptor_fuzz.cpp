// Fuzz target for the install descriptor parser and the uninstall record
// readers. Besides staying in bounds, an accepted descriptor must survive a
// trip through the writer unchanged (its UTF-8 mark included) and hold only
// safe paths, a marked one only well-formed UTF-8, and a record that the
// uninstaller reads must read back the same, in the same form, after being
// rewritten.
#include <cstdint>
#include <string>
#include <vector>

#include "format/code_page.h"
#include "format/descriptor.h"
#include "format/uninstall_record.h"

using namespace onesetup;

namespace {

[[noreturn]] void fail() { __builtin_trap(); }

bool sameEntries(const std::vector<Entry>& a, const std::vector<Entry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].path != b[i].path || a[i].flags != b[i].flags || a[i].date != b[i].date || a[i].size != b[i].size ||
        a[i].dataOffset != b[i].dataOffset || a[i].dataEnd != b[i].dataEnd || a[i].attributes != b[i].attributes ||
        a[i].shortcutName != b[i].shortcutName || a[i].desktopName != b[i].desktopName) {
      return false;
    }
  }
  return true;
}

void checkDescriptor(const uint8_t* data, size_t size) {
  Descriptor parsed;
  if (parseDescriptor(data, size, parsed) != DescriptorError::kNone) return;
  bool shortcut = false;
  for (const Entry& e : parsed.entries) {
    if (!isSafeEntryPath(e.path) || uint64_t(e.dataEnd) + 1 < e.dataOffset) fail();
    shortcut |= (e.flags & (kFlagShortcut | kFlagDesktopShortcut)) != 0;
  }
  if (shortcut != parsed.shortcutWanted) fail();
  if (parsed.utf8) {
    if (!isValidUtf8(parsed.info) || !isValidUtf8(parsed.product)) fail();
    for (const Entry& e : parsed.entries)
      if (!isValidUtf8(e.path)) fail();
  }
  const std::vector<uint8_t> bytes = serializeDescriptor(parsed);
  Descriptor again;
  if (parseDescriptor(bytes.data(), bytes.size(), again) != DescriptorError::kNone) fail();
  if (again.utf8 != parsed.utf8 || again.info != parsed.info || again.product != parsed.product ||
      again.group != parsed.group || !sameEntries(again.entries, parsed.entries)) {
    fail();
  }
}

void checkRecord(const uint8_t* data, size_t size) {
  std::vector<std::string> files, dirs;
  bool carriedUtf8 = false;
  if (carryOverRecord(data, size, files, dirs, &carriedUtf8) && carriedUtf8) {
    for (const std::string& line : files)
      if (!isValidUtf8(line)) fail();
  }

  UninstallRecord record;
  if (readUninstallRecord(data, size, record) != RecordRead::kOk) return;
  std::string product;
  bool headerUtf8 = false;
  if (readRecordHeader(data, size, product, &headerUtf8) != RecordRead::kOk || product != record.product ||
      headerUtf8 != record.utf8) {
    fail();
  }
  const std::string written = writeUninstallRecord(record.product, record.files, record.dirs, record.utf8);
  UninstallRecord back;
  if (readUninstallRecord(reinterpret_cast<const uint8_t*>(written.data()), written.size(), back) != RecordRead::kOk) {
    fail();
  }
  std::vector<std::string> expectedFiles(record.files);
  removeDuplicatePaths(expectedFiles);
  if (back.utf8 != record.utf8 || back.product != record.product || back.files != expectedFiles) fail();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkDescriptor(data, size);
  checkRecord(data, size);
  return 0;
}
