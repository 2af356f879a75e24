/*
 * Builds by hand a per-test installation under the temp path: a root folder named from the process
 * id and a counter, holding an install folder and a private tmp folder. The product's uninstall
 * key is cleared both when the bench is made and when it goes. start runs a program from the
 * install folder with TMP and TEMP pointed at the private folder. The destructor ends the started
 * process and every adopted process before deleting the root and the key.
 */
#include "tests/win/uninstaller/bench.h"

#include <cstdio>

#include "format/uninstall_record.h"
#include "win/registry.h"
#include "tests/win/driver/gui_driver.h"
#include "uninstaller/removal.h"

#ifndef UNINSTALLER_EXE
#error "UNINSTALLER_EXE must name the built Uninstall.exe"
#endif

namespace bench {

using namespace onesetup::test;

Bench::Bench(const std::string& product) : product_(product) {
  char tmp[MAX_PATH];
  GetTempPathA(MAX_PATH, tmp);
  static int counter = 0;
  char name[64];
  // The static counter separates benches within one process, and the pid separates processes,
  // giving names like "uninst-1234-1".
  std::snprintf(name, sizeof name, "uninst-%lu-%d", GetCurrentProcessId(), ++counter);
  root_ = std::string(tmp) + name;
  install_ = root_ + "\\install";
  temp_ = root_ + "\\tmp\\";
  CreateDirectoryA(root_.c_str(), nullptr);
  CreateDirectoryA(install_.c_str(), nullptr);
  CreateDirectoryA(temp_.c_str(), nullptr);
  // Clears a key left by an earlier run, so each test starts without it.
  clearKey();
}

Bench::~Bench() {
  // Nothing the test started may outlive it, or the next test would find
  // its windows.
  if (process_) {
    // A zero-length wait returning WAIT_TIMEOUT means the process still runs; it is then ended
    // with exit code 1.
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 1);
    CloseHandle(process_);
  }
  for (DWORD pid : adopted_) {
    HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (!h) continue;
    if (WaitForSingleObject(h, 0) == WAIT_TIMEOUT) {
      TerminateProcess(h, 1);
      // Waits up to 5 s so that the adopted process's windows and file handles are gone before the
      // folder is deleted.
      WaitForSingleObject(h, 5000);
    }
    CloseHandle(h);
  }
  onesetup::deleteTree(root_);
  clearKey();
}

void Bench::clearKey() {
  // The empty name would be the Uninstall key itself.
  if (!product_.empty()) onesetup::regDeleteTree(HKEY_LOCAL_MACHINE, onesetup::uninstallKey(product_).c_str());
}

void Bench::placeUninstaller(const std::string& name) {
  CopyFileA(windowsPath(UNINSTALLER_EXE).c_str(), path(name).c_str(), FALSE);
}

void Bench::writeRecord(const std::vector<std::string>& files, const std::vector<std::string>& dirs,
                        const std::string& name) {
  writeFile(path(name), onesetup::writeUninstallRecord(product_, files, dirs));
}

void Bench::registerProduct() {
  const std::string key = onesetup::uninstallKey(product_);
  onesetup::regWrite(HKEY_LOCAL_MACHINE, key.c_str(), "DisplayName", product_.c_str());
  onesetup::regWrite(HKEY_LOCAL_MACHINE, key.c_str(), "UninstallString", path("Uninstall.exe").c_str());
  onesetup::regWrite(HKEY_LOCAL_MACHINE, (key + "\\Extra").c_str(), "Note", "nested");
}

DWORD Bench::start(const std::string& args, const std::string& exeName) {
  // The environment of this process with TMP and TEMP replaced.
  std::string env;
  // The environment block is a run of NUL-terminated strings, ended by an empty one.
  for (const char* p = GetEnvironmentStringsA(); *p; p += lstrlenA(p) + 1) {
    std::string var = p;
    // The first five characters are upper-cased, so "Tmp=" or "temp=" also match; the rfind calls
    // at position 0 below are prefix tests.
    std::string upper = var.substr(0, 5);
    CharUpperA(&upper[0]);
    if (upper.rfind("TMP=", 0) == 0 || upper.rfind("TEMP=", 0) == 0) continue;
    env += var;
    env += '\0';
  }
  env += "TMP=" + temp_;
  env += '\0';
  env += "TEMP=" + temp_;
  env += '\0';
  // A second NUL ends the block.
  env += '\0';

  std::string exe = path(exeName);
  // The exe path is quoted because the temp path may contain blanks.
  std::string commandLine = "\"" + exe + "\"";
  if (!args.empty()) commandLine += " " + args;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessA may modify the command line, so it gets a writable buffer. On failure this
  // returns 0 and leaves `process_` unchanged.
  if (!CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, &env[0], install_.c_str(), &si, &pi))
    return 0;
  CloseHandle(pi.hThread);
  // Only the latest started process is kept for waitExit, exitCode and tear-down.
  process_ = pi.hProcess;
  return pi.dwProcessId;
}

// Returns false when nothing was started.
bool Bench::waitExit(DWORD ms) { return process_ && WaitForSingleObject(process_, ms) == WAIT_OBJECT_0; }

DWORD Bench::exitCode() const {
  // Gives STILL_ACTIVE when nothing was started, as it does for a running process.
  DWORD code = STILL_ACTIVE;
  if (process_) GetExitCodeProcess(process_, &code);
  return code;
}

void Bench::adopt(DWORD pid) { adopted_.push_back(pid); }

bool Bench::waitTempEmpty(DWORD ms) {
  // Polls until listing temp_ finds no names other than "." and "..".
  return waitFor([&] { return listNames(temp_).empty(); }, ms);
}

}  // namespace bench
