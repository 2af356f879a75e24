// The resource section is read into a list of resources and written anew,
// rather than patched, because the new icons rarely fit the old ones' room:
// a 256-pixel PNG image alone is larger than the launcher's three built-in
// images together.
#include "pe/icon_resource.h"

#include <algorithm>
#include <cstring>

#include "format/bytes.h"
#include "format/pe_headers.h"
#include "pe/pe_view.h"

namespace onesetup {

namespace {

// Resource type 3 is an icon image and 14 an icon group, as the system numbers them; the group
// lists its images by the numeric names of their type-3 resources.
constexpr uint32_t kRtIcon = 3;
constexpr uint32_t kRtGroupIcon = 14;
// Index of the base relocation table among the optional header's data directories.
constexpr uint32_t kBaseRelocationDirectory = 5;
// In a directory entry's name field this bit marks a string name, and in its offset field a
// subdirectory rather than a data entry; the rest is an offset from the directory's start.
constexpr uint32_t kSubdirectory = 0x80000000u;
// Caps the flat list at 64K entries, so directories that share children cannot multiply into an
// unbounded list.
constexpr size_t kMaxResources = 65536;

// A resource's type or name: a number, or a UTF-16 string.
struct ResourceKey {
  // Only one of id and name is meaningful; the other stays at its default, so the memberwise ==
  // still tells keys apart.
  bool named = false;
  uint32_t id = 0;
  std::u16string name;
  bool operator==(const ResourceKey& o) const { return named == o.named && id == o.id && name == o.name; }
};

// One leaf of the three-level tree, keyed by type, name and raw language field.
struct Resource {
  ResourceKey type, name;
  uint32_t language = 0;
  uint32_t codePage = 0;
  std::vector<uint8_t> data;
};

// Reads the three levels of the resource directory (type, name, language)
// into a flat list, in the directory's order.
std::vector<Resource> readResources(const std::vector<uint8_t>& image, const PeView& view) {
  std::vector<Resource> out;
  if (view.resourceRva == 0) return out;
  // The 16-byte root header must fit before anything is read.
  needImage(view.resourceSize >= 16, "launcher image has a bad resource directory");
  const uint64_t base = rvaToOffset(image, view, view.resourceRva, 16);
  // Every read below is checked against this end of the directory, not only the end of the file.
  const uint64_t limit = base + view.resourceSize;
  needImage(limit <= image.size(), "launcher image has a cut-short resource directory");
  // A name field with the high bit clear is the number itself. With it set, e.g. 0x80000020, a
  // 2-byte length sits at base + 0x20 and that many UTF-16 code units follow it.
  auto key = [&](uint32_t field) {
    ResourceKey k;
    if (!(field & kSubdirectory)) {
      k.id = field;
      return k;
    }
    k.named = true;
    const uint64_t at = base + (field & ~kSubdirectory);
    needImage(at + 2 <= limit, "launcher image has a bad resource name");
    const uint16_t length = resource16(image, at);
    needImage(at + 2 + 2 * uint64_t(length) <= limit, "launcher image has a bad resource name");
    for (uint16_t i = 0; i < length; ++i) k.name += char16_t(resource16(image, at + 2 + 2 * uint64_t(i)));
    return k;
  };
  // Calls visit(name field, offset field) for each entry of the directory
  // at `dir`, which must be a subdirectory offset.
  auto entries = [&](uint32_t dirField, auto&& visit) {
    // The counts at offsets 12 and 14 are the named and numbered entries. The 8-byte entries
    // follow the header, e.g. 1 named + 2 numbered span dir + 16 to dir + 40.
    needImage(dirField & kSubdirectory, "launcher image has a bad resource directory");
    const uint64_t dir = base + (dirField & ~kSubdirectory);
    needImage(dir + 16 <= limit, "launcher image has a bad resource directory");
    const uint32_t count = uint32_t(resource16(image, dir + 12)) + resource16(image, dir + 14);
    needImage(dir + 16 + uint64_t(count) * 8 <= limit, "launcher image has a bad resource directory");
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t e = dir + 16 + uint64_t(i) * 8;
      visit(resource32(image, e), resource32(image, e + 4));
    }
  };
  // The root is offset 0, passed with the subdirectory bit so it meets the same check as every
  // other directory. Depth is fixed at three, so shared directories cannot make the walk recurse
  // without end.
  entries(kSubdirectory, [&](uint32_t typeField, uint32_t typeDir) {
    entries(typeDir, [&](uint32_t nameField, uint32_t nameDir) {
      entries(nameDir, [&](uint32_t languageField, uint32_t dataField) {
        needImage(!(dataField & kSubdirectory), "launcher image has a resource directory deeper than three levels");
        // Entries may share directories, so a small directory could name
        // the same data over and over.
        needImage(out.size() < kMaxResources, "launcher image has too many resources");
        // A data entry is 16 bytes: the datum's RVA, its size, its code page.
        const uint64_t entry = base + dataField;
        needImage(entry + 16 <= limit, "launcher image has a bad resource data entry");
        const uint32_t rva = resource32(image, entry);
        const uint32_t size = resource32(image, entry + 4);
        const uint64_t at = rvaToOffset(image, view, rva, size);
        Resource r;
        r.type = key(typeField);
        r.name = key(nameField);
        r.language = languageField;
        r.codePage = resource32(image, entry + 8);
        r.data.assign(image.begin() + std::ptrdiff_t(at), image.begin() + std::ptrdiff_t(at + size));
        out.push_back(std::move(r));
      });
    });
  });
  return out;
}

void put16(std::vector<uint8_t>& out, size_t at, uint32_t v) { writeLe16(&out[at], uint16_t(v)); }
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) { writeLe32(&out[at], v); }

// Rounds up to a multiple of a, e.g. alignUp(13, 8) = 16 and alignUp(16, 8) = 16.
size_t alignUp(size_t v, size_t a) { return (v + a - 1) / a * a; }

// Directory entries are sorted as the system looks them up: named entries
// first, then numbered ones in ascending order.
bool keyBefore(const ResourceKey& a, const ResourceKey& b) {
  // Named keys compare by UTF-16 code unit order through u16string's <.
  if (a.named != b.named) return a.named;
  return a.named ? a.name < b.name : a.id < b.id;
}

// Writes `resources` as a resource section that will sit at `rva`: the
// directories, then the names, then the data entries, then the data, each
// datum on an 8-byte boundary.
std::vector<uint8_t> writeResources(std::vector<Resource> resources, uint32_t rva) {
  // Stable, so resources with equal type, name and language keep the order they were read in.
  std::stable_sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
    if (!(a.type == b.type)) return keyBefore(a.type, b.type);
    if (!(a.name == b.name)) return keyBefore(a.name, b.name);
    return a.language < b.language;
  });
  // The tree: one directory per type, and one per (type, name).
  std::vector<size_t> typeStarts, nameStarts;  // index into resources where a type / a name begins
  for (size_t i = 0; i < resources.size(); ++i) {
    const bool newType = i == 0 || !(resources[i].type == resources[i - 1].type);
    if (newType) typeStarts.push_back(i);
    // A type change always starts a new name group, even when the name equals the previous
    // resource's.
    if (newType || !(resources[i].name == resources[i - 1].name)) nameStarts.push_back(i);
  }
  // A 16-byte header for the root, each type and each (type, name), plus an 8-byte entry per type,
  // per name and per resource. For example 2 types, 3 names and 5 resources take 16 * 6 + 8 * 10 =
  // 176 bytes.
  const size_t directories =
      16 * (1 + typeStarts.size() + nameStarts.size()) + 8 * (typeStarts.size() + nameStarts.size() + resources.size());
  size_t strings = 0;
  // A string is written once per directory entry that uses it, so a name repeated under two types
  // is stored twice.
  auto nameBytes = [](const ResourceKey& k) { return k.named ? 2 + 2 * k.name.size() : 0; };
  for (size_t t : typeStarts) strings += nameBytes(resources[t].type);
  for (size_t n : nameStarts) strings += nameBytes(resources[n].name);
  const size_t dataEntries = alignUp(directories + strings, 8);
  size_t total = dataEntries + 16 * resources.size();
  std::vector<size_t> dataAt;
  for (const Resource& r : resources) {
    total = alignUp(total, 8);
    dataAt.push_back(total);
    total += r.data.size();
  }
  // Keeps every offset below the subdirectory bit, which the entries use as a flag.
  if (total > 0x7FFFFFFF) throw ImageError("resources too large");
  std::vector<uint8_t> out(total, 0);

  size_t dirAt = 0, stringAt = directories;
  // A numbered key is its id. A named key writes its string at stringAt and returns that offset
  // with the high bit set.
  auto keyField = [&](const ResourceKey& k) -> uint32_t {
    if (!k.named) return k.id;
    const size_t at = stringAt;
    put16(out, at, uint32_t(k.name.size()));
    for (size_t i = 0; i < k.name.size(); ++i) put16(out, at + 2 + 2 * i, k.name[i]);
    stringAt += 2 + 2 * k.name.size();
    return uint32_t(at) | kSubdirectory;
  };
  // Lays out one directory of `count` children whose keys `keyOf(i)` gives;
  // returns the offset of its first entry.
  auto directory = [&](size_t count, auto&& keyOf) {
    const size_t at = dirAt;
    size_t named = 0;
    for (size_t i = 0; i < count; ++i) named += keyOf(i).named ? 1 : 0;
    put16(out, at + 12, uint32_t(named));
    put16(out, at + 14, uint32_t(count - named));
    dirAt += 16 + 8 * count;
    for (size_t i = 0; i < count; ++i) put32(out, at + 16 + 8 * i, keyField(keyOf(i)));
    return at + 16;
  };
  auto endOf = [](const std::vector<size_t>& starts, size_t k, size_t end) {
    // Group k ends where group k + 1 starts, or at `end` for the last group.
    return k + 1 < starts.size() ? starts[k + 1] : end;
  };
  // The root directory is laid first, at offset 0. Below it the directories go depth first: a
  // type's name directory, then each of its names' language directories.
  const size_t rootEntries =
      directory(typeStarts.size(), [&](size_t i) -> const ResourceKey& { return resources[typeStarts[i]].type; });
  size_t nameIndex = 0;
  for (size_t t = 0; t < typeStarts.size(); ++t) {
    const size_t typeEnd = endOf(typeStarts, t, resources.size());
    size_t names = 0;
    while (nameIndex + names < nameStarts.size() && nameStarts[nameIndex + names] < typeEnd) ++names;
    put32(out, rootEntries + 8 * t + 4, uint32_t(dirAt) | kSubdirectory);
    const size_t firstName = nameIndex;
    const size_t typeEntries =
        directory(names, [&](size_t i) -> const ResourceKey& { return resources[nameStarts[firstName + i]].name; });
    for (size_t n = 0; n < names; ++n, ++nameIndex) {
      const size_t first = nameStarts[nameIndex];
      const size_t count = endOf(nameStarts, nameIndex, resources.size()) - first;
      put32(out, typeEntries + 8 * n + 4, uint32_t(dirAt) | kSubdirectory);
      const size_t languageEntries = dirAt + 16;
      // Language keys are always numbers, so only the numbered count is set.
      put16(out, dirAt + 14, uint32_t(count));
      dirAt += 16 + 8 * count;
      for (size_t l = 0; l < count; ++l) {
        const size_t r = first + l;
        put32(out, languageEntries + 8 * l, resources[r].language);
        // Points at resource r's data entry, without the subdirectory bit, which marks it as a
        // leaf.
        put32(out, languageEntries + 8 * l + 4, uint32_t(dataEntries + 16 * r));
      }
    }
  }
  for (size_t r = 0; r < resources.size(); ++r) {
    const size_t entry = dataEntries + 16 * r;
    // Data entries hold RVAs, not section offsets, e.g. rva 0x5000 and dataAt 0x1A8 give 0x51A8.
    put32(out, entry, rva + uint32_t(dataAt[r]));
    put32(out, entry + 4, uint32_t(resources[r].data.size()));
    put32(out, entry + 8, resources[r].codePage);
    // An empty last datum has dataAt equal to out.size(), so out[dataAt[r]] would be past the end.
    if (!resources[r].data.empty()) std::memcpy(&out[dataAt[r]], resources[r].data.data(), resources[r].data.size());
  }
  return out;
}

// The fields that an .ico file's entry and an icon group's entry share:
// their first eight bytes.
IconImage entryFields(const uint8_t* e) {
  IconImage image;
  image.width = e[0];
  image.height = e[1];
  image.colors = e[2];
  image.planes = readLe16(e + 4);
  image.bitCount = readLe16(e + 6);
  return image;
}

std::string sectionName(const std::vector<uint8_t>& image, const PeView& view, size_t index) {
  const uint8_t* s = &image[size_t(view.sectionTable + 40 * index)];
  // The 8-byte name need not end in a zero, so strnlen stops at 8.
  return std::string(reinterpret_cast<const char*>(s), strnlen(reinterpret_cast<const char*>(s), 8));
}

}  // namespace

std::vector<IconImage> readIconFile(const std::vector<uint8_t>& file) {
  // The header holds a reserved 0, type 1 for icons, and an image count.
  if (file.size() < 6 || readLe16(&file[0]) != 0 || readLe16(&file[2]) != 1)
    throw ImageError("not an .ico file (no icon header)");
  const uint32_t count = readLe16(&file[4]);
  if (count == 0 || count > 255) throw ImageError("an .ico file needs 1 to 255 images, not " + std::to_string(count));
  // The 6-byte header plus 16 bytes per entry.
  if (file.size() < 6 + 16 * uint64_t(count)) throw ImageError("the .ico file's image list is cut short");
  std::vector<IconImage> images;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = &file[6 + 16 * size_t(i)];
    const uint64_t size = readLe32(e + 8);
    const uint64_t at = readLe32(e + 12);
    const std::string which = "image " + std::to_string(i + 1) + " of the .ico file";
    // At least 12 bytes, so the 4-byte header read and the 8-byte PNG compare stay inside. The
    // image must lie past the entry list, and comparing against file.size() - at avoids
    // overflowing at + size.
    if (size < 12 || at < 6 + 16 * uint64_t(count) || at > file.size() || size > file.size() - at)
      throw ImageError(which + " lies outside the file");
    const uint8_t* d = &file[size_t(at)];
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const uint32_t header = readLe32(d);
    // A bitmap is taken by its header size, the three sizes of the system's bitmap info headers,
    // and must be at least that long.
    if (std::memcmp(d, kPng, 8) != 0 && !((header == 40 || header == 108 || header == 124) && size >= header))
      throw ImageError(which + " is neither a PNG image nor a bitmap");
    IconImage image = entryFields(e);
    image.data.assign(d, d + size);
    images.push_back(std::move(image));
  }
  return images;
}

void replaceIcons(std::vector<uint8_t>& image, const std::vector<IconImage>& images) {
  needImage(peImageEnd(image) == image.size(),
            "launcher image has data after its last section (a signature or an appended package?)");
  const PeView view = parsePe(image);
  needImage(view.resourceRva != 0, "launcher image has no resources to put the icon in");
  size_t rsrc = view.sections.size();
  // The resource section is the one that starts at the resource directory's RVA.
  for (size_t i = 0; i < view.sections.size(); ++i)
    if (view.sections[i].virtualAddress == view.resourceRva) rsrc = i;
  needImage(rsrc < view.sections.size(), "launcher image's resources do not begin a section");
  const PeSection old = view.sections[rsrc];

  const PeHeaders headers = readPeHeaders(image.data(), image.size());
  const uint64_t optional = headers.optional;
  // The optional header's SectionAlignment and FileAlignment.
  const uint32_t sectionAlign = readLe32(&image[size_t(optional + 32)]);
  const uint32_t fileAlign = readLe32(&image[size_t(optional + 36)]);
  needImage(
      sectionAlign >= 512 && fileAlign >= 512 && !(sectionAlign & (sectionAlign - 1)) && !(fileAlign & (fileAlign - 1)),
      "launcher image has unusual section alignments");
  // Sections after the resources move; only relocation tables may, since
  // the code finds every other section at a fixed address.
  const uint32_t oldSpan = uint32_t(alignUp(std::max(old.virtualSize, old.rawSize), sectionAlign));
  for (size_t i = 0; i < view.sections.size(); ++i) {
    const PeSection& s = view.sections[i];
    if (s.virtualAddress <= old.virtualAddress) continue;
    needImage(sectionName(image, view, i) == ".reloc",
              "launcher image has a section after its resources that cannot move");
    // A later section must begin past both the old virtual room and the old raw bytes, so it can
    // shift by the deltas below.
    needImage(s.virtualAddress >= old.virtualAddress + oldSpan && s.rawOffset >= old.rawOffset + old.rawSize,
              "launcher image has a section that overlaps its resources");
  }

  std::vector<Resource> resources = readResources(image, view);
  // With no group in the image the new group is numbered 1 with language 0. Otherwise it keeps the
  // first group's name and language.
  ResourceKey groupName;
  groupName.id = 1;
  uint32_t language = 0;
  for (const Resource& r : resources)
    if (!r.type.named && r.type.id == kRtGroupIcon) {
      groupName = r.name;
      language = r.language;
      break;
    }
  // Every icon and group goes, not only those of the group found above.
  resources.erase(std::remove_if(resources.begin(), resources.end(),
                                 [](const Resource& r) {
                                   return !r.type.named && (r.type.id == kRtIcon || r.type.id == kRtGroupIcon);
                                 }),
                  resources.end());
  Resource group;
  group.type.id = kRtGroupIcon;
  group.name = groupName;
  group.language = language;
  // A 6-byte header (reserved, type 1, count), then 14 bytes per image. The last 2 bytes of each
  // name its icon resource, numbered 1 to n.
  group.data.assign(6 + 14 * images.size(), 0);
  writeLe16(&group.data[2], 1);
  writeLe16(&group.data[4], uint16_t(images.size()));
  for (size_t i = 0; i < images.size(); ++i) {
    Resource icon;
    icon.type.id = kRtIcon;
    icon.name.id = uint32_t(i + 1);
    icon.language = language;
    icon.data = images[i].data;
    uint8_t* g = &group.data[6 + 14 * i];
    g[0] = images[i].width;
    g[1] = images[i].height;
    g[2] = images[i].colors;
    writeLe16(g + 4, images[i].planes);
    writeLe16(g + 6, images[i].bitCount);
    writeLe32(g + 8, uint32_t(images[i].data.size()));
    writeLe16(g + 12, uint16_t(i + 1));
    resources.push_back(std::move(icon));
  }
  resources.push_back(std::move(group));
  // The section stays at the same RVA, so data entries are computed for it. Only its size changes.
  const std::vector<uint8_t> section = writeResources(std::move(resources), view.resourceRva);

  const uint32_t newRaw = uint32_t(alignUp(section.size(), fileAlign));
  const uint32_t newSpan = uint32_t(alignUp(section.size(), sectionAlign));
  // The deltas are negative when the new section is smaller.
  const int64_t rawDelta = int64_t(newRaw) - old.rawSize;
  const int64_t spanDelta = int64_t(newSpan) - oldSpan;
  // Rebuilds the file: the bytes before the section, the new section padded to newRaw, then
  // everything after the old raw bytes. For example a 0x2A10-byte section with file alignment
  // 0x200 takes 0x2C00 bytes.
  std::vector<uint8_t> out(image.begin(), image.begin() + old.rawOffset);
  out.insert(out.end(), section.begin(), section.end());
  out.resize(size_t(old.rawOffset) + newRaw, 0);
  out.insert(out.end(), image.begin() + std::ptrdiff_t(old.rawOffset + old.rawSize), image.end());

  for (size_t i = 0; i < view.sections.size(); ++i) {
    // Headers lie before old.rawOffset, so out holds them unchanged and they are patched in place.
    uint8_t* s = &out[size_t(view.sectionTable + 40 * i)];
    const PeSection& was = view.sections[i];
    if (i == rsrc) {
      // VirtualSize gets the exact size and SizeOfRawData the aligned one.
      writeLe32(s + 8, uint32_t(section.size()));
      writeLe32(s + 16, newRaw);
    } else if (was.virtualAddress > old.virtualAddress) {
      writeLe32(s + 12, uint32_t(int64_t(was.virtualAddress) + spanDelta));
      if (was.rawSize) writeLe32(s + 20, uint32_t(int64_t(was.rawOffset) + rawDelta));
    }
  }
  // The data directories: the resources' size, and the relocations where
  // they moved to. Any other directory in a moved section was refused above
  // by the section name, except one that points into .reloc, which only the
  // relocation directory does.
  uint32_t address = 0, length = 0;
  const uint64_t resourceEntry = peDataDirectoryOffset(headers, kResourceDirectory);
  // Only the size half changes. The address stays, since the section did not move.
  writeLe32(&out[size_t(resourceEntry + 4)], uint32_t(section.size()));
  if (peDataDirectory(headers, image.data(), image.size(), kBaseRelocationDirectory, address, length) &&
      address > old.virtualAddress) {
    const uint64_t entry = peDataDirectoryOffset(headers, kBaseRelocationDirectory);
    writeLe32(&out[size_t(entry)], uint32_t(int64_t(address) + spanDelta));
  }
  // SizeOfImage moves by the change in virtual room, and SizeOfInitializedData at optional + 8
  // moves by the change in raw size.
  writeLe32(&out[size_t(optional + 56)], uint32_t(int64_t(readLe32(&image[size_t(optional + 56)])) + spanDelta));
  writeLe32(&out[size_t(optional + 8)], uint32_t(int64_t(readLe32(&image[size_t(optional + 8)])) + rawDelta));
  // `image` is only replaced here, so a throw anywhere above leaves it as it was.
  image = std::move(out);
}

std::vector<IconImage> readIcons(const std::vector<uint8_t>& image) {
  const PeView view = parsePe(image);
  const std::vector<Resource> resources = readResources(image, view);
  std::vector<IconImage> out;
  auto group = std::find_if(resources.begin(), resources.end(),
                            [](const Resource& r) { return !r.type.named && r.type.id == kRtGroupIcon; });
  // Only the first icon group is read. With none, or a header shorter than 6 bytes, the list is
  // empty.
  if (group == resources.end() || group->data.size() < 6) return out;
  const size_t count = readLe16(&group->data[4]);
  // Stops at the stated count or at the end of the group's data, whichever comes first.
  for (size_t i = 0; i < count && 6 + 14 * (i + 1) <= group->data.size(); ++i) {
    const uint8_t* g = &group->data[6 + 14 * i];
    IconImage icon = entryFields(g);
    const uint16_t id = readLe16(g + 12);
    // An entry whose icon resource is missing is still returned, with empty data.
    for (const Resource& r : resources)
      if (!r.type.named && r.type.id == kRtIcon && !r.name.named && r.name.id == id) {
        icon.data = r.data;
        break;
      }
    out.push_back(std::move(icon));
  }
  return out;
}

}  // namespace onesetup
