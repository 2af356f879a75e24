// The launcher's application manifest as the builder adjusts it for a
// package that installs without administrator rights.
#pragma once
#include <cstdint>
#include <vector>

namespace onesetup {

// Makes the image's manifest (its first RT_MANIFEST resource) ask to run
// as the invoking user: level="requireAdministrator" becomes
// level="asInvoker" followed by blanks up to the same length, so the
// resource keeps its size and place and nothing else in the image moves.
// A manifest that already says level="asInvoker" stays as it is. Throws
// ImageError when the image has no manifest, or one that names neither level
// exactly once.
void setManifestAsInvoker(std::vector<uint8_t>& image);

}  // namespace onesetup
