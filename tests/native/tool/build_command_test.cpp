// The build as a call: a project made in the test, built without a
// subprocess, and the one date rule of the project file and --date.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tool/build_command.h"
#include "tool/file_io.h"
#include "package/package_reader.h"
#include "tool/project.h"
#include "format/pe_headers.h"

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

namespace onesetup {
namespace {

uint16_t machineOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> head(4096);
  in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
  return readPeHeaders(head.data(), size_t(in.gcount())).machine;
}

// arch picks the stubs folder's launcher, and an explicit launcher must be
// a program of the architecture asked for; without arch, any launcher is
// taken as it is, as before. The x86-64 stand-in is the i386 fixture with
// its Machine field changed, which is all that the choice looks at.
TEST(BuildCommand, ArchPicksTheStubAndMustMatchTheLauncher) {
  const fs::path dir = fs::temp_directory_path() / ("onesetup_arch_" + std::to_string(::getpid()));
  fs::create_directories(dir / "src");
  fs::create_directories(dir / "stubs");
  std::ofstream(dir / "src/a.txt") << "a";
  fs::copy_file(FIXTURE_LAUNCHER, dir / "stubs/launcher.exe");
  {
    std::ifstream in(FIXTURE_LAUNCHER, std::ios::binary);
    std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const PeHeaders h = readPeHeaders(reinterpret_cast<const uint8_t*>(image.data()), image.size());
    ASSERT_EQ(h.machine, 0x14C);
    image[h.signature + 4] = char(0x64);
    image[h.signature + 5] = char(0x86);
    std::ofstream(dir / "stubs/launcher-x64.exe", std::ios::binary).write(image.data(), std::streamsize(image.size()));
  }
  ::setenv("ONESETUP_STUBS", (dir / "stubs").c_str(), 1);
  struct Case {
    const char* name;
    const char* arch;
    std::string launcher;
    int code;  // 0: built
    uint16_t machine;
    const char* message;
  };
  const std::string x64 = (dir / "stubs/launcher-x64.exe").string();
  const Case cases[] = {
      {"default", "", "", 0, 0x14C, ""},
      {"x86", "x86", "", 0, 0x14C, ""},
      {"x64", "x64", "", 0, 0x8664, ""},
      {"no arch takes any launcher", "", x64, 0, 0x8664, ""},
      {"x64 with an i386 launcher", "x64", FIXTURE_LAUNCHER, kExitInput, 0,
       "is an x86 (i386) program, not one for arch = x64"},
      {"x86 with an x86-64 launcher", "x86", x64, kExitInput, 0, "is an x86-64 program, not one for arch = x86"},
  };
  BuildSettings settings;
  settings.quiet = true;
  settings.jobs = 1;
  for (const Case& c : cases) {
    Project project;
    project.product = "Arch";
    project.source = (dir / "src").string();
    project.launcher = c.launcher;
    project.arch = c.arch;
    project.output = (dir / "out.exe").string();
    fs::remove(project.output);
    try {
      EXPECT_EQ(buildPackage(project, settings), 0) << c.name;
      EXPECT_EQ(c.code, 0) << c.name << ": built";
      EXPECT_EQ(machineOf(project.output), c.machine) << c.name;
    } catch (const CliError& e) {
      EXPECT_EQ(e.exitCode, c.code) << c.name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
      EXPECT_FALSE(fs::exists(project.output)) << c.name;
    }
  }

  // A value outside the choices: a usage error on the command line, an
  // input error naming the line in a project file.
  Project project;
  try {
    applyBuildOption(project, *findBuildFlag("--arch"), "arm64");
    ADD_FAILURE() << "--arch arm64 was taken";
  } catch (const CliError& e) {
    EXPECT_EQ(e.exitCode, kExitUsage);
    EXPECT_STREQ(e.what(), "arch must be x86 or x64, not \"arm64\"");
  }
  std::ofstream(dir / "p.ini") << "[package]\narch = X64\n";
  try {
    loadProjectFile((dir / "p.ini").string(), project);
    ADD_FAILURE() << "arch = X64 was taken";
  } catch (const CliError& e) {
    EXPECT_EQ(e.exitCode, kExitInput);
    EXPECT_NE(std::string(e.what()).find("p.ini:2: [package] arch must be x86 or x64, not \"X64\""), std::string::npos)
        << e.what();
  }

  // No x64 stub in the folder: said with the name looked for.
  fs::remove(dir / "stubs/launcher-x64.exe");
  project = Project();
  project.product = "Arch";
  project.source = (dir / "src").string();
  project.arch = "x64";
  project.output = (dir / "out.exe").string();
  try {
    buildPackage(project, settings);
    ADD_FAILURE() << "built without an x64 stub";
  } catch (const CliError& e) {
    EXPECT_EQ(e.exitCode, kExitInput);
    EXPECT_NE(std::string(e.what()).find("no launcher-x64.exe in " + (dir / "stubs").string()), std::string::npos)
        << e.what();
  }
  ::unsetenv("ONESETUP_STUBS");

  // A file that is no icon is the icon's error, and nothing is written.
  std::ofstream(dir / "not.ico") << "GIF89a";
  project = Project();
  project.product = "Arch";
  project.source = (dir / "src").string();
  project.launcher = FIXTURE_LAUNCHER;
  project.icon = (dir / "not.ico").string();
  project.output = (dir / "out.exe").string();
  try {
    buildPackage(project, settings);
    ADD_FAILURE() << "built with a GIF for an icon";
  } catch (const CliError& e) {
    EXPECT_EQ(e.exitCode, kExitInput);
    EXPECT_STREQ(e.what(), ("icon " + project.icon + ": not an .ico file (no icon header)").c_str());
  }
  EXPECT_FALSE(fs::exists(project.output));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace onesetup
