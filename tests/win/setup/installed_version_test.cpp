// Which version is installed against the package's: the order of dotted
// versions, the first page's line where a version is missing, and which
// folder holds an installation of the product.
#include "setup/installed_version.h"

#include <gtest/gtest.h>

#include <string>

#include "temp_dir.h"

namespace onesetup {
namespace {

TEST(InstalledVersion, DottedNumbersCompareNumericallyPartByPart) {
  const struct Case {
    const char* package;
    const char* installed;
    VersionOrder order;
  } cases[] = {
      {"1.2.10", "1.2.9", VersionOrder::kNewer},  // not as texts
      {"1.2.9", "1.2.10", VersionOrder::kOlder},
      {"2", "10", VersionOrder::kOlder},
      {"1.2", "1.2.0.0", VersionOrder::kSame},  // missing parts are 0
      {"1.2", "1.2.0.1", VersionOrder::kOlder},
      {"01.002", "1.2", VersionOrder::kSame},
      {" 1.3 ", "1.3", VersionOrder::kSame},
      // Longer than any machine number.
      {"99999999999999999999.1", "100000000000000000000", VersionOrder::kOlder},
      {"1.0.0.0", "0.9", VersionOrder::kNewer},
      {"2.5 beta", "1.0", VersionOrder::kUnknown},
      {"1.0", "v1.0", VersionOrder::kUnknown},
      {"1, 0, 0, 1", "1.0", VersionOrder::kUnknown},
      {"1..2", "1.2", VersionOrder::kUnknown},
      {"1.", "1", VersionOrder::kUnknown},
      {".1", "1", VersionOrder::kUnknown},
      {"-1", "1", VersionOrder::kUnknown},
      {"", "1.0", VersionOrder::kUnknown},
      {"1.0", "", VersionOrder::kUnknown},
  };
  for (const Case& c : cases) {
    // The cases have no names, so the trace labels a failure with both versions.
    SCOPED_TRACE(std::string(c.package) + " against " + c.installed);
    EXPECT_EQ(compareVersions(c.package, c.installed), c.order);
  }
}

// installedLine is empty when nothing is installed. Otherwise an empty version on either side
// turns that half of the line into an "unknown" wording, and the product name appears only when
// the installed version is unknown.
TEST(InstalledVersion, LineNamesBothVersionsOrSaysWhichIsUnknown) {
  const struct Case {
    bool installed;
    const char* installedVersion;
    const char* packageVersion;
    const char* line;
  } cases[] = {
      {false, "", "1.0", ""},
      {true, "1.2", "1.3", "Version 1.2 is installed; this package installs 1.3."},
      {true, "", "1.3", "Tool is installed (version unknown); this package installs 1.3."},
      {true, "1.2", "", "Version 1.2 is installed; this package's version is unknown."},
  };
  for (const Case& c : cases) {
    InstalledProduct found;
    found.installed = c.installed;
    found.installedVersion = c.installedVersion;
    found.packageVersion = c.packageVersion;
    EXPECT_EQ(installedLine(found, "Tool"), c.line);
  }
}

// holdsInstallationOf looks at the folder's Uninstall.inf. It finds an installation only when the
// first line is the record's magic and the second line equals the product name, ignoring letter
// case, so a longer name such as Tool Two does not match.
TEST(InstalledVersion, FolderHoldsAnInstallationWhenItsRecordNamesTheProduct) {
  test::TempDir temp("installedversion");
  const struct Case {
    const char* name;
    const char* record;  // Uninstall.inf; nullptr: none
    bool holds;
  } cases[] = {
      {"this product", "KVT-Ver1.0\r\nTool\r\nC:\\x\\a.txt\r\n\r\nC:\\x\r\n", true},
      {"letter case", "KVT-Ver1.0\r\ntool\r\n\r\n\r\n", true},
      {"another product", "KVT-Ver1.0\r\nTool Two\r\n\r\n\r\n", false},
      {"no record", nullptr, false},
      {"not a record", "Tool\r\nTool\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The record is removed before every case, so the no-record case does not see the record that
    // the previous case wrote.
    DeleteFileA((temp / "Uninstall.inf").c_str());
    if (c.record) {
      ASSERT_TRUE(test::writeText(temp / "Uninstall.inf", c.record));
    }
    EXPECT_EQ(holdsInstallationOf(temp.path(), "Tool"), c.holds);
  }
}

}  // namespace
}  // namespace onesetup
