// Uninstall record writer and its two readers.
//
// The two readers deliberately split lines differently: the setup program's
// carry-over reader uses the buffered file's read line, which swallows any
// CR, LF or NUL after a CR or LF line end, while the uninstaller only pairs
// CR with a following LF. With CR LF line ends, as written here, both see
// the same lines; on hand-edited files they differ, and each must stay as
// its program has always read the file.
#include "format/uninstall_record.h"

#include <utility>

#include "format/descriptor.h"

namespace onesetup {

const char kRecordMagic[] = "KVT-Ver1.0";

namespace {

constexpr char kCrLf[] = "\r\n";

struct LineSource {
  const uint8_t* pos;
  const uint8_t* end;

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

// The setup program's read loop for one section.
void readSetupSection(LineSource& in, std::vector<std::string>& list) {
  while (!in.atEnd()) {
    std::string line = in.setupLine();
    if (line.empty()) break;
    list.push_back(std::move(line));
  }
}

// The uninstaller's read loop: the end of the file reads as an empty line.
void readUninstallerSection(LineSource& in, std::vector<std::string>& list) {
  for (;;) {
    std::string line = trimSpaces(in.uninstallerLine());
    if (line.empty()) break;
    list.push_back(std::move(line));
  }
}

RecordRead readHeader(LineSource& in, std::string& product) {
  if (in.uninstallerLine() != kRecordMagic) return RecordRead::kBadMagic;
  product = in.uninstallerLine();
  return isPlainProductName(product) ? RecordRead::kOk : RecordRead::kBadProductName;
}

}  // namespace

namespace {
uint8_t comparisonByte(char ch) {
  const uint8_t c = uint8_t(ch);
  return (c >= 'a' && c <= 'z') || c >= 0xE0 ? uint8_t(c - 0x20) : c;
}

// Orders two paths as their comparison forms would be ordered, without
// making the forms.
int compareForms(const std::string& a, const std::string& b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    const int d = comparisonByte(a[i]) - comparisonByte(b[i]);
    if (d != 0) return d;
  }
  return int(a.size() > common) - int(b.size() > common);
}
}  // namespace

std::string recordComparisonForm(const std::string& path) {
  std::string form(path);
  for (char& ch : form) ch = char(comparisonByte(ch));
  return form;
}

bool sameRecordPath(const std::string& a, const std::string& b) {
  return a.size() == b.size() && compareForms(a, b) == 0;
}

void removeDuplicatePaths(std::vector<std::string>& list) {
  // Positions ordered by comparison form, equal forms by position: the
  // first of each run of equal forms is the one that stays. The sort is a
  // Shell sort (gaps ..., 40, 13, 4, 1): a few instructions where a hash
  // table or the library's sort brings a kilobyte or two of code into each
  // program, and still quick for the many thousand paths of a large product.
  const size_t count = list.size();
  std::vector<size_t> order(count);
  for (size_t i = 0; i < count; ++i) order[i] = i;
  auto before = [&list](size_t a, size_t b) {
    const int c = compareForms(list[a], list[b]);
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
    if (compareForms(list[order[k]], list[order[k - 1]]) == 0) later[order[k]] = true;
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
                                 std::vector<std::string> dirs) {
  for (std::string& dir : dirs) {
    if (!dir.empty() && dir.back() == '\\') dir.pop_back();
  }
  removeDuplicatePaths(files);
  removeDuplicatePaths(dirs);

  std::string out;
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
  return out;
}

bool carryOverRecord(const uint8_t* data, size_t size, std::vector<std::string>& files,
                     std::vector<std::string>& dirs) {
  LineSource in{data, data + size};
  if (in.setupLine() != kRecordMagic) return false;
  in.setupLine();  // the earlier product name, not needed
  readSetupSection(in, files);
  readSetupSection(in, dirs);
  return true;
}

RecordRead readRecordHeader(const uint8_t* data, size_t size, std::string& product) {
  LineSource in{data, data + size};
  return readHeader(in, product);
}

RecordRead readUninstallRecord(const uint8_t* data, size_t size, UninstallRecord& out) {
  LineSource in{data, data + size};
  out = UninstallRecord();
  const RecordRead header = readHeader(in, out.product);
  if (header != RecordRead::kOk) return header;
  readUninstallerSection(in, out.files);
  readUninstallerSection(in, out.dirs);
  return RecordRead::kOk;
}

}  // namespace onesetup
