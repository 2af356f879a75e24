// The build as a call: a project made in the test, built without a
// subprocess, and the one date rule of the project file and --date.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tool/build_command.h"
#include "tool/file_io.h"
#include "package/package_reader.h"
#include "tool/project.h"

namespace fs = std::filesystem;

namespace onesetup {
namespace {

TEST(BuildCommand, DateSecondsAreDigitsThatFit32Bits) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t want;
  };
  const Case cases[] = {
      {"0", true, 0},
      {"4294967295", true, 0xFFFFFFFF},
      {"0000000000001700000000", true, 1700000000},  // leading zeros are no overflow
      {"4294967296", false, 0},
      {"99999999999999999999999", false, 0},  // wraps 64 bits
      {"", false, 0},
      {"+5", false, 0},
      {"-0", false, 0},
      {" 5", false, 0},
      {"5 ", false, 0},
      {"0x10", false, 0},
  };
  for (const Case& c : cases) {
    uint32_t got = 7;
    EXPECT_EQ(parseDateSeconds(c.text, got), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_EQ(got, c.want) << '"' << c.text << '"';
    }
  }
}

// The project file and the command line fill the same settings: each
// key's value from a file, then the same option given on the command line,
// which replaces a single value and adds to a list.
TEST(BuildCommand, ProjectKeysAndOptionsAreOneTable) {
  const fs::path dir = fs::temp_directory_path() / ("onesetup_options_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "p.ini") << "[package]\nproduct = FromFile\nsource = src\nsign = s {in}\ndate = 7\n"
                                  "[entries]\nshortcut = a.txt\nremove_dir = old\n";
  Project project;
  loadProjectFile((dir / "p.ini").string(), project);
  EXPECT_EQ(project.product, "FromFile");
  EXPECT_EQ(project.source, (dir / "src").string());  // a file's paths are taken from its folder
  EXPECT_EQ(project.sign, "s {in}");
  EXPECT_TRUE(project.haveDate);
  EXPECT_EQ(project.date, 7u);
  for (const auto& [flag, value] : {std::pair<const char*, const char*>{"--product", "FromFlag"},
                                    {"--source", "rel"},
                                    {"--shortcut", "b.txt"},
                                    {"--remove-dir", "older"},
                                    {"-o", "out.exe"}}) {
    const BuildOption* option = findBuildFlag(flag);
    ASSERT_NE(option, nullptr) << flag;
    bool knownSection = false;
    EXPECT_EQ(findProjectKey(option->section, option->key, knownSection), option) << flag;
    applyBuildOption(project, *option, value);
  }
  EXPECT_EQ(project.product, "FromFlag");
  EXPECT_EQ(project.source, "rel");  // command-line paths stay as given
  EXPECT_EQ(project.output, "out.exe");
  EXPECT_EQ(project.shortcuts, (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(project.removeDirs, (std::vector<std::string>{"old", "older"}));
  EXPECT_EQ(findBuildFlag("--bogus"), nullptr);
  fs::remove_all(dir);
}

TEST(BuildCommand, BuildPackageIsACall) {
  const fs::path dir = fs::temp_directory_path() / ("onesetup_call_" + std::to_string(::getpid()));
  fs::create_directories(dir / "src/docs");
  std::ofstream(dir / "src/docs/readme.txt") << "read me";
  Project project;
  project.product = "Called";
  project.source = (dir / "src").string();
  project.launcher = FIXTURE_LAUNCHER;
  project.output = (dir / "out.exe").string();
  project.shortcuts = {"docs/readme.txt"};
  project.haveDate = true;
  project.date = 1000000000;
  BuildSettings settings;
  settings.quiet = true;
  settings.jobs = 1;
  EXPECT_EQ(buildPackage(project, settings), 0);
  const FileReader file(project.output, 5, "package");
  PackageView view;
  std::string error;
  ASSERT_TRUE(readPackageDescriptor(file, view, error)) << error;
  EXPECT_EQ(view.descriptor.product, "Called");
  ASSERT_EQ(view.descriptor.entries.size(), 2u);
  EXPECT_EQ(view.descriptor.entries[0].path, "\\docs\\");
  EXPECT_EQ(view.descriptor.entries[1].path, "\\docs\\readme.txt");
  EXPECT_EQ(view.descriptor.entries[1].flags, 0x120u);
  EXPECT_EQ(view.descriptor.entries[1].date, 1000000000u);

  // Its errors are thrown, as main expects them, and nothing is written.
  project.output = (dir / "src/inside.exe").string();
  try {
    buildPackage(project, settings);
    ADD_FAILURE() << "an output inside the source folder was accepted";
  } catch (const CliError& e) {
    EXPECT_EQ(e.exitCode, kExitUsage) << e.what();
  }
  EXPECT_FALSE(fs::exists(project.output));
  fs::remove_all(dir);
}

// -o names a folder that may not exist yet: it is made. A file in the way is
// an output error naming the folder.
TEST(BuildCommand, OutputFolderIsMadeWhenMissing) {
  const fs::path dir = fs::temp_directory_path() / ("onesetup_outdir_" + std::to_string(::getpid()));
  fs::create_directories(dir / "src");
  std::ofstream(dir / "src/a.txt") << "a";
  std::ofstream(dir / "blocker") << "not a folder";
  Project project;
  project.product = "Folders";
  project.source = (dir / "src").string();
  project.launcher = FIXTURE_LAUNCHER;
  project.output = (dir / "out/cli/x.exe").string();
  BuildSettings settings;
  settings.quiet = true;
  settings.jobs = 1;
  EXPECT_EQ(buildPackage(project, settings), 0);
  EXPECT_TRUE(fs::is_regular_file(project.output));

  project.output = (dir / "blocker/x.exe").string();
  try {
    buildPackage(project, settings);
    ADD_FAILURE() << "an output under a file was accepted";
  } catch (const CliError& e) {
    EXPECT_EQ(e.exitCode, kExitOutput) << e.what();
    EXPECT_NE(std::string(e.what()).find("cannot make the output folder " + (dir / "blocker").string()),
              std::string::npos)
        << e.what();
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace onesetup
