// Taking the setup program out of a launcher image and the uninstaller out
// of the setup program: the one packed record whose CRC holds and whose
// content is a program, among the "pack" bytes that code and data hold
// anyway; and the launcher's locator for the signed setup program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/crc32.h"
#include "format/program_locator.h"
#include "package/record_writer.h"
#include "pe/version_resource.h"
#include "tool/inner_programs.h"

namespace onesetup {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(InnerPrograms, FindsTheOneProgramRecord) {
  crc32BuildTable();
  const Bytes program = text("MZ") + Bytes(3000, 0x90) + text("the program's own end");
  const Bytes other = text("MZ another program");
  const Bytes packed = makePackedRecord(program), stored = makeStoredRecord(program);
  // Decoys: the magic alone, a header whose size reaches past the image, a
  // record with a wrong CRC, and a whole record whose content is no program.
  Bytes badCrc = makeStoredRecord(other);
  badCrc.back() ^= 1;
  const Bytes decoys = text("junk pack") + text("pack\xff\xff\xff\x7f") + badCrc + makeStoredRecord(text("not MZ"));
  struct Case {
    const char* what;
    Bytes image;
    bool found;
  };
  const Case cases[] = {
      {"packed, among decoys", decoys + packed + text("tail pack"), true},
      {"stored, at the very end", decoys + stored, true},
      {"none", decoys, false},
      {"two programs", packed + makeStoredRecord(other), false},
      {"cut short", decoys + Bytes(packed.begin(), packed.end() - 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.found) {
      EXPECT_EQ(embeddedProgram(c.image, "setup program"), program);
    } else {
      EXPECT_THROW(embeddedProgram(c.image, "setup program"), ImageError);
    }
  }
}

TEST(InnerPrograms, LocatorIsFoundOnceOrNotAtAll) {
  const Bytes locator = Bytes(kLocatorMagic, kLocatorMagic + sizeof kLocatorMagic) + Bytes(8, 0);
  const Bytes image = text("MZ code") + locator + text("data");
  EXPECT_EQ(setupLocatorOffset(image), 7u);
  EXPECT_EQ(setupLocatorOffset(text("MZ an older launcher")), 0u);
  // The magic right at the end, without room for the two numbers.
  EXPECT_EQ(setupLocatorOffset(text("MZ") + Bytes(kLocatorMagic, kLocatorMagic + sizeof kLocatorMagic)), 0u);
  EXPECT_THROW(setupLocatorOffset(image + locator), ImageError);
}

}  // namespace
}  // namespace onesetup
