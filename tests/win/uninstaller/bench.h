// The state an installation leaves, built by hand for the uninstaller's
// tests: an installation directory with files and a record, a copy of the
// built Uninstall.exe, the uninstall key, and a private temporary folder
// that the uninstaller is started with (TMP/TEMP), so that what it leaves
// there can be seen. The file helpers the tests use with it are in
// tests/win/support/scratch.h.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "tests/win/support/scratch.h"

namespace bench {

class Bench {
 public:
  // `product` names the windows and the uninstall key; keep it unique per test.
  explicit Bench(const std::string& product);
  ~Bench();
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  const std::string& product() const { return product_; }
  const std::string& installDir() const { return install_; }  // no trailing backslash
  const std::string& tempDir() const { return temp_; }        // with trailing backslash
  std::string path(const std::string& relative) const { return install_ + "\\" + relative; }

  // Copies the built uninstaller into the installation directory under `name`.
  void placeUninstaller(const std::string& name = "Uninstall.exe");
  // Writes `name` in the installation directory with writeUninstallRecord().
  void writeRecord(const std::vector<std::string>& files, const std::vector<std::string>& dirs,
                   const std::string& name = "Uninstall.inf");
  // DisplayName, UninstallString and a subkey "Extra" with a value.
  void registerProduct();

  // Starts installDir\exeName with `args` (may be empty) in the installation
  // directory, with TMP and TEMP set to tempDir(). Returns the process id.
  DWORD start(const std::string& args, const std::string& exeName = "Uninstall.exe");
  // Waits for the started process to end; false after `ms`.
  bool waitExit(DWORD ms = 15000);
  // The started process's exit code (STILL_ACTIVE while it runs).
  DWORD exitCode() const;
  // Remembers a process (found through its window) to end at tear-down if
  // it is still running.
  void adopt(DWORD pid);

  // Waits until tempDir() is empty again; false after `ms`.
  bool waitTempEmpty(DWORD ms = 20000);

 private:
  void clearKey();

  std::string product_;
  std::string root_;
  std::string install_;
  std::string temp_;
  HANDLE process_ = nullptr;
  std::vector<DWORD> adopted_;
};

}  // namespace bench
