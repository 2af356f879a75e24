// Test helpers shared by the Windows tests: files and folders (a scratch
// folder that is removed again, whole files written and read, listings), and
// reading what the probe program reported.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace onesetup::test {

// A fresh folder "<temp>\<name> <pid>\" (name may contain blanks), removed
// with everything in it when the object goes.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  // The folder, ending with a backslash.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A Linux path (/a/b, as CMake and the scripts pass the built programs) in
// Wine's form (Z:\a\b); a Windows path unchanged.
std::string windowsPath(const std::string& path);

bool exists(const std::string& path);  // file or directory
bool isDirectory(const std::string& path);

// Removes `dir` (with or without a trailing backslash) and everything in
// it, read-only files and folders included; harmless when it is missing.
void removeTree(const std::string& dir);

// Writes `content` to the file, replacing it; false on failure.
bool writeFile(const std::string& name, const std::string& content);
// The whole file, while others may hold it open for writing; "" when it
// cannot be opened.
std::string readFile(const std::string& name);

// Names (not paths) in `dir` matching `pattern` ("~TQ*"), without "." and
// "..", sorted. `dir` may lack the trailing backslash.
std::vector<std::string> listNames(const std::string& dir, const std::string& pattern = "*");

// `seed` repeated to `size` bytes: content that packs well, so that a
// package really carries a packed stream.
std::string repetitive(const std::string& seed, size_t size);

// What the probe program wrote, see tests/win/launcher/probe.cpp.
struct ProbeReport {
  bool present = false;
  std::string commandLine;
  std::string firstArgument;
  std::string currentDir;
  int show = -2;
};

// Reads the report, waiting up to `ms` for it to appear.
ProbeReport readProbeReport(const std::string& file, DWORD ms);

}  // namespace onesetup::test
