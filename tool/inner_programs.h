// The programs inside the programs: the setup program that a launcher
// image carries as a packed record, and the uninstaller that the setup
// program carries in turn. A signed package signs both and carries the
// signed copies as program entries (format/descriptor.h), which the
// launcher and the setup program take in place of the embedded ones.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pe/version_resource.h"

namespace onesetup {

// The content of the one packed record in `image` whose CRC holds and
// whose content is a program (begins with "MZ"). Throws ImageError naming
// `what` when there is none or more than one.
std::vector<uint8_t> embeddedProgram(const std::vector<uint8_t>& image, const std::string& what);

// The offset in `launcher` of its signed-setup locator
// (format/program_locator.h); 0 when it has none (a launcher made before
// signed setup programs, or not by this project). Throws ImageError when
// it has the magic more than once.
size_t setupLocatorOffset(const std::vector<uint8_t>& launcher);

// The uninstaller's version values for a package with `values` (as the
// launcher gets them) and product `product`: the package's product texts
// and file version, described as the product's uninstaller.
VersionValues uninstallerVersion(const VersionValues& values, const std::string& product);

// The signed copies a signed package carries, as packed records, and where
// the launcher's locator is.
struct SignedPrograms {
  size_t locator = 0;  // in the launcher image; 0: none, and no programs
  std::vector<uint8_t> setupRecord, uninstallerRecord;
  uint32_t setupSize = 0, uninstallerSize = 0;  // unpacked
};

}  // namespace onesetup
