// Uninstall record writer and its two readers.
//
// The two readers deliberately split lines differently: the setup program's
// carry-over reader uses the buffered file's read line, which swallows any
// CR, LF or NUL after a CR or LF line end, while the uninstaller only pairs
// CR with a following LF. With CR LF line ends, as written here, both see
// the same lines; on hand-edited files they differ, and each must stay as
// its program has always read the file.
#include "format/uninstall_record.h"

#include <iterator>
#include <utility>

#include "format/code_page.h"
#include "format/descriptor.h"

namespace onesetup {

const char kRecordMagic[] = "KVT-Ver1.0";
const char kRecordPerUserLine[] = "Scope: user";
const char kRecordKeepPrefix[] = "Keep: ";

namespace {

constexpr char kCrLf[] = "\r\n";

struct LineSource {
  const uint8_t* pos;
  const uint8_t* end;
  bool utf8 = false;

  // A byte-order mark in front of the magic line is the UTF-8 form's.
  LineSource(const uint8_t* data, size_t size) : pos(data), end(data + size) {
    if (size >= kUtf8MarkSize && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
      pos += kUtf8MarkSize;
      utf8 = true;
    }
  }

  bool atEnd() const { return pos >= end; }

  // Read line of the buffered file: the line ends at CR, LF, NUL or the end;
  // after CR or LF one more byte is taken if it is CR, LF or NUL.
  std::string setupLine() {
    std::string line;
    while (pos < end) {
      const uint8_t c = *pos++;
      if (c == 0) break;
      if (c == '\r' || c == '\n') {
        if (pos < end && (*pos == '\r' || *pos == '\n' || *pos == 0)) ++pos;
        break;
      }
      line.push_back(char(c));
    }
    return line;
  }

  // The uninstaller's line: ends at CR (taking one LF after it), LF, NUL or
  // the end; at the end every read gives the empty line.
  std::string uninstallerLine() {
    std::string line;
    while (pos < end) {
      const uint8_t c = *pos++;
      if (c == '\r') {
        if (pos < end && *pos == '\n') ++pos;
        break;
      }
      if (c == '\n' || c == 0) break;
      line.push_back(char(c));
    }
    return line;
  }
};

std::string trimSpaces(const std::string& s) {
  size_t begin = 0;
  size_t end = s.size();
  while (begin < end && s[begin] == ' ') ++begin;
  while (end > begin && s[end - 1] == ' ') --end;
  return s.substr(begin, end - begin);
}

// The setup program's read loop for one section. False for a line of a
// UTF-8 record that is not well-formed.
bool readSetupSection(LineSource& in, std::vector<std::string>& list) {
  while (!in.atEnd()) {
    std::string line = in.setupLine();
    if (line.empty()) break;
    if (in.utf8 && !isValidUtf8(line)) return false;
    list.push_back(std::move(line));
  }
  return true;
}

// The uninstaller's read loop: the end of the file reads as an empty line.
bool readUninstallerSection(LineSource& in, std::vector<std::string>& list) {
  for (;;) {
    std::string line = trimSpaces(in.uninstallerLine());
    if (line.empty()) break;
    if (in.utf8 && !isValidUtf8(line)) return false;
    list.push_back(std::move(line));
  }
  return true;
}

RecordRead readHeader(LineSource& in, std::string& product) {
  if (in.uninstallerLine() != kRecordMagic) return RecordRead::kBadMagic;
  product = in.uninstallerLine();
  if (in.utf8 && !isValidUtf8(product)) return RecordRead::kBadUtf8;
  return isPlainProductName(product) ? RecordRead::kOk : RecordRead::kBadProductName;
}

uint8_t comparisonByte(char ch) {
  const uint8_t c = uint8_t(ch);
  return (c >= 'a' && c <= 'z') || c >= 0xE0 ? uint8_t(c - 0x20) : c;
}

}  // namespace

// Orders two paths as their comparison forms would be ordered, without
// making the forms.
int compareRecordPaths(const std::string& a, const std::string& b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    const int d = comparisonByte(a[i]) - comparisonByte(b[i]);
    if (d != 0) return d;
  }
  return int(a.size() > common) - int(b.size() > common);
}

std::string recordComparisonForm(const std::string& path) {
  std::string form(path);
  for (char& ch : form) ch = char(comparisonByte(ch));
  return form;
}

bool sameRecordPath(const std::string& a, const std::string& b) {
  return a.size() == b.size() && compareRecordPaths(a, b) == 0;
}

void removeDuplicatePaths(std::vector<std::string>& list, PathCompare compare) {
  // Positions ordered by comparison form, equal forms by position: the
  // first of each run of equal forms is the one that stays. The sort is a
  // Shell sort (gaps ..., 40, 13, 4, 1): a few instructions where a hash
  // table or the library's sort brings a kilobyte or two of code into each
  // program, and still quick for the many thousand paths of a large product.
  const size_t count = list.size();
  std::vector<size_t> order(count);
  for (size_t i = 0; i < count; ++i) order[i] = i;
  auto before = [&list, compare](size_t a, size_t b) {
    const int c = compare(list[a], list[b]);
    return c < 0 || (c == 0 && a < b);
  };
  size_t gap = 1;
  while (gap < count / 3) gap = 3 * gap + 1;
  for (; gap > 0; gap /= 3) {
    for (size_t i = gap; i < count; ++i) {
      const size_t moving = order[i];
      size_t j = i;
      for (; j >= gap && before(moving, order[j - gap]); j -= gap) order[j] = order[j - gap];
      order[j] = moving;
    }
  }
  std::vector<char> later(count);
  for (size_t k = 1; k < count; ++k) {
    if (compare(list[order[k]], list[order[k - 1]]) == 0) later[order[k]] = true;
  }
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    if (later[i]) continue;
    if (kept != i) list[kept] = std::move(list[i]);
    ++kept;
  }
  list.resize(kept);
}

std::string writeUninstallRecord(const std::string& product, std::vector<std::string> files,
                                 std::vector<std::string> dirs, bool utf8, PathCompare compare, bool perUser,
                                 const std::vector<std::string>& kept) {
  for (std::string& dir : dirs) {
    if (!dir.empty() && dir.back() == '\\') dir.pop_back();
  }
  removeDuplicatePaths(files, compare);
  removeDuplicatePaths(dirs, compare);

  std::string out;
  if (utf8) out.append(kUtf8Mark);
  out.append(kRecordMagic).append(kCrLf);
  out.append(product).append(kCrLf);
  // An empty path would read back as the end of its section and push the
  // rest of the record into the wrong list, so it is never written.
  for (const std::string& file : files) {
    if (!file.empty()) out.append(file).append(kCrLf);
  }
  out.append(kCrLf);
  for (const std::string& dir : dirs) {
    if (!dir.empty()) out.append(dir).append(kCrLf);
  }
  if (perUser || !kept.empty()) out.append(kCrLf);
  // Readers before the keep lines take the line after the empty one as the
  // scope, so it stays first.
  if (perUser) out.append(kRecordPerUserLine).append(kCrLf);
  for (const std::string& file : kept) {
    if (!file.empty()) out.append(kRecordKeepPrefix).append(file).append(kCrLf);
  }
  return out;
}

bool carryOverRecord(const uint8_t* data, size_t size, std::vector<std::string>& files, std::vector<std::string>& dirs,
                     bool* utf8) {
  LineSource in(data, size);
  if (in.setupLine() != kRecordMagic) return false;
  in.setupLine();  // the earlier product name, not needed
  // Read aside first: a record refused halfway must leave the lists as they were.
  std::vector<std::string> oldFiles, oldDirs;
  if (!readSetupSection(in, oldFiles) || !readSetupSection(in, oldDirs)) return false;
  files.insert(files.end(), std::make_move_iterator(oldFiles.begin()), std::make_move_iterator(oldFiles.end()));
  dirs.insert(dirs.end(), std::make_move_iterator(oldDirs.begin()), std::make_move_iterator(oldDirs.end()));
  if (utf8) *utf8 = in.utf8;
  return true;
}

RecordRead readRecordHeader(const uint8_t* data, size_t size, std::string& product, bool* utf8) {
  LineSource in(data, size);
  if (utf8) *utf8 = in.utf8;
  return readHeader(in, product);
}

RecordRead readUninstallRecord(const uint8_t* data, size_t size, UninstallRecord& out) {
  LineSource in(data, size);
  out = UninstallRecord();
  out.utf8 = in.utf8;
  const RecordRead header = readHeader(in, out.product);
  if (header != RecordRead::kOk) return header;
  if (!readUninstallerSection(in, out.files) || !readUninstallerSection(in, out.dirs)) return RecordRead::kBadUtf8;
  // The trailer runs to the next empty line; lines it does not know are
  // left for later uninstallers.
  const size_t keepPrefix = sizeof kRecordKeepPrefix - 1;
  for (bool first = true;; first = false) {
    const std::string line = in.uninstallerLine();
    if (line.empty()) break;
    if (first && line == kRecordPerUserLine) {
      out.perUser = true;
    } else if (line.compare(0, keepPrefix, kRecordKeepPrefix) == 0) {
      std::string file = trimSpaces(line.substr(keepPrefix));
      if (in.utf8 && !isValidUtf8(file)) return RecordRead::kBadUtf8;
      if (!file.empty()) out.kept.push_back(std::move(file));
    }
  }
  return RecordRead::kOk;
}

}  // namespace onesetup
