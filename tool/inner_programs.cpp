/*
 * Finds the programs carried inside other programs and derives the uninstaller's version texts.
 * embeddedProgram scans an image for every record magic and keeps only candidates whose length
 * fits, whose CRC holds and whose unpacked content starts with "MZ". It insists on exactly one
 * such candidate. setupLocatorOffset insists that the locator magic appears at most once, and
 * uninstallerVersion copies the package's values before rewriting the descriptive ones.
 */
#include "tool/inner_programs.h"

#include <algorithm>
#include <cstring>

#include "format/bytes.h"
#include "format/crc32.h"
#include "format/packed_record.h"
#include "format/program_locator.h"

namespace onesetup {

std::vector<uint8_t> embeddedProgram(const std::vector<uint8_t>& image, const std::string& what) {
  crc32BuildTable();
  std::vector<uint8_t> found;
  size_t count = 0;
  const uint8_t magic[4] = {'p', 'a', 'c', 'k'};
  // The search resumes one byte past each match, so a candidate that overlaps a rejected one is
  // still found.
  for (auto at = image.begin(); (at = std::search(at, image.end(), magic, magic + 4)) != image.end(); ++at) {
    const size_t offset = size_t(at - image.begin());
    // Later matches lie nearer the end still, so a magic with no room for a header ends the scan.
    if (image.size() - offset < kRecordHeaderSize) break;
    const uint32_t packed = readLe32(&image[offset + 4]);
    // The magic also turns up in code and texts: only a header whose CRC
    // covers bytes inside the image counts.
    if (packed < 2 || packed > image.size() - offset - kRecordHeaderSize) continue;
    if (crc32(&image[offset + kRecordHeaderSize], packed) != readLe32(&image[offset + 12])) continue;
    Unpacker unpacker;
    const uint8_t* content = unpacker.unpackRecord(&image[offset], packed + kRecordHeaderSize);
    if (content == nullptr || unpacker.unpackedSize() < 2 || content[0] != 'M' || content[1] != 'Z') continue;
    // Only the first valid program is kept, but counting goes on so that a second one becomes an
    // error.
    if (++count == 1) found.assign(content, content + unpacker.unpackedSize());
  }
  if (count != 1)
    throw ImageError(count == 0 ? "no " + what + " found in it"
                                : "more than one program that could be its " + what + " found in it");
  return found;
}

size_t setupLocatorOffset(const std::vector<uint8_t>& launcher) {
  const auto first = std::search(launcher.begin(), launcher.end(), kLocatorMagic, kLocatorMagic + sizeof kLocatorMagic);
  // A magic too close to the end to hold a whole locator counts as none, and no later copy is then
  // looked for.
  if (first == launcher.end() || launcher.end() - first < ptrdiff_t(kLocatorSize)) return 0;
  if (std::search(first + 1, launcher.end(), kLocatorMagic, kLocatorMagic + sizeof kLocatorMagic) != launcher.end())
    throw ImageError("launcher image has more than one place for a signed setup program");
  return size_t(first - launcher.begin());
}

VersionValues uninstallerVersion(const VersionValues& values, const std::string& product) {
  VersionValues v = values;
  v.fileDescription = "Uninstall " + product;
  v.internalName = "Uninstall";
  v.originalFilename = "Uninstall.exe";
  // They describe the package's build, not the uninstaller.
  v.comments.clear();
  v.specialBuild.clear();
  return v;
}

}  // namespace onesetup
