// Install descriptor reader and writer.
//
// The reader walks the bytes with a cursor and a limit through two
// primitives, next word and next line, whose behaviour at the limit is part
// of the format: a missing word reads as 0 without moving the cursor, and a
// line may end at the limit without any line-end byte.
#include "format/descriptor.h"

#include <utility>

#include "format/bytes.h"
#include "format/code_page.h"

namespace onesetup {

namespace {

struct Cursor {
  const uint8_t* pos;
  const uint8_t* limit;

  bool atLimit() const { return pos >= limit; }

  uint32_t nextWord() {
    if (limit - pos < 4) return 0;
    uint32_t v = readLe32(pos);
    pos += 4;
    return v;
  }

  // CR and LF each take one partner of the other kind along (CR LF and LF CR
  // are one line end); a NUL ends a line on its own.
  std::string nextLine() {
    const uint8_t* start = pos;
    while (pos < limit && *pos != '\r' && *pos != '\n' && *pos != 0) ++pos;
    std::string line(reinterpret_cast<const char*>(start), size_t(pos - start));
    if (pos < limit) {
      const uint8_t end = *pos++;
      if (end == '\r' && pos < limit && *pos == '\n') ++pos;
      else if (end == '\n' && pos < limit && *pos == '\r') ++pos;
    }
    return line;
  }
};

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Names the platform opens as a device in any folder and with any
// extension ("nul.txt", "CON .log"): the part before the first dot, blanks
// at its end dropped, compared without regard to case. The superscript
// digits are code page 1252's 0xB9, 0xB2 and 0xB3, or UTF-8's C2 B9, C2 B2
// and C2 B3; both are refused whatever the package's form, since taking the
// other form's bytes for a device name only refuses a name nobody needs.
bool isDeviceName(const std::string& path, size_t begin, size_t end) {
  size_t stop = begin;
  while (stop < end && path[stop] != '.') ++stop;
  while (stop > begin && path[stop - 1] == ' ') --stop;
  std::string base;
  for (size_t i = begin; i < stop; ++i) {
    const char c = path[i];
    base += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
  }
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$")
    return true;
  if (base.size() < 4 || base.size() > 5 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0))
    return false;
  const unsigned char digit = static_cast<unsigned char>(base.back());
  const bool superscript = digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
  if (base.size() == 5) return static_cast<unsigned char>(base[3]) == 0xC2 && superscript;
  return (digit >= '0' && digit <= '9') || superscript;
}

// A component the platform cannot create under its own name: a control
// character or one of <>"|?* anywhere, or a dot or blank at the end. The
// platform drops trailing dots and blanks, so "a." would become "a", and a
// component made of nothing else ("..", ". .", "...") can stand for the
// parent directory.
bool isCreatableName(const std::string& path, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) {
    if (isReservedNameChar(static_cast<unsigned char>(path[i]))) return false;
  }
  return path[end - 1] != '.' && path[end - 1] != ' ';
}

}  // namespace

bool isReservedNameChar(unsigned char c) {
  return c < 0x20 || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*';
}

bool isSafeEntryPath(const std::string& path) {
  // One leading "\" and at least one component: "\\server\share" and
  // "\\?\C:\..." start with two, "C:\x" and "x" with none.
  if (path.size() < 2 || path[0] != '\\' || isSeparator(path[1])) return false;
  if (path.find(':') != std::string::npos) return false;  // drives, streams
  size_t begin = 1;
  while (begin < path.size()) {
    size_t end = begin;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    if (end == begin) return false;  // "\\" in the middle
    if (!isCreatableName(path, begin, end) || isDeviceName(path, begin, end)) return false;
    begin = end + 1;  // a single separator at the very end is a directory's
  }
  return true;
}

bool isSafeName(const std::string& name) {
  for (const char c : name)
    if (isSeparator(c)) return false;
  return isSafeEntryPath("\\" + name);
}

bool isPlainProductName(const std::string& name) {
  if (name.empty() || name.size() > kMaxProductName) return false;
  // "." and ".." end with a dot too; the platform drops trailing dots and
  // blanks from a name, so "Tool." and "Tool " would be another "Tool".
  if (name.front() == ' ' || name.back() == ' ' || name.back() == '.') return false;
  for (const char ch : name) {
    const uint8_t c = uint8_t(ch);
    if (isReservedNameChar(c) || c == 0x7F || c == '\\' || c == '/' || c == ':') return false;
  }
  return true;
}

namespace {

// Gives each solid entry its block and its place in it, in order: the
// blocks must be filled exactly, each by whole files.
bool placeSolidEntries(Descriptor& d) {
  size_t block = 0;
  uint32_t used = 0;
  for (Entry& e : d.entries) {
    if (!e.solid) continue;
    if (block == d.blocks.size() || e.size == 0 || (e.flags & (kFlagAsIs | kFlagDirectory | kFlagRemove)) ||
        e.size > d.blocks[block].unpackedSize - used)
      return false;
    e.block = uint32_t(block);
    e.blockOffset = used;
    used += e.size;
    if (used == d.blocks[block].unpackedSize) {
      ++block;
      used = 0;
    }
  }
  return block == d.blocks.size();
}

// Reads the texts header's lines (the cursor stands behind kTextsMark).
DescriptorError parseTexts(Cursor& in, std::vector<EntryText>& texts) {
  const uint32_t count = in.nextWord();
  // Each line takes at least 2 bytes ("=" and its end), which bounds the count.
  if (count == 0 || count > size_t(in.limit - in.pos) / 2) return DescriptorError::kBadText;
  for (uint32_t i = 0; i < count; ++i) {
    const std::string line = in.nextLine();
    const size_t equals = line.find('=');
    if (line.size() >= kMaxLine || equals == std::string::npos) return DescriptorError::kBadText;
    EntryText text{line.substr(0, equals), line.substr(equals + 1)};
    bool known = false;
    for (const char* name : kEntryTextNames) known = known || text.name == name;
    if (!known) return DescriptorError::kNewerFormat;
    for (const EntryText& earlier : texts)
      if (earlier.name == text.name) return DescriptorError::kBadText;
    for (const char c : text.value)
      if (uint8_t(c) < 0x20 || c == 0x7F) return DescriptorError::kBadText;
    texts.push_back(std::move(text));
  }
  return DescriptorError::kNone;
}

}  // namespace

DescriptorError parseDescriptor(const uint8_t* data, size_t size, Descriptor& out) {
  Cursor in{data, data + size};
  out.info.clear();
  out.product.clear();
  out.entries.clear();
  out.shortcutWanted = false;
  out.group.clear();
  out.utf8 = false;
  out.blocks.clear();
  out.scope = PackageScope::kMachine;
  out.texts.clear();

  if (size >= 4 && readLe32(data) == kScopeMark) {
    in.nextWord();
    const uint32_t scope = in.nextWord();
    if (scope != uint32_t(PackageScope::kUser) && scope != uint32_t(PackageScope::kEither))
      return DescriptorError::kNewerFormat;
    out.scope = PackageScope(scope);
  }
  if (in.limit - in.pos >= 4 && readLe32(in.pos) == kTextsMark) {
    in.nextWord();
    const DescriptorError texts = parseTexts(in, out.texts);
    if (texts != DescriptorError::kNone) return texts;
  }
  const bool solid = in.limit - in.pos >= 4 && readLe32(in.pos) == kSolidMark;
  if (solid) {
    in.nextWord();
    if (in.nextWord() != kSolidVersion) return DescriptorError::kNewerFormat;
    const uint32_t count = in.nextWord();
    if (count == 0 || count > size_t(in.limit - in.pos) / 16) return DescriptorError::kBadBlockTable;
    out.blocks.resize(count);
    for (SolidBlock& b : out.blocks) {
      b.dataOffset = in.nextWord();
      b.dataEnd = in.nextWord();
      b.unpackedSize = in.nextWord();
      b.crc = in.nextWord();
      if (b.unpackedSize == 0 || b.dataEnd < b.dataOffset) return DescriptorError::kBadBlockTable;
    }
  }

  const uint32_t infoLength = in.nextWord();
  if (infoLength >= kMaxLine || infoLength > size_t(in.limit - in.pos)) {
    return DescriptorError::kInfoTooLong;
  }
  out.info.assign(reinterpret_cast<const char*>(in.pos), infoLength);
  in.pos += infoLength;
  if (out.info.compare(0, kDescriptorUtf8MarkSize, kDescriptorUtf8Mark, kDescriptorUtf8MarkSize) == 0) {
    out.info.erase(0, kDescriptorUtf8MarkSize);
    out.utf8 = true;
    if (!isValidUtf8(out.info)) return DescriptorError::kBadUtf8;
  }

  out.product = in.nextLine();
  if (out.product.size() >= kMaxLine) return DescriptorError::kLineTooLong;
  if (out.utf8 && !isValidUtf8(out.product)) return DescriptorError::kBadUtf8;
  for (const EntryText& text : out.texts)
    if (out.utf8 && !isValidUtf8(text.value)) return DescriptorError::kBadUtf8;
  if (!isPlainProductName(out.product)) return DescriptorError::kBadProductName;

  // Every pass takes at least one byte (a line end or a line byte), so the
  // loop ends even on a descriptor cut short.
  while (!in.atLimit()) {
    Entry entry;
    entry.path = in.nextLine();
    if (entry.path.size() >= kMaxLine) return DescriptorError::kLineTooLong;
    entry.flags = in.nextWord();
    entry.date = in.nextWord();
    entry.size = in.nextWord();
    entry.dataOffset = in.nextWord();
    entry.dataEnd = in.nextWord();
    entry.attributes = in.nextWord();
    if (out.utf8 && !isValidUtf8(entry.path)) return DescriptorError::kBadUtf8;
    if (solid && (entry.flags & kFlagSolid)) {
      entry.solid = true;
      entry.contentCrc = in.nextWord();
    }
    if (entry.flags & kFlagShortcutNames) {
      entry.shortcutName = in.nextLine();
      entry.desktopName = in.nextLine();
      for (const std::string* name : {&entry.shortcutName, &entry.desktopName}) {
        if (name->size() >= kMaxLine) return DescriptorError::kLineTooLong;
        if (out.utf8 && !isValidUtf8(*name)) return DescriptorError::kBadUtf8;
        if (!name->empty() && !isSafeName(*name)) return DescriptorError::kUnsafePath;
      }
    }
    if (entry.flags & kFlagRun) {
      entry.runText = in.nextLine();
      if (entry.runText.size() >= kMaxLine) return DescriptorError::kLineTooLong;
      if (out.utf8 && !isValidUtf8(entry.runText)) return DescriptorError::kBadUtf8;
    }
    if (!isSafeEntryPath(entry.path)) return DescriptorError::kUnsafePath;
    if (entry.flags & kFlagGroupName) {
      if (entry.path.empty() || !isSafeName(entry.path.substr(1))) return DescriptorError::kUnsafePath;
      out.group = entry.path.substr(1);
      continue;
    }
    // The end is inclusive, so an empty record (the builder's empty as-is
    // file) ends one byte before it starts; anything shorter is nonsense
    // that would turn into a huge length at install time.
    if (uint64_t(entry.dataEnd) + 1 < entry.dataOffset) return DescriptorError::kBadDataRange;
    if (entry.flags & (kFlagShortcut | kFlagDesktopShortcut)) out.shortcutWanted = true;
    out.entries.push_back(std::move(entry));
  }
  if (solid && !placeSolidEntries(out)) return DescriptorError::kBadBlockTable;
  return DescriptorError::kNone;
}

std::vector<uint8_t> serializeDescriptor(const Descriptor& descriptor) {
  std::vector<uint8_t> out;
  auto word = [&out](uint32_t v) {
    uint8_t b[4];
    writeLe32(b, v);
    out.insert(out.end(), b, b + 4);
  };
  auto line = [&out](const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back('\r');
    out.push_back('\n');
  };
  if (descriptor.scope != PackageScope::kMachine) {
    word(kScopeMark);
    word(uint32_t(descriptor.scope));
  }
  if (!descriptor.texts.empty()) {
    word(kTextsMark);
    word(uint32_t(descriptor.texts.size()));
    for (const EntryText& text : descriptor.texts) line(text.name + "=" + text.value);
  }
  if (!descriptor.blocks.empty()) {
    word(kSolidMark);
    word(kSolidVersion);
    word(uint32_t(descriptor.blocks.size()));
    for (const SolidBlock& b : descriptor.blocks) {
      word(b.dataOffset);
      word(b.dataEnd);
      word(b.unpackedSize);
      word(b.crc);
    }
  }
  const size_t mark = descriptor.utf8 ? kDescriptorUtf8MarkSize : 0;
  word(uint32_t(mark + descriptor.info.size()));
  out.insert(out.end(), kDescriptorUtf8Mark, kDescriptorUtf8Mark + mark);
  out.insert(out.end(), descriptor.info.begin(), descriptor.info.end());
  line(descriptor.product);
  for (const Entry& e : descriptor.entries) {
    line(e.path);
    word(e.flags);
    word(e.date);
    word(e.size);
    word(e.dataOffset);
    word(e.dataEnd);
    word(e.attributes);
    if (!descriptor.blocks.empty() && (e.flags & kFlagSolid)) word(e.contentCrc);
    if (e.flags & kFlagShortcutNames) {
      line(e.shortcutName);
      line(e.desktopName);
    }
    if (e.flags & kFlagRun) line(e.runText);
  }
  if (!descriptor.group.empty()) {
    line("\\" + descriptor.group);
    word(kFlagGroupName);
    for (int i = 0; i < 5; ++i) word(0);
  }
  return out;
}

}  // namespace onesetup
