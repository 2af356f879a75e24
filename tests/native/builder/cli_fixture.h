// The onesetup command run as a subprocess on a small fixture folder: the
// fixture that the command-line tests share (one class for the suite, so
// it lives outside any anonymous namespace).
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "format/crc32.h"
#include "tests/native/builder/shell_run.h"
#include "tests/native/builder/test_files.h"

namespace fs = std::filesystem;

namespace onesetup {

using Bytes = std::vector<uint8_t>;

// Runs onesetup (or `exe`) with `env` (NAME=VALUE ...) added to an
// environment without ONESETUP_STUBS.
inline Result run(const std::string& args, const std::string& env = "", const std::string& exe = ONESETUP_EXE) {
  return runShell("env -u ONESETUP_STUBS " + env + " " + exe + " " + args);
}

using test::readBytes;
using test::writeBytes;
using test::writeText;

class OnesetupCli : public ::testing::Test {
 protected:
  void SetUp() override {
    crc32BuildTable();
    dir_ = fs::temp_directory_path() / ("onesetup_cli_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    writeText(dir_ / "src/Program.txt", std::string(3000, 'p') + "end");
    writeText(dir_ / "src/sub/deeper/notes.txt", "some notes\r\nsome notes\r\nsome notes\r\n");
    writeText(dir_ / "src/sub/settings.ini", "[a]\nb=1\n");
    writeText(dir_ / "src/empty.dat", "");
    Bytes binary(70000);
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = uint8_t((i * 7919) >> (i % 5));
    writeBytes(dir_ / "src/bin/data.bin", binary);
    writeText(dir_ / "info.txt", "Line one\nLine two\n");
    writeText(dir_ / "project.ini",
              "[package]\nproduct = Test Product\ninfo = info.txt\nsource = src\n"
              "[entries]\nshortcut = Program.txt\nno_overwrite = sub/settings.ini\nremove_dir = old\n"
              "remove_file = old/gone.txt\n"
              "[version]\nfile_version = 2.3.4.5\nspecial_build = nightly\ncomments = test build\n");
  }
  void TearDown() override { fs::remove_all(dir_); }

  Result build(const std::string& output, const std::string& extra = "") {
    return run("build " + (dir_ / "project.ini").string() + " --launcher " + FIXTURE_LAUNCHER +
               " --date 1000000000 -o " + (dir_ / output).string() + " " + extra);
  }

  fs::path dir_;
};

}  // namespace onesetup
