#include "setup/solid_block.h"

#include <cstdlib>

#include "format/crc32.h"
#include "format/lzma_block.h"
#include "setup/engine.h"
#include "setup/progress.h"

namespace onesetup {

const char kSolidStopped[] = "";

namespace {

constexpr const char* kCorrupt = "Corrupt file!";
constexpr uint32_t kPiece = 64u << 10;  // decoded and written at a time; one unit of the bar

// The block's record, read on from where the last read ended; the package
// file is positioned anew for each piece, since nothing else reads it
// meanwhile but nothing should have to know that.
struct PackageSource : BlockSource {
  BufferedFile* file = nullptr;
  uint32_t at = 0;
  size_t read(uint8_t* out, size_t size) override {
    if (at > 0x7FFFFFFFu) return 0;  // beyond what a seek reaches
    fileSeek(*file, static_cast<int32_t>(at), kSeekStart);
    const uint32_t got = fileRead(*file, out, static_cast<uint32_t>(size));
    at += got;
    return got;
  }
};

BlockReader gReader;
PackageSource gSource;
bool gActive = false;  // gReader is inside block gBlock
uint32_t gBlock = 0;
uint8_t* gPiece = nullptr;  // kPiece bytes once needed

// solidProgressUnits' place: the units of the first gUnitsUpTo entries.
const Descriptor* gUnitsOf = nullptr;
size_t gUnitsUpTo = 0;
int gUnits = 0;

const char* failure(BlockStatus status) {
  gActive = false;
  switch (status) {
    case BlockStatus::kNoMemory:
      return "Out of memory!";
    case BlockStatus::kCannotRead:
      return "Can't read package!";
    default:
      return kCorrupt;
  }
}

// Moves the bar on while a file's bytes come: `base` was its position
// when the file began.
void showDecoded(int base, uint32_t done) { setProgress(base + static_cast<int>(done / kPiece)); }

// The entry's content, decoded piece by piece into the file being written.
class SolidContent : public FileContent {
 public:
  explicit SolidContent(const Entry& entry) : entry_(entry) {}
  uint32_t size() const override { return entry_.size; }
  const char* writeTo(HANDLE file) override;

 private:
  const Entry& entry_;
};

const char* SolidContent::writeTo(HANDLE file) {
  const int base = progressPosition();
  uint32_t crc = 0;
  for (uint32_t done = 0; done < entry_.size;) {
    const uint32_t n = entry_.size - done < kPiece ? entry_.size - done : kPiece;
    if (const BlockStatus s = gReader.read(gPiece, n); s != BlockStatus::kOk) return failure(s);
    crc = crc32Continue(crc, gPiece, n);
    DWORD written = 0;
    if (!WriteFile(file, gPiece, n, &written, nullptr) || written != n) return "Can't write file!";
    done += n;
    showDecoded(base, done);
    if (drainEventsForStop()) return kSolidStopped;
  }
  // The block's own CRC is known only at its end, after its earlier files
  // are in place; each file is checked on its own before it replaces
  // anything.
  if (crc != entry_.contentCrc) {
    gActive = false;
    return kCorrupt;
  }
  return nullptr;
}

// Brings the reader to the first byte of `entry`.
const char* reach(Package& package, const Entry& entry) {
  const SolidBlock& block = package.descriptor.blocks[entry.block];
  if (!gActive || gBlock != entry.block || gReader.position() > entry.blockOffset) {
    gSource.file = &package.file;
    gSource.at = block.dataOffset;
    gBlock = entry.block;
    gActive = true;
    if (const BlockStatus s = gReader.begin(block, gSource); s != BlockStatus::kOk) return failure(s);
  }
  // Files passed over (not acted on, or not asked for) are decoded all the
  // same: the stream has no other way past them.
  const int base = progressPosition();
  const uint32_t from = gReader.position();
  while (gReader.position() < entry.blockOffset) {
    const uint32_t left = entry.blockOffset - gReader.position();
    if (const BlockStatus s = gReader.read(gPiece, left < kPiece ? left : kPiece); s != BlockStatus::kOk)
      return failure(s);
    showDecoded(base, gReader.position() - from);
    if (drainEventsForStop()) return kSolidStopped;
  }
  return nullptr;
}

}  // namespace

int solidProgressUnits(const Descriptor& descriptor, size_t entries) {
  if (gUnitsOf != &descriptor || entries < gUnitsUpTo) {
    gUnitsOf = &descriptor;
    gUnitsUpTo = 0;
    gUnits = 0;
  }
  for (; gUnitsUpTo < entries && gUnitsUpTo < descriptor.entries.size(); ++gUnitsUpTo) {
    const Entry& e = descriptor.entries[gUnitsUpTo];
    if (e.solid) gUnits += static_cast<int>(e.size / kPiece);
  }
  return gUnits;
}

const char* installSolid(Package& package, const Entry& entry, const std::string& target, int32_t probe) {
  setStatus("Unpack file:" + entry.path.substr(entry.path.rfind('\\') + 1));
  if (!gPiece) gPiece = static_cast<uint8_t*>(std::malloc(kPiece));
  if (!gPiece) return "Out of memory!";
  if (const char* error = reach(package, entry)) return error;
  SolidContent content(entry);
  if (const char* error = installFile(entry, target, probe, content)) {
    gActive = false;  // the stream stands somewhere inside the file
    return error;
  }
  if (gReader.position() == package.descriptor.blocks[entry.block].unpackedSize) {
    gActive = false;
    if (const BlockStatus s = gReader.finish(); s != BlockStatus::kOk) return failure(s);
    gReader.release();
  }
  return nullptr;
}

void endSolidRun() {
  gReader.release();
  gActive = false;
  std::free(gPiece);
  gPiece = nullptr;
  gUnitsOf = nullptr;
}

}  // namespace onesetup
