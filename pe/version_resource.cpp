// Only the few PE structures the rewrite needs are read, each with a bounds
// check, since a launcher image given on the command line is outside input.
#include "pe/version_resource.h"

#include <cstring>

#include "format/code_page.h"
#include "format/bytes.h"
#include "format/pe_headers.h"
#include "pe/pe_view.h"

namespace onesetup {

namespace {

// The predefined resource type ID of version information.
constexpr uint32_t kRtVersion = 16;
// This language ID is written both into the Translation value and into the resource's language
// entry, so the two agree.
constexpr uint16_t kGerman = 0x0407;
constexpr uint16_t kCodePage1252 = 1252;

// Offset of the data entry of the first RT_VERSION resource, or 0.
uint64_t findVersionDataEntry(const std::vector<uint8_t>& image, const PeView& view, uint64_t* languageEntry) {
  return findResourceDataEntry(image, view, kRtVersion, languageEntry);
}

// Maps one UTF-16 unit to its code page 1252 byte, or '?' when that code page has none; only the
// keys read back by readVersionStrings go through it.
uint8_t fromUnit(uint16_t u) {
  uint8_t c;
  return cp1252FromUnit(u, c) ? c : '?';
}

// One node of the version tree: wLength, wValueLength, wType, key, padding,
// value, padding, children. Lengths are patched once the node is complete.
class Node {
 public:
  // Writes wLength and wValueLength as 0 and fixes them later. The key is widened byte by byte, so
  // keys must be ASCII. Nodes nest by order of construction, and close must run for children
  // before their parent, because a parent's length covers every byte appended since its start.
  Node(std::vector<uint8_t>& out, const char* key, uint16_t type) : out_(out), start_(out.size()) {
    put16(0);
    put16(0);
    put16(type);
    for (const char* k = key; *k; ++k) put16(uint8_t(*k));
    put16(0);
    align();
  }
  // For a binary value wValueLength counts bytes.
  void binaryValue(const uint8_t* data, uint16_t size) {
    patch16(start_ + 2, size);
    out_.insert(out_.end(), data, data + size);
    align();
  }
  void textValue(const std::string& text) {
    const std::u16string units = utf8ToUtf16(text);
    // The limit is 0xFFFF and not 0x10000, so that size plus the NUL still fits in 16 bits.
    if (units.size() >= 0xFFFF) throw ImageError("version information too large");
    for (const char16_t u : units) put16(u);
    put16(0);
    patch16(start_ + 2, uint16_t(units.size() + 1));  // in characters, the NUL included
    align();
  }
  void close() {
    const size_t length = out_.size() - start_;
    // The length includes children and trailing padding. Anything over 16 bits cannot be stored,
    // so it is refused rather than truncated.
    if (length > 0xFFFF) throw ImageError("version information too large");
    patch16(start_, uint16_t(length));
  }

 private:
  void put16(uint16_t v) {
    out_.push_back(uint8_t(v));
    out_.push_back(uint8_t(v >> 8));
  }
  void patch16(size_t at, uint16_t v) {
    out_[at] = uint8_t(v);
    out_[at + 1] = uint8_t(v >> 8);
  }
  // Alignment is relative to the start of out_, which buildVersionInfo begins empty, so it matches
  // the 4-byte alignment inside the resource.
  void align() {
    while (out_.size() % 4) out_.push_back(0);
  }
  std::vector<uint8_t>& out_;
  size_t start_;
};

}  // namespace

size_t peImageEnd(const std::vector<uint8_t>& image) {
  const PeView view = parsePe(image);
  size_t end = 0;
  // The end is the furthest end of raw section data; sections without raw bytes add nothing.
  for (const PeSection& s : view.sections)
    if (s.rawSize) end = std::max<size_t>(end, size_t(s.rawOffset) + s.rawSize);
  needImage(end > 0, "launcher image has no sections");
  return end;
}

std::vector<uint8_t> buildVersionInfo(const VersionValues& v) {
  std::vector<uint8_t> out;
  Node root(out, "VS_VERSION_INFO", 0);
  // The fixed part is thirteen 32-bit fields.
  uint8_t fixed[52] = {};
  writeLe32(fixed + 0, 0xFEEF04BD);  // signature
  writeLe32(fixed + 4, 0x00010000);  // structure version
  writeLe32(fixed + 8, uint32_t(v.fileVersion[0]) << 16 | v.fileVersion[1]);
  writeLe32(fixed + 12, uint32_t(v.fileVersion[2]) << 16 | v.fileVersion[3]);
  // product version 0.0.0.0 at 16 and 20
  writeLe32(fixed + 24, 0x3F);        // flags mask
  writeLe32(fixed + 28, 0x20);        // VS_FF_SPECIALBUILD
  writeLe32(fixed + 32, 0x00040004);  // VOS_NT_WINDOWS32
  writeLe32(fixed + 36, 1);           // VFT_APP
  root.binaryValue(fixed, sizeof fixed);

  const std::string fileVersionText = std::to_string(v.fileVersion[0]) + "." + std::to_string(v.fileVersion[1]) + "." +
                                      std::to_string(v.fileVersion[2]) + "." + std::to_string(v.fileVersion[3]);
  Node fileInfo(out, "StringFileInfo", 1);
  // The table key is the language in hex followed by code page 1252 in hex (0x04E4), matching the
  // Translation value.
  Node table(out, "040704E4", 1);
  // ProductName, ProductVersion, CompanyName and FileDescription are empty
  // unless the project gives them.
  const std::pair<const char*, const std::string*> strings[] = {
      {"Comments", &v.comments},
      {"CompanyName", &v.companyName},
      {"FileDescription", &v.fileDescription},
      {"FileVersion", &fileVersionText},
      {"InternalName", &v.internalName},
      {"LegalCopyright", &v.legalCopyright},
      {"OriginalFilename", &v.originalFilename},
      {"ProductName", &v.productName},
      {"ProductVersion", &v.productVersion},
      {"SpecialBuild", &v.specialBuild},
  };
  // Each string node is closed before the next one is built, so its length covers only its own
  // text.
  for (const auto& s : strings) {
    Node node(out, s.first, 1);
    node.textValue(*s.second);
    node.close();
  }
  // Closing the table before fileInfo keeps the inner-first order that close needs.
  table.close();
  fileInfo.close();

  Node varInfo(out, "VarFileInfo", 1);
  Node translation(out, "Translation", 0);
  // The Translation value is the language and then the code page, each as 16 bits little-endian.
  const uint8_t language[4] = {uint8_t(kGerman), uint8_t(kGerman >> 8), uint8_t(kCodePage1252),
                               uint8_t(kCodePage1252 >> 8)};
  translation.binaryValue(language, 4);
  translation.close();
  varInfo.close();
  root.close();
  return out;
}

bool hasVersionResource(const std::vector<uint8_t>& image) {
  const PeView view = parsePe(image);
  return findVersionDataEntry(image, view, nullptr) != 0;
}

void rewriteVersionResource(std::vector<uint8_t>& image, const VersionValues& values) {
  // peImageEnd parses the image first, so a non-PE file throws there. Any bytes after the last
  // section's raw data refuse the rewrite.
  needImage(peImageEnd(image) == image.size(),
            "launcher image has data after its last section (a signature or an appended package?)");
  const PeView view = parsePe(image);
  uint64_t languageEntry = 0;
  const uint64_t dataEntry = findVersionDataEntry(image, view, &languageEntry);
  needImage(dataEntry != 0, "launcher image has no version resource");
  const uint32_t rva = resource32(image, dataEntry);
  const uint32_t oldSize = resource32(image, dataEntry + 4);
  // Passing oldSize makes the whole old resource lie in one section's raw bytes, so the copy and
  // the zero fill below stay inside it.
  const size_t at = size_t(rvaToOffset(image, view, rva, oldSize));
  const std::vector<uint8_t> info = buildVersionInfo(values);
  // The new data must fit in the old space, so the resource never grows and nothing else in the
  // image moves.
  if (info.size() > oldSize)
    throw ImageError("version information needs " + std::to_string(info.size()) + " bytes, the launcher has room for " +
                     std::to_string(oldSize) + " (build it with longer placeholder texts)");
  std::memcpy(&image[at], info.data(), info.size());
  // Zeroing the remainder leaves no bytes of the old text behind the new tree.
  std::memset(&image[at + info.size()], 0, oldSize - info.size());
  // Only the size in the data entry changes; the RVA still points at the same place.
  writeLe32(&image[size_t(dataEntry + 4)], uint32_t(info.size()));
  // Overwrites the ID field of the first language entry of the first name, giving the resource the
  // same language as its Translation.
  writeLe32(&image[size_t(languageEntry)], kGerman);
}

std::vector<std::pair<std::string, std::string>> readVersionStrings(const std::vector<uint8_t>& image) {
  std::vector<std::pair<std::string, std::string>> out;
  const PeView view = parsePe(image);
  const uint64_t dataEntry = findVersionDataEntry(image, view, nullptr);
  if (dataEntry == 0) return out;
  const uint32_t size = resource32(image, dataEntry + 4);
  // rvaToOffset has checked all `size` bytes, and the walker never reads past `size`.
  const uint8_t* p = image.data() + rvaToOffset(image, view, resource32(image, dataEntry), size);
  // Walk the tree generically: nodes of type 1 with a text value under the
  // string table are the pairs wanted.
  struct Walker {
    const uint8_t* base;
    size_t size;
    std::vector<std::pair<std::string, std::string>>& out;
    void walk(size_t pos, size_t end, int depth) {
      // Depth 0 is the root, 1 StringFileInfo or VarFileInfo, 2 the string table, and 3 the
      // strings.
      if (depth > 3) return;  // the texts sit at depth 3; nothing below matters
      while (pos + 6 <= end) {
        const uint16_t length = readLe16(base + pos);
        const uint16_t valueLength = readLe16(base + pos + 2);
        const uint16_t type = readLe16(base + pos + 4);
        // A length under 6 would never advance pos, and one past `end` would overrun the parent,
        // so either ends this level.
        if (length < 6 || pos + length > end) return;
        size_t k = pos + 6;
        std::string key;
        // The key ends at its NUL or at the node's end, whichever comes first.
        while (k + 2 <= pos + length && readLe16(base + k)) {
          key += char(fromUnit(readLe16(base + k)));
          k += 2;
        }
        // Skips the NUL and rounds up to 4 bytes from the resource start; a key ending at 0x2A
        // resumes at 0x2C.
        k = (k + 2 + 3) & ~size_t(3);
        size_t valueEnd = k;
        if (depth == 3 && type == 1) {
          std::u16string value;
          // valueLength counts characters here; reading also stops at a NUL or the node's end.
          for (size_t c = 0; c < valueLength && k + 2 * c + 2 <= pos + length; ++c) {
            const uint16_t u = readLe16(base + k + 2 * c);
            if (!u) break;
            value += char16_t(u);
          }
          out.emplace_back(key, utf16ToUtf8(value));
        } else {
          // Type 1 counts characters and type 0 counts bytes, so the value spans 2 * valueLength
          // or valueLength bytes before the aligned children.
          valueEnd = k + (type == 1 ? 2 * size_t(valueLength) : valueLength);
          valueEnd = (valueEnd + 3) & ~size_t(3);
          walk(valueEnd, pos + length, depth + 1);
        }
        // The next sibling starts at the next 4-byte boundary after this node.
        pos = (pos + length + 3) & ~size_t(3);
      }
    }
  } walker{p, size, out};
  walker.walk(0, size, 0);
  return out;
}

}  // namespace onesetup
