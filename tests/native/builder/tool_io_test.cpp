// What onesetup reads and where it writes: an output that would replace one
// of the build's inputs, land in its source folder or replace something
// that is no regular file; inputs that are no regular file; a damaged
// launcher image in a large package; records that many entries share; a
// link that appears under extract's folder after the checks.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "encoder/jc_encoder.h"
#include "format/bytes.h"
#include "format/crc32.h"
#include "tests/native/builder/package_fixture.h"
#include "tests/native/builder/shell_run.h"
#include "tests/native/builder/test_files.h"

namespace fs = std::filesystem;

namespace onesetup {
namespace {

using Bytes = std::vector<uint8_t>;

// `path` quoted for the shell.
std::string sq(const fs::path& path) {
  std::string out = "'";
  for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

Result run(const std::string& args, const std::string& exe = ONESETUP_EXE) {
  return runShell("env -u ONESETUP_STUBS " + exe + " " + args);
}

using test::childPeakKib;
using test::readBytes;
using test::writeBytes;
using test::writeText;

// Everything below `dir` as it is: each name with its type, and the bytes
// of each regular file (links and other nodes are not followed or read).
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> all;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const fs::file_status st = it->symlink_status();
    std::string what = std::to_string(int(st.type()));
    if (st.type() == fs::file_type::regular) {
      const Bytes b = readBytes(it->path());
      what += ":" + std::string(b.begin(), b.end());
    } else if (st.type() == fs::file_type::symlink) {
      what += ":" + fs::read_symlink(it->path()).string();
    }
    all[it->path().lexically_relative(dir).string()] = what;
  }
  return all;
}

class ToolIo : public ::testing::Test {
 protected:
  void SetUp() override {
    crc32BuildTable();
    dir_ = fs::temp_directory_path() / ("onesetup_tool_io_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    writeText(dir_ / "src/Program.txt", std::string(3000, 'p') + "end");
    writeText(dir_ / "src/sub/a.txt", "packaged a");
    writeText(dir_ / "info.txt", "Line one\n");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A build of src with the fixture launcher; `extra` comes last, so its
  // options win.
  Result build(const std::string& extra) {
    return run("build --product Tool --source " + sq(dir_ / "src") +
               " --launcher " FIXTURE_LAUNCHER " --date 1000000000 -q " + extra);
  }

  fs::path dir_;
};

TEST_F(ToolIo, OutputIsNeitherAnInputNorInTheSourceFolderNorANode) {
  const fs::path stub = dir_ / "stub.exe", info = dir_ / "info.txt";
  fs::copy_file(FIXTURE_LAUNCHER, stub);
  writeText(dir_ / "self.ini", "[package]\nproduct = Tool\nsource = src\noutput = self.ini\n");
  fs::create_directory_symlink(dir_ / "src", dir_ / "srclink");
  fs::create_hard_link(dir_ / "src/Program.txt", dir_ / "hard.txt");
  fs::create_symlink(stub, dir_ / "stub-link.exe");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir_ / "folder");
  // A device node like /dev/null, where root can make one.
  const bool node = ::mknod((dir_ / "null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  struct Case {
    const char* what;
    std::string args;  // after the common build options
    std::string message;
  };
  const Case cases[] = {
      {"project file's own name", "--launcher " + sq(stub), "is the project file"},
      {"launcher", "--launcher " + sq(stub) + " -o " + sq(stub), "is the launcher image"},
      {"info file", "--info " + sq(info) + " -o " + sq(info), "is the info file"},
      {"link to the launcher", "--launcher " + sq(stub) + " -o " + sq(dir_ / "stub-link.exe"), "is the launcher image"},
      {"hard link of a source file", "-o " + sq(dir_ / "hard.txt"), "is the source file"},
      {"new file in the source folder", "-o " + sq(dir_ / "src/Setup.exe"), "lies inside the source folder"},
      {"through a link to the source folder", "-o " + sq(dir_ / "srclink/Setup.exe"), "lies inside the source folder"},
      {"FIFO", "-o " + sq(dir_ / "fifo"), "is not a regular file"},
      {"folder", "-o " + sq(dir_ / "folder"), "is not a regular file"},
      {"device node", node ? "-o " + sq(dir_ / "null") : "", "is not a regular file"},
  };
  const auto before = snapshot(dir_);
  for (const Case& c : cases) {
    if (c.args.empty()) continue;  // no device node without root
    SCOPED_TRACE(c.what);
    const std::string args =
        std::string(c.what) == "project file's own name"
            ? "build " + sq(dir_ / "self.ini") + " " + c.args
            : "build --product Tool --source " + sq(dir_ / "src") + " --launcher " + FIXTURE_LAUNCHER + " -q " + c.args;
    const Result r = run(args);
    EXPECT_EQ(r.code, 2) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_EQ(snapshot(dir_), before) << "something was written";
  }
  // A new name beside the inputs, and a link at the output's name that
  // leads nowhere (it is replaced, not followed), are fine.
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling.exe");
  for (const char* name : {"Setup.exe", "dangling.exe"}) {
    const Result r = build("-o " + sq(dir_ / name));
    EXPECT_EQ(r.code, 0) << name << ": " << r.output;
  }
}

// Without AddressSanitizer, whose shadow memory needs more address space
// than any sane limit, a reader that tried to hold an endless input would
// fail at 1 GB instead of taking the machine's memory.
#if defined(__SANITIZE_ADDRESS__)
const char kMemoryLimit[] = "";
#else
const char kMemoryLimit[] = "ulimit -v 1000000; ";
#endif

TEST_F(ToolIo, PackagesAndLaunchersMustBeRegularFiles) {
  struct Case {
    std::string args;
    int code;
    const char* message;
  };
  const std::string out = sq(dir_ / "out");
  const Case cases[] = {
      {"verify /dev/zero", 1, "package /dev/zero is not a regular file"},
      {"list /dev/zero", 5, "package /dev/zero is not a regular file"},
      {"extract /dev/zero " + out, 5, "package /dev/zero is not a regular file"},
      {"verify <(yes)", 1, "is not a regular file"},
      {"build --product Tool --source " + sq(dir_ / "src") + " --launcher /dev/zero -o " + out, 3,
       "launcher image /dev/zero is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = runShell(
        "bash -c " + sq(std::string(kMemoryLimit) + "exec env -u ONESETUP_STUBS " + ONESETUP_EXE + " " + c.args));
    EXPECT_EQ(r.code, c.code) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir_ / "out"));
  }
}

TEST_F(ToolIo, ListOfADamagedImageReadsABoundedWindow) {
  // The launcher's "PE\0\0" has one byte changed, so its version cannot be
  // found; 512 MiB of the data area that no entry uses (sparse) follow the
  // one record. Looking for the version in all of it would hold it all.
  Bytes launcher = readBytes(FIXTURE_LAUNCHER);
  launcher[readLe32(&launcher[0x3C]) + 1] = 'X';
  test::PackageFixture f;
  f.launcher = launcher;
  f.product = "Damaged";
  const Bytes alpha = {'a', 'l', 'p', 'h', 'a'};
  f.records = {test::storedRecord(alpha)};
  f.entries = {{"\\a.txt", 0x20, 1000000000, uint32_t(alpha.size()), 0x20, 0}};
  const Bytes whole = test::writePackage(f);
  const size_t tail = readLe32(&whole[whole.size() - 4]) + 4;  // descriptor record and trailer
  const fs::path pkg = dir_ / "damaged.exe";
  writeBytes(pkg, Bytes(whole.begin(), whole.end() - long(tail)));
  fs::resize_file(pkg, whole.size() - tail + (uint64_t(512) << 20));
  std::ofstream(pkg, std::ios::binary | std::ios::app)
      .write(reinterpret_cast<const char*>(&whole[whole.size() - tail]), std::streamsize(tail));

  const Result l = run("list " + sq(pkg));
  EXPECT_EQ(l.code, 0) << l.output;
  EXPECT_NE(l.output.find("Version: (launcher image not readable)"), std::string::npos) << l.output;
  EXPECT_NE(l.output.find("\\a.txt"), std::string::npos) << l.output;
  EXPECT_LT(childPeakKib(), 256 * 1024) << "the data area was read to look for the version";
}

TEST_F(ToolIo, SharedRecordsAreBoundedByTheMaximumSize) {
  // 20 entries share one record of 4 MiB of zero bytes: 80 MiB to write
  // from a package of a few KiB.
  const Bytes zeros(4 << 20, 0);
  const Bytes stream = jcEncode(zeros.data(), zeros.size());
  Bytes record = {'p', 'a', 'c', 'k'};
  for (uint32_t v : {uint32_t(stream.size()), uint32_t(zeros.size()), crc32(stream.data(), uint32_t(stream.size()))})
    test::putLe32(record, v);
  record.insert(record.end(), stream.begin(), stream.end());
  test::PackageFixture f;
  f.product = "Shared";
  f.records = {record};
  for (int i = 0; i < 20; ++i)
    f.entries.push_back({"\\z" + std::to_string(i) + ".bin", 0x20, 1000000000, uint32_t(zeros.size()), 0x20, 0});
  const fs::path pkg = dir_ / "shared.exe";
  writeBytes(pkg, test::writePackage(f));

  // The same record asking for almost 2 GiB, with bit data that is rubbish:
  // the default bound for a small package refuses it before unpacking.
  Bytes rubbish = {'J', 'C'};
  rubbish.resize(64, 0xA5);
  const uint32_t huge = 0x7FFFFFF0;
  writeLe32(&rubbish[2], huge);
  Bytes lying = {'p', 'a', 'c', 'k'};
  for (uint32_t v : {uint32_t(rubbish.size()), huge, crc32(rubbish.data(), uint32_t(rubbish.size()))})
    test::putLe32(lying, v);
  lying.insert(lying.end(), rubbish.begin(), rubbish.end());
  f.records = {lying};
  f.entries.resize(2);
  const fs::path big = dir_ / "big.exe";
  writeBytes(big, test::writePackage(f));

  const std::string out = sq(dir_ / "out");
  struct Case {
    std::string args;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"verify --max-size 64M " + sq(pkg), 1, "the entries unpack to more than 67108864 bytes"},
      {"extract --max-size 64M " + sq(pkg) + " " + out, 5, "the entries unpack to more than 67108864 bytes"},
      {"verify --max-size 80M " + sq(pkg), 0, "note: entry \\z19.bin: shares its data record with \\z0.bin"},
      {"verify " + sq(big), 1, "the entries unpack to more than 1073741824 bytes"},
      {"extract " + sq(big) + " " + out, 5, "the entries unpack to more than 1073741824 bytes"},
      {"verify --max-size 0 " + sq(pkg), 2, "--max-size needs a number of bytes"},
      {"verify --max-size 5X " + sq(pkg), 2, "--max-size needs a number of bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = run(c.args);
    EXPECT_EQ(r.code, c.code) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir_ / "out")) << "extract wrote";
  }
  // Within the bound every sharer is written.
  const Result x = run("extract --max-size 80M " + sq(pkg) + " " + out);
  ASSERT_EQ(x.code, 0) << x.output;
  EXPECT_EQ(readBytes(dir_ / "out/z0.bin"), zeros);
  EXPECT_EQ(readBytes(dir_ / "out/z19.bin"), zeros);
}

TEST_F(ToolIo, NoWriteFollowsALinkThatAppearsAfterTheChecks) {
  const fs::path pkg = dir_ / "setup.exe";
  ASSERT_EQ(build("-o " + sq(pkg)).code, 0);
  writeText(dir_ / "outside/a.txt", "precious");
  const fs::path existing = dir_ / "existing", fresh = dir_ / "fresh";
  fs::create_directories(existing / "sub");
  struct Case {
    const char* what;
    fs::path dir;
    std::string hook;  // run between the checks and the writes
  };
  const std::string outside = sq(dir_ / "outside");
  const Case cases[] = {
      {"existing folder", existing,
       "rm -r " + sq(existing / "sub") + " && ln -s " + outside + " " + sq(existing / "sub")},
      // A new folder is filled under a temporary name beside it.
      {"new folder", fresh, "for d in " + sq(dir_) + "/.fresh.*; do ln -s " + outside + " \"$d/sub\"; done"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = run("extract " + sq(pkg) + " " + sq(c.dir),
                         "ONESETUP_TEST_BEFORE_WRITES=" + sq(c.hook) + " " + ONESETUP_HOOKED_EXE);
    EXPECT_EQ(r.code, 4) << r.output;
    EXPECT_NE(r.output.find("has become a symbolic link"), std::string::npos) << r.output;
    EXPECT_EQ(snapshot(dir_ / "outside"), (std::map<std::string, std::string>{{"a.txt", "1:precious"}}));
  }
  EXPECT_FALSE(fs::exists(fresh));
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().rfind(".fresh.", 0), std::string::npos) << e.path();
}

}  // namespace
}  // namespace onesetup
