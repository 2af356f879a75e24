// Rewriting the version information of a launcher image, portably: the PE
// headers and the resource directory are parsed by hand, the new
// VS_VERSIONINFO is written over the old one in place.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace onesetup {

// The values a package puts into its launcher's version information.
// Texts are UTF-8 (the resource holds them in UTF-16).
struct VersionValues {
  uint16_t fileVersion[4] = {0, 0, 0, 0};  // fixed file version; its text is the four numbers with dots
  std::string specialBuild;
  std::string comments;
  std::string internalName;
  std::string originalFilename;
  std::string legalCopyright;
  // Set by the project; applyProductTextDefaults fills the name and the
  // description when they are not.
  std::string productName;
  std::string productVersion;
  std::string companyName;
  std::string fileDescription;
};

// Thrown for an image that cannot be handled; what() names the reason.
struct ImageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The file offset one past the end of the image's last section. Throws
// ImageError when `image` is not a PE file or a section lies outside it.
size_t peImageEnd(const std::vector<uint8_t>& image);

// The serialized VS_VERSIONINFO for `values`: German (0x0407), code page
// 1252, string block "040704E4", product version 0.0.0.0, special-build flag.
std::vector<uint8_t> buildVersionInfo(const VersionValues& values);

// True when the image has an RT_VERSION resource.
bool hasVersionResource(const std::vector<uint8_t>& image);

// Replaces the image's RT_VERSION resource (the first name, the first
// language) with buildVersionInfo(values), marks it as language 0x0407 and
// updates the data entry's size. Throws ImageError when the image is not a
// PE file, has bytes after its last section (a signature or appended data,
// which the package must not follow), has no version resource, or the new
// information is larger than the old one's data.
void rewriteVersionResource(std::vector<uint8_t>& image, const VersionValues& values);

// Reads back the string table of the image's version information (for
// tests and `onesetup list`): key/value pairs, values converted to UTF-8
// (keys to code page 1252, where they are ASCII). Empty when there is none.
std::vector<std::pair<std::string, std::string>> readVersionStrings(const std::vector<uint8_t>& image);

}  // namespace onesetup
