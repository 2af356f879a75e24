// The package's own version texts: ProductName, ProductVersion, CompanyName
// and FileDescription come from the project file or --version; the name
// defaults to the product and the description to the product + " Setup",
// given or not, while the version and the company stay empty unless given.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "pe/version_resource.h"
#include "tests/native/builder/shell_run.h"

namespace fs = std::filesystem;

namespace onesetup {
namespace {

std::map<std::string, std::string> versionTexts(const fs::path& package) {
  std::ifstream in(package, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::map<std::string, std::string> out;
  for (const auto& kv : readVersionStrings(bytes)) out[kv.first] = kv.second;
  return out;
}

TEST(ProductTexts, FromProjectAndOptionsWithDefaults) {
  const fs::path dir = fs::temp_directory_path() / ("onesetup_texts_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "src");
  std::ofstream(dir / "src/a.txt") << "a";
  struct Case {
    const char* what;
    std::string version;  // [version] lines of the project file
    std::string options;
    std::string name, productVersion, company, description;
  };
  const Case cases[] = {
      {"none given: name and description default", "comments = c\n", "", "Test Product", "", "", "Test Product Setup"},
      {"company only: name and description default", "", "--version company_name=ACME", "Test Product", "", "ACME",
       "Test Product Setup"},
      {"all four from the project file",
       "product_name = Test\nproduct_version = 2.0 beta\ncompany_name = ACME Ltd.\n"
       "file_description = Installs Test\n",
       "", "Test", "2.0 beta", "ACME Ltd.", "Installs Test"},
      {"an option wins over the project file", "product_version = 1.0\n",
       "--version product_version=1.1 --version company_name=\xC5\x81\xC3\xB3"
       "d\xC5\xBA",
       "Test Product", "1.1",
       "\xC5\x81\xC3\xB3"
       "d\xC5\xBA",  // Łódź: outside code page 1252, kept through UTF-16
       "Test Product Setup"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(dir / "project.ini") << "[package]\nproduct = Test Product\nsource = src\n[version]\n" << c.version;
    const fs::path pkg = dir / "setup.exe";
    const Result r = runShell(std::string(ONESETUP_EXE) + " build " + (dir / "project.ini").string() + " --launcher " +
                              FIXTURE_LAUNCHER + " -q -o " + pkg.string() + " " + c.options);
    ASSERT_EQ(r.code, 0) << r.output;
    auto texts = versionTexts(pkg);
    EXPECT_EQ(texts["ProductName"], c.name);
    EXPECT_EQ(texts["ProductVersion"], c.productVersion);
    EXPECT_EQ(texts["CompanyName"], c.company);
    EXPECT_EQ(texts["FileDescription"], c.description);
    EXPECT_EQ(texts.size(), 10u);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace onesetup
