// Test helpers shared by the support and launcher tests: a scratch folder
// that is removed again, and reading what the probe program reported.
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

// Removes a folder tree; harmless when it is missing.
void removeTree(const std::string& dir);

// Writes `content` to a new file; false on failure.
bool writeFile(const std::string& name, const std::string& content);

// Names (not paths) in `dir` matching `pattern` ("~TQ*"), sorted.
std::vector<std::string> listNames(const std::string& dir, const std::string& pattern);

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
