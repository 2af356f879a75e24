#include "tool/package_signing.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#include "tool/file_io.h"
#include "tool/interrupt_cleanup.h"
#include "tool/package_check.h"
#include "tool/sign_command.h"
#include "format/bytes.h"
#include "format/package_end.h"
#include "format/pe_headers.h"

namespace fs = std::filesystem;

namespace onesetup {

namespace {

// Offsets of the two fields of a PE image that a signer rewrites besides
// appending its certificate table: the checksum and the certificate
// (security) directory entry. `head` is the image's start; 0 when it holds
// no optional header with that entry.
struct SignerFields {
  uint64_t checksum = 0, certificateEntry = 0;
};

SignerFields signerFields(const uint8_t* head, size_t length) {
  SignerFields f;
  const PeHeaders headers = readPeHeaders(head, length);
  const uint64_t entry = peDataDirectoryOffset(headers, kSecurityDirectory);
  if (entry == 0 || entry + 8 > length) return f;
  f.checksum = headers.optional + 64;
  f.certificateEntry = entry;
  return f;
}

// True when the first `original.size()` bytes of `signedFile` are those of
// `original` apart from the signer's fields, and its certificate table
// starts right after them: the signer added its signature and nothing
// else. Reads both a piece at a time.
bool holdsSamePackage(const FileReader& signedFile, const FileReader& original) {
  uint8_t head[kPackageHeadSize];
  const size_t headLength = size_t(std::min<uint64_t>(signedFile.size(), sizeof head));
  signedFile.read(0, headLength, head);
  const PackageEnd end = packageEnd(head, headLength, signedFile.size());
  if (!end.signed_ || end.end != original.size()) return false;
  const SignerFields fields = signerFields(head, headLength);
  if (fields.checksum == 0) return false;
  std::vector<uint8_t> a(size_t(1) << 20), b(a.size());
  for (uint64_t at = 0; at < original.size(); at += a.size()) {
    const size_t n = size_t(std::min<uint64_t>(a.size(), original.size() - at));
    signedFile.read(at, n, a.data());
    original.read(at, n, b.data());
    for (const auto& [offset, length] : {std::pair<uint64_t, size_t>{fields.checksum, 4}, {fields.certificateEntry, 8}})
      for (uint64_t k = offset; k < offset + length; ++k)
        if (k >= at && k < at + n) a[size_t(k - at)] = b[size_t(k - at)];
    if (std::memcmp(a.data(), b.data(), n) != 0) return false;
  }
  return true;
}

// One run of the signing command in a fresh folder of our own (see
// signPackage): `writeUnsigned` writes the file to sign, of which a copy
// is kept to compare with. The folder goes when the run does.
class SigningRun {
 public:
  SigningRun(const Project& project, unsigned timeoutSeconds,
             const std::function<void(const std::string&)>& writeUnsigned)
      : owned_{makeFolderBeside(fs::absolute(project.output))},
        folder_(owned_.path),
        interrupted_(folder_.string(), {"package.exe", "unsigned.exe", "signed.exe"}) {
    std::vector<std::string> words;
    std::string error;
    if (!splitCommand(project.sign, words, error)) throw CliError(kExitUsage, error);
    std::error_code ec;
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) throw CliError(kExitOutput, "cannot make " + folder_.string() + " private: " + ec.message());
    kept_ = (folder_ / "package.exe").string();
    const std::string in = (folder_ / "unsigned.exe").string(), out = (folder_ / "signed.exe").string();
    writeUnsigned(kept_);
    if (!fs::copy_file(kept_, in, ec) || ec) throw CliError(kExitOutput, "cannot write " + in + ": " + ec.message());
    const int code = runProgram(substitutePaths(words, in, out), timeoutSeconds, error);
    if (code < 0) throw CliError(kExitOutput, "signing failed: " + error);
    if (code != 0) throw CliError(kExitOutput, "signing failed: " + words[0] + " exited with " + std::to_string(code));
    signed_ = writesSeparateOutput(words) ? out : in;
  }
  SigningRun(const SigningRun&) = delete;
  SigningRun& operator=(const SigningRun&) = delete;

  const std::string& signedFile() const { return signed_; }
  // True when the signed file holds the file that was signed (holdsSamePackage).
  bool keptWhole(const FileReader& signedFile) const {
    return holdsSamePackage(signedFile, FileReader(kept_, kExitOutput, "unsigned file"));
  }

 private:
  // Removed whatever happens, also when the constructor throws.
  struct Owned {
    fs::path path;
    ~Owned() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } owned_;
  const fs::path& folder_;
  InterruptCleanup interrupted_;
  std::string kept_, signed_;
};

const char kChangedByCommand[] =
    "(a signer may only set the checksum and the certificate directory entry and append the certificate table)";

}  // namespace

std::vector<uint8_t> signProgram(const Project& project, unsigned timeoutSeconds, const std::string& what,
                                 std::vector<uint8_t> program) {
  // The signer pads to a multiple of 8 before its table; padded here, the
  // program it returns is this one with the table after it.
  program.resize((program.size() + 7) / 8 * 8, 0);
  const SigningRun run(project, timeoutSeconds,
                       [&](const std::string& path) { writeFileReplacing(path, program.data(), program.size()); });
  const FileReader signedFile(run.signedFile(), kExitOutput, "signed " + what);
  std::vector<uint8_t> bytes(size_t(signedFile.size()));
  signedFile.read(0, bytes.size(), bytes.data());
  const PackageEnd end = packageEndInFile(bytes.data(), bytes.size());
  if (!end.signed_ || end.brokenTable)
    throw CliError(kExitOutput, "the signing command left the " + what + " unsigned");
  if (!run.keptWhole(signedFile))
    throw CliError(kExitOutput, "the signing command changed the " + what + " " + kChangedByCommand);
  return bytes;
}

uint64_t signPackage(const Project& project, unsigned timeoutSeconds,
                     const std::function<void(const std::string&)>& writeUnsigned) {
  const SigningRun run(project, timeoutSeconds, writeUnsigned);
  std::string error;
  const FileReader signedFile(run.signedFile(), kExitOutput, "signed package");
  PackageView view;
  if (!readPackageDescriptor(signedFile, view, error))
    throw CliError(kExitOutput, "signing broke the package: " + error);
  std::string fault;
  checkPackage(
      signedFile, view, false, std::numeric_limits<uint64_t>::max(),
      [&](bool isFault, const std::string& line) {
        if (isFault && fault.empty()) fault = line;
      },
      [](size_t, Content&) {});
  if (!fault.empty()) throw CliError(kExitOutput, "signing broke the package: " + fault);
  if (!view.isSigned) throw CliError(kExitOutput, "the signing command left the package unsigned");
  if (!run.keptWhole(signedFile))
    throw CliError(kExitOutput, std::string("the signing command changed the package ") + kChangedByCommand);
  OutputFile file(project.output);
  std::vector<uint8_t> piece(size_t(1) << 20);
  for (uint64_t at = 0; at < signedFile.size(); at += piece.size()) {
    const size_t n = size_t(std::min<uint64_t>(piece.size(), signedFile.size() - at));
    signedFile.read(at, n, piece.data());
    file.write(piece.data(), n);
  }
  file.commit();
  return signedFile.size();
}

}  // namespace onesetup
