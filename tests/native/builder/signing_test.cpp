// Signed packages: `onesetup build --sign` (and `sign =` in the project
// file) runs the publisher's signing command, here osslsigncode with a
// throwaway code-signing certificate, and the signed file still reads as a
// package, also with a second, nested signature. A command that fails or
// breaks the package leaves nothing behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/native/builder/shell_run.h"

namespace fs = std::filesystem;

namespace {

using onesetup::Result;

// Runs a shell command line; the tests quote what they pass.
Result sh(const std::string& command) { return onesetup::runShell(command); }

std::string quoted(const fs::path& path) {
  std::string out = "'";
  for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class Signing : public ::testing::Test {
 protected:
  // One certificate for the whole suite: key, self-signed certificate with
  // the code-signing usage, and the PKCS#12 file a publisher signs with.
  static void SetUpTestSuite() {
    keys_ = fs::temp_directory_path() / ("onesetup_signing_keys_" + std::to_string(::getpid()));
    fs::create_directories(keys_);
    writeText(keys_ / "pass.txt", "throwaway\n");
    const Result key = sh("cd " + quoted(keys_) +
                          " && openssl req -x509 -newkey rsa:2048 -nodes -days 2"
                          " -subj '/CN=OneSetup Test Publisher' -addext extendedKeyUsage=codeSigning"
                          " -keyout key.pem -out cert.pem"
                          " && openssl pkcs12 -export -inkey key.pem -in cert.pem -out cert.pfx"
                          " -passout file:pass.txt");
    ASSERT_EQ(key.code, 0) << key.output;
  }
  static void TearDownTestSuite() { fs::remove_all(keys_); }

  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("onesetup_signing_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    writeText(dir_ / "src/Program.txt", std::string(3000, 'p') + "end");
    writeText(dir_ / "src/sub/notes.txt", "some notes\r\n");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The signing command as a publisher writes it, with {in} and {out}.
  static std::string signCommand(const std::string& extra = "", const std::string& in = "{in}",
                                 const std::string& out = "{out}") {
    return "osslsigncode sign -pkcs12 " + (keys_ / "cert.pfx").string() + " -readpass " +
           (keys_ / "pass.txt").string() + " -n \"Test Product\" " + extra + "-in " + in + " -out " + out;
  }

  Result build(const fs::path& output, const std::string& extra, const std::string& launcher = FIXTURE_LAUNCHER) {
    return sh(std::string(ONESETUP_EXE) + " build --product 'Test Product' --source " + quoted(dir_ / "src") +
              " --launcher " + launcher + " --date 1000000000 -o " + quoted(output) + " " + extra);
  }

  Result onesetup(const std::string& args) { return sh(std::string(ONESETUP_EXE) + " " + args); }

  // osslsigncode accepts the signatures, and onesetup reads the package.
  void expectSignedPackage(const fs::path& pkg, int signatures, int entries = 3) {
    const Result check = sh("osslsigncode verify -CAfile " + quoted(keys_ / "cert.pem") + " -in " + quoted(pkg));
    EXPECT_EQ(check.code, 0) << check.output;
    EXPECT_NE(check.output.find("Number of verified signatures: " + std::to_string(signatures)), std::string::npos)
        << check.output;
    const Result v = onesetup("verify " + quoted(pkg));
    EXPECT_EQ(v.code, 0) << v.output;
    EXPECT_NE(v.output.find("OK, " + std::to_string(entries) + " entries, signed"), std::string::npos) << v.output;
    const Result l = onesetup("list " + quoted(pkg));
    EXPECT_EQ(l.code, 0) << l.output;
    EXPECT_NE(l.output.find("\\sub\\notes.txt"), std::string::npos) << l.output;
    const fs::path out = dir_ / ("out" + std::to_string(signatures));
    const Result x = onesetup("extract " + quoted(pkg) + " " + quoted(out));
    EXPECT_EQ(x.code, 0) << x.output;
    for (const char* f : {"Program.txt", "sub/notes.txt"})
      EXPECT_EQ(readText(out / f), readText(dir_ / "src" / f)) << f;
  }

  static fs::path keys_;
  fs::path dir_;
};

fs::path Signing::keys_;

TEST_F(Signing, SignedAndNestedSignedPackagesRead) {
  const fs::path pkg = dir_ / "setup.exe";
  const Result b = build(pkg, "--sign '" + signCommand() + "'");
  ASSERT_EQ(b.code, 0) << b.output;
  expectSignedPackage(pkg, 1);

  const fs::path nested = dir_ / "nested.exe";
  const Result n = sh(signCommand("-nest -h sha512 ", quoted(pkg), quoted(nested)));
  ASSERT_EQ(n.code, 0) << n.output;
  expectSignedPackage(nested, 2);

  // The same package unsigned is the signed one without its signature.
  const fs::path plain = dir_ / "plain.exe";
  ASSERT_EQ(build(plain, "").code, 0);
  const Result v = onesetup("verify " + quoted(plain));
  EXPECT_EQ(v.code, 0) << v.output;
  EXPECT_NE(v.output.find("OK, 3 entries, not signed"), std::string::npos) << v.output;
  const std::string plainBytes = readText(plain), signedBytes = readText(pkg);
  EXPECT_EQ(plainBytes.size() % 8, 0u);
  ASSERT_LT(plainBytes.size(), signedBytes.size());
  // Past the PE headers, which the signer updates (checksum, directory).
  EXPECT_EQ(signedBytes.substr(1024, plainBytes.size() - 1024), plainBytes.substr(1024));
}

TEST_F(Signing, ProjectFileCommandSeesPathsAsTheyAre) {
  // Paths full of what a shell would act on reach the command as they are.
  const fs::path odd = dir_ / "out $(touch pwned); `touch pwned2` 'q' \"d\"";
  const fs::path pkg = odd / "Set up.exe";
  fs::create_directories(odd);
  writeText(dir_ / "project.ini", "[package]\nsign = " + signCommand() + "\n");
  const Result b = sh("cd " + quoted(dir_) + " && " + ONESETUP_EXE +
                      " build project.ini --product 'Test Product'"
                      " --source src --launcher " +
                      FIXTURE_LAUNCHER + " -o " + quoted(pkg));
  ASSERT_EQ(b.code, 0) << b.output;
  expectSignedPackage(pkg, 1);
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
  EXPECT_FALSE(fs::exists(dir_ / "pwned2"));
  EXPECT_EQ(std::distance(fs::directory_iterator(odd), fs::directory_iterator()), 1);
}

TEST_F(Signing, AFailedOrBrokenSigningWritesNothing) {
  // Another package, signed properly, and a signer that first changes a
  // byte of the launcher's code (past the 1 KiB of headers).
  const fs::path other = keys_ / "other.exe";
  ASSERT_EQ(sh(std::string(ONESETUP_EXE) + " build --product Other --source " + quoted(dir_ / "src") + " --launcher " +
               FIXTURE_LAUNCHER + " -q -o " + quoted(other))
                .code,
            0);
  const fs::path tamper = keys_ / "tamper.sh";
  writeText(tamper, "#!/bin/sh\nprintf X | dd of=\"$1\" bs=1 seek=1100 conv=notrunc 2>/dev/null\nexec " +
                        signCommand("", "\"$1\"", "\"$2\"") + "\n");
  fs::permissions(tamper, fs::perms::owner_all);
  struct Case {
    const char* what;
    std::string command;
    const char* message;
    std::string options = "";
  };
  const Case cases[] = {
      {"another signed package", signCommand("", quoted(other), "{out}"), "the signing command changed the package"},
      {"launcher code changed", tamper.string() + " {in} {out}", "the signing command changed the package"},
      {"empty command", "", "the signing command is empty"},
      {"signer that hangs", "sleep 30", "signing failed: sleep did not end within 1 s and was stopped",
       "--sign-timeout 1"},
      {"command fails", "false {in} {out}", "signing failed: false exited with 1"},
      {"no such program", "no-such-signer-here {in} {out}", "signing failed: cannot start"},
      {"unterminated quote", "osslsigncode sign \"-in {in}", "unterminated \""},
      {"result unsigned", "cp {in} {out}", "the signing command left the package unsigned"},
      // Signed in place, then cut: the trailer no longer points at a record.
      {"result damaged", "truncate -s 2000 {in}", "signing broke the package"},
  };
  const fs::path pkg = dir_ / "setup.exe";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeText(pkg, "the previous package");
    const Result b = build(pkg, c.options + " --sign '" + c.command + "'");
    EXPECT_NE(b.code, 0) << b.output;
    EXPECT_NE(b.output.find(c.message), std::string::npos) << b.output;
    EXPECT_EQ(readText(pkg), "the previous package");
    // Neither the unsigned nor the signed temporary file is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2) << "only src and setup.exe";
  }
}

// A signature block that was tampered with after signing is reported as
// damaged, not read as if whole: a certificate table grown over appended
// bytes or whose entry length was changed is a fault of verify, and a
// header whose table does not end the file makes the package unreadable.
TEST_F(Signing, DamagedSignatureBlocks) {
  const fs::path pkg = dir_ / "setup.exe";
  ASSERT_EQ(build(pkg, "--sign '" + signCommand() + "'").code, 0);
  const std::string good = readText(pkg);
  const size_t pe = size_t(uint8_t(good[0x3C])) | size_t(uint8_t(good[0x3D])) << 8;
  const size_t directory = pe + 24 + 96 + 8 * 4;  // PE32, security directory
  auto word = [](const std::string& f, size_t at) {
    return uint32_t(uint8_t(f[at])) | uint32_t(uint8_t(f[at + 1])) << 8 | uint32_t(uint8_t(f[at + 2])) << 16 |
           uint32_t(uint8_t(f[at + 3])) << 24;
  };
  auto setWord = [](std::string& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + size_t(i)] = char(v >> (8 * i));
  };
  const uint32_t table = word(good, directory), size = word(good, directory + 4);
  ASSERT_EQ(uint64_t(table) + size, good.size());

  struct Case {
    const char* what;
    std::function<void(std::string&)> change;
    int list;             // and extract
    const char* message;  // in the output of verify and verify --strict, both 1
  };
  const Case cases[] = {
      {"table grown over 16 appended bytes",
       [&](std::string& f) {
         f.append(16, '\0');
         setWord(f, directory + 4, size + 16);
       },
       0, "signature block damaged: a certificate entry's length"},
      {"table grown over appended bytes that look like more table",
       [&](std::string& f) {
         f.append(16, '\x55');
         setWord(f, directory + 4, size + 16);
       },
       0, "signature block damaged"},
      {"entry length past the table", [&](std::string& f) { setWord(f, table, word(f, table) + 8); }, 0,
       "signature block damaged: a certificate entry's length reaches outside the table"},
      {"entry length below its header", [&](std::string& f) { setWord(f, table, 4); }, 0, "signature block damaged"},
      {"bytes appended after the table", [](std::string& f) { f.append(16, '\0'); }, 5,
       "damaged OneSetup package: the certificate table that the PE header names does not end the file"},
      {"table cut short", [](std::string& f) { f.resize(f.size() - 16); }, 5,
       "damaged OneSetup package: the certificate table that the PE header names does not end the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    c.change(bytes);
    const fs::path bad = dir_ / "bad.exe", out = dir_ / "out";
    writeText(bad, bytes);
    for (const char* strict : {"", "--strict "}) {
      const Result v = onesetup(std::string("verify ") + strict + quoted(bad));
      EXPECT_EQ(v.code, 1) << v.output;
      EXPECT_NE(v.output.find(c.message), std::string::npos) << v.output;
      EXPECT_EQ(v.output.find("out of memory"), std::string::npos) << v.output;
    }
    const Result l = onesetup("list " + quoted(bad));
    EXPECT_EQ(l.code, c.list) << l.output;
    EXPECT_NE(l.output.find(c.message), std::string::npos) << l.output;
    // The package's own bytes are whole, but extract passes only what
    // verify passes.
    fs::remove_all(out);
    const Result x = onesetup("extract " + quoted(bad) + " " + quoted(out));
    EXPECT_EQ(x.code, 5) << x.output;
    EXPECT_FALSE(fs::exists(out));
  }
}

// The offset and size in the launcher's locator of a package's bytes.
std::pair<uint32_t, uint32_t> locatorOf(const std::string& package) {
  const size_t at = package.find(std::string("OneSetup signed\x1A"));
  EXPECT_NE(at, std::string::npos);
  if (at == std::string::npos) return {0, 0};
  uint32_t v[2] = {};
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 4; ++i) v[k] |= uint32_t(uint8_t(package[at + 16 + size_t(4 * k + i)])) << (8 * i);
  return {v[0], v[1]};
}

// A launcher that nests the setup program and the uninstaller as the real
// one does gets all three signed: the uninstaller (with the product's
// version texts), the setup program, and the package, whose launcher points
// at the signed setup program. Without signing, nothing of it is there.
TEST_F(Signing, EveryProgramOfANestingLauncherIsSigned) {
  const fs::path pkg = dir_ / "setup.exe";
  const Result b = build(pkg, "--version company_name=ACME --sign '" + signCommand() + "'", NESTING_LAUNCHER);
  ASSERT_EQ(b.code, 0) << b.output;
  expectSignedPackage(pkg, 1, 5);  // and the two program entries
  const Result v = onesetup("verify " + quoted(pkg));
  EXPECT_NE(v.output.find("\nsigned: package, setup program, uninstaller\n"), std::string::npos) << v.output;

  const fs::path programs = dir_ / "programs";
  const Result x = onesetup("extract --programs " + quoted(pkg) + " " + quoted(programs));
  ASSERT_EQ(x.code, 0) << x.output;
  for (const char* program : {"Setup.exe", "Uninstall.exe"}) {
    const Result check =
        sh("osslsigncode verify -CAfile " + quoted(keys_ / "cert.pem") + " -in " + quoted(programs / program));
    EXPECT_EQ(check.code, 0) << program << "\n" << check.output;
  }
  const Result texts = sh("strings -el " + quoted(programs / "Uninstall.exe"));
  for (const char* text : {"\nUninstall Test Product\n", "\nACME\n", "\nUninstall.exe\n"})
    EXPECT_NE(texts.output.find(text), std::string::npos) << text << texts.output;

  // The locator names the signed setup program's record: "pack" and its
  // 16-byte header plus packed size.
  const std::string bytes = readText(pkg);
  const auto [offset, size] = locatorOf(bytes);
  ASSERT_LT(uint64_t(offset) + size, bytes.size());
  EXPECT_EQ(bytes.substr(offset, 4), "pack");
  EXPECT_EQ(uint8_t(bytes[offset + 4]) | uint8_t(bytes[offset + 5]) << 8 | uint8_t(bytes[offset + 6]) << 16, size - 16);

  // Unsigned, the same launcher makes a package as it always did.
  const fs::path plain = dir_ / "plain.exe";
  ASSERT_EQ(build(plain, "", NESTING_LAUNCHER).code, 0);
  const Result p = onesetup("verify " + quoted(plain));
  EXPECT_NE(p.output.find("OK, 3 entries, not signed\n"), std::string::npos) << p.output;
  EXPECT_EQ(p.output.find("signed:"), std::string::npos) << p.output;
  EXPECT_EQ(locatorOf(readText(plain)), std::make_pair(0u, 0u));
  // Its programs are the launcher's own, and unsigned.
  const Result own = onesetup("extract --programs " + quoted(plain) + " " + quoted(dir_ / "own"));
  ASSERT_EQ(own.code, 0) << own.output;
  EXPECT_EQ(readText(dir_ / "own/Uninstall.exe"),
            readText(fs::path(NESTING_LAUNCHER).parent_path() / "uninstaller.exe"));
  EXPECT_EQ(readText(dir_ / "own/Setup.exe"), readText(fs::path(NESTING_LAUNCHER).parent_path() / "setup.exe"));
}

// A signer that fails on one of the programs stops the build as one that
// fails on the package does, naming the program.
TEST_F(Signing, ASignerThatBreaksAProgramWritesNothing) {
  // Signs properly, except on its call number N, where it does `what`.
  int scripts = 0;
  auto signerFailingAt = [&](int n, const std::string& what) {
    const fs::path script = dir_ / ("signer" + std::to_string(++scripts) + ".sh");
    writeText(script, "#!/bin/sh\ncount=$(cat " + quoted(dir_ / "calls") + " 2>/dev/null || echo 0)\n" +
                          "count=$((count + 1)); echo $count >" + quoted(dir_ / "calls") + "\n" +
                          "if [ $count = " + std::to_string(n) + " ]; then " + what + "; exit; fi\nexec " +
                          signCommand("", "\"$1\"", "\"$2\"") + "\n");
    fs::permissions(script, fs::perms::owner_all);
    return script.string() + " {in} {out}";
  };
  struct Case {
    const char* what;
    std::string command;
    const char* message;
  };
  const Case cases[] = {
      {"uninstaller left unsigned", signerFailingAt(1, "cp \"$1\" \"$2\""),
       "the signing command left the uninstaller unsigned"},
      {"setup program changed",
       signerFailingAt(2, "printf X | dd of=\"$1\" bs=1 seek=1100 conv=notrunc 2>/dev/null; " +
                              signCommand("", "\"$1\"", "\"$2\"")),
       "the signing command changed the setup program"},
      {"setup program signer fails", signerFailingAt(2, "exit 3"), "signing failed"},
  };
  const fs::path pkg = dir_ / "setup.exe";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir_ / "calls");
    const Result b = build(pkg, "--sign '" + c.command + "'", NESTING_LAUNCHER);
    EXPECT_NE(b.code, 0) << b.output;
    EXPECT_NE(b.output.find(c.message), std::string::npos) << b.output;
    EXPECT_FALSE(fs::exists(pkg));
    for (const auto& e : fs::directory_iterator(dir_))
      EXPECT_EQ(e.path().filename().string().rfind(".setup.exe.", 0), std::string::npos) << e.path();
  }
}

TEST_F(Signing, AnInterruptedBuildLeavesNoTemporaryFiles) {
  // The signer stops the build as Ctrl-C or a kill would, while the
  // temporary folder holds the package.
  const Result b = build(dir_ / "setup.exe", "--sign 'sh -c \"kill -TERM $PPID; exec sleep 30\" {in} {out}'");
  EXPECT_NE(b.code, 0) << b.output;
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"src"});
}

}  // namespace
