// Where the launcher finds a signed setup program that the package carries.
//
// The setup program is compiled into the launcher, so signing it when a
// package is built cannot put it back there without moving the launcher's
// sections. A signed package carries the signed copy as a program entry of
// its descriptor instead, and the builder writes the copy's place into this
// locator in the launcher's data (found by its magic) before it signs the
// package. A locator of size 0, as the launcher is linked, means the
// embedded copy; nothing else in an unsigned package changes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace onesetup {

// The locator's bytes: the magic, then the record's absolute offset in the
// package file and its length, u32 LE each.
constexpr uint8_t kLocatorMagic[16] = {'O', 'n', 'e', 'S', 'e', 't', 'u', 'p', ' ', 's', 'i', 'g', 'n', 'e', 'd', 0x1A};
constexpr size_t kLocatorSize = 24;

struct SetupLocator {
  uint8_t magic[16];
  uint32_t offset;  // of the setup program's packed record in the package file
  uint32_t size;    // its length; 0: the launcher's embedded copy
};
static_assert(sizeof(SetupLocator) == kLocatorSize, "the locator is read as bytes");

}  // namespace onesetup
