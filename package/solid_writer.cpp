#include "package/solid_writer.h"

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <thread>

#include "encoder/lzma_block_encoder.h"
#include "format/crc32.h"

namespace onesetup {

namespace {

std::string lowered(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// What a file holds, as its extension tells: each kind is packed in blocks
// of its own with the LZMA coding that suits it.
enum class ContentKind { kCode, kText, kPacked, kOther };

bool listed(const std::string& extension, std::initializer_list<const char*> list) {
  for (const char* e : list)
    if (extension == e) return true;
  return false;
}

ContentKind kindOf(const std::string& extension) {
  if (listed(extension, {"exe", "dll", "sys", "ocx", "cpl", "drv", "scr", "ax", "efi"})) return ContentKind::kCode;
  if (listed(extension, {"png",  "jpg",  "jpeg",  "gif",  "webp", "zip",  "gz",  "tgz", "bz2", "xz",  "7z",
                         "rar",  "cab",  "jar",   "apk",  "mp3",  "mp4",  "m4a", "ogg", "oga", "ogv", "webm",
                         "flac", "woff", "woff2", "docx", "xlsx", "pptx", "odt", "ods", "odp", "epub"}))
    return ContentKind::kPacked;
  if (listed(extension,
             {"txt", "py",  "pyw",  "pyi", "js",  "mjs", "ts",  "css", "htm",  "html",    "xml",  "json", "ini",
              "inf", "cfg", "conf", "md",  "rst", "c",   "h",   "cc",  "cpp",  "hpp",     "cs",   "java", "lua",
              "pl",  "pm",  "rb",   "sh",  "bat", "cmd", "ps1", "sql", "yaml", "yml",     "toml", "csv",  "tsv",
              "svg", "po",  "pot",  "log", "tcl", "nsi", "iss", "rc",  "def",  "manifest"}))
    return ContentKind::kText;
  return ContentKind::kOther;
}

// Measured on 32-bit DLLs, Python sources and PNG images (tool/README.md):
// machine code packs smallest with fewer literal context bits and matches
// of at most 128 bytes, text with more literal context bits, and none of
// the three gains from 4-byte aligned positions; other content keeps the
// SDK's defaults.
BlockCoding codingOf(ContentKind kind) {
  switch (kind) {
    case ContentKind::kCode:
      return {2, 0, 1, 128};
    case ContentKind::kText:
      return {4, 0, 0, 273};
    case ContentKind::kPacked:
      return {3, 0, 0, 273};
    case ContentKind::kOther:
      break;
  }
  return {};
}

// The sort key of a file: kind, extension, path, the last two without case.
// Files of one folder lie together, which also keeps the descriptor's
// paths alike from entry to entry.
struct FileKey {
  ContentKind kind = ContentKind::kOther;
  std::string extension, path;
  bool operator<(const FileKey& o) const {
    if (kind != o.kind) return kind < o.kind;
    if (extension != o.extension) return extension < o.extension;
    return path < o.path;
  }
};

FileKey keyOf(const std::string& entryPath) {
  FileKey key;
  key.path = lowered(entryPath);
  const std::string name = key.path.substr(key.path.rfind('\\') + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) key.extension = name.substr(dot + 1);
  key.kind = kindOf(key.extension);
  return key;
}

// The most memory the blocks packed at once may take together; one block
// alone may take more.
constexpr uint64_t kPackingBudget = uint64_t(2) << 30;

struct PackedBlock {
  std::vector<uint8_t> record;
  uint32_t unpacked = 0;
  std::exception_ptr error;
};

}  // namespace

SolidPlan planSolidBlocks(const std::vector<PackageItem>& items, uint64_t blockTarget,
                          const std::function<uint64_t(size_t)>& sizeOf) {
  SolidPlan plan;
  std::vector<size_t> files, plain;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].entry.flags & kFlagRemove) plan.order.push_back(i);
  for (size_t i = 0; i < items.size(); ++i) {
    const uint32_t flags = items[i].entry.flags;
    if (flags & kFlagRemove) continue;
    if (flags & kFlagDirectory) plan.order.push_back(i);
    else (sizeOf(i) == 0 || (flags & kFlagAsIs) ? plain : files).push_back(i);
  }
  std::vector<std::pair<FileKey, size_t>> keyed;
  for (size_t i : files) keyed.emplace_back(keyOf(items[i].entry.path), i);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  uint64_t filled = 0;
  ContentKind kind = ContentKind::kOther;
  for (const auto& [key, i] : keyed) {
    const uint64_t size = sizeOf(i);
    if (plan.blocks.empty() || key.kind != kind || (filled > 0 && filled + size > blockTarget)) {
      plan.blocks.emplace_back(plan.order.size(), plan.order.size());
      plan.codings.push_back(codingOf(key.kind));
      kind = key.kind;
      filled = 0;
    }
    plan.order.push_back(i);
    plan.blocks.back().second = plan.order.size();
    filled += size;
  }
  plan.order.insert(plan.order.end(), plain.begin(), plain.end());
  return plan;
}

void writeSolidItems(PackageWriter& writer, std::vector<PackageItem>& items, const SolidPlan& plan, unsigned threads,
                     const std::function<std::vector<uint8_t>(size_t)>& content,
                     const std::function<void(size_t)>& done) {
  auto addPlain = [&](size_t i) {
    Entry& entry = items[i].entry;
    if (entry.flags & (kFlagDirectory | kFlagRemove)) {
      writer.add(std::move(entry));
    } else {
      // An empty file, or one asked to be stored as it is: its own record.
      const std::vector<uint8_t> bytes = content(i);
      if (!(entry.flags & kFlagAsIs) && !bytes.empty())
        throw std::runtime_error("file " + items[i].sourceFile + " changed while it was read");
      entry.flags |= kFlagAsIs;
      entry.size = uint32_t(bytes.size());
      writer.add(std::move(entry), bytes);
    }
    if (done) done(i);
  };
  // Gathers a block's files, notes each one's size and CRC, and packs them.
  auto pack = [&](size_t b, PackedBlock& out) {
    try {
      std::vector<uint8_t> gathered;
      for (size_t k = plan.blocks[b].first; k < plan.blocks[b].second; ++k) {
        PackageItem& item = items[plan.order[k]];
        const std::vector<uint8_t> bytes = content(plan.order[k]);
        if (bytes.empty() || gathered.size() + bytes.size() > 0xFFFFFFFFu)
          throw std::runtime_error("file " + item.sourceFile + " changed while it was read");
        item.entry.flags |= kFlagSolid;
        item.entry.size = uint32_t(bytes.size());
        item.entry.contentCrc = crc32(bytes.data(), bytes.size());
        gathered.insert(gathered.end(), bytes.begin(), bytes.end());
      }
      out.unpacked = uint32_t(gathered.size());
      out.record = encodeSolidBlock(gathered.data(), gathered.size(), plan.codings[b]);
    } catch (...) {
      out.error = std::current_exception();
    }
  };

  size_t next = 0;  // into plan.order
  const size_t firstSolid = plan.blocks.empty() ? plan.order.size() : plan.blocks.front().first;
  for (; next < firstSolid; ++next) addPlain(plan.order[next]);
  // Blocks are packed a few at a time and added in order, so the package
  // does not depend on the number of threads.
  for (size_t b = 0; b < plan.blocks.size();) {
    size_t count = 0;
    uint64_t taken = 0;
    while (b + count < plan.blocks.size() && count < std::max(1u, threads)) {
      uint64_t size = 0;
      for (size_t k = plan.blocks[b + count].first; k < plan.blocks[b + count].second; ++k)
        size += items[plan.order[k]].sourceSize;
      const uint64_t cost = 2 * size + solidBlockEncoderMemory(size_t(size));
      if (count > 0 && taken + cost > kPackingBudget) break;
      taken += cost;
      ++count;
    }
    std::vector<PackedBlock> made(count);
    std::vector<std::thread> workers;
    for (size_t w = 1; w < count; ++w) workers.emplace_back(pack, b + w, std::ref(made[w]));
    pack(b, made[0]);
    for (std::thread& t : workers) t.join();
    for (size_t w = 0; w < count; ++w, ++b) {
      if (made[w].error) std::rethrow_exception(made[w].error);
      writer.addBlock(made[w].record, made[w].unpacked);
      std::vector<uint8_t>().swap(made[w].record);
      for (size_t k = plan.blocks[b].first; k < plan.blocks[b].second; ++k) {
        writer.add(std::move(items[plan.order[k]].entry));
        if (done) done(plan.order[k]);
      }
      next = plan.blocks[b].second;
    }
  }
  for (; next < plan.order.size(); ++next) addPlain(plan.order[next]);
}

std::vector<uint8_t> assembleSolidPackage(const PackageInput& input, uint64_t blockTarget, unsigned threads) {
  MemorySink sink;
  std::vector<PackageItem> items = input.items;
  PackageWriter writer(sink, input.launcher, input.info, input.product, items.size());
  writer.setScope(input.scope);
  writer.setTexts(input.texts);
  const SolidPlan plan = planSolidBlocks(items, blockTarget, [&](size_t i) { return items[i].content.size(); });
  writeSolidItems(writer, items, plan, threads, [&](size_t i) { return items[i].content; });
  writer.finish();
  return std::move(sink.bytes);
}

}  // namespace onesetup
