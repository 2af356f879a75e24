// Not a test: the measurements behind bench/install.sh, run under Wine.
//
//   install_bench install SETUP PACKAGE PRODUCT DIR
//       starts SETUP with PACKAGE, drives the wizard to the progress page as
//       the wizard tests do and installs into DIR (which must not exist);
//       prints the seconds from the install click to the finished page, the
//       entries the bar counted, and the setup program's peak working set
//       in bytes at the finished page and before the install click (what
//       Wine and the wizard take without a run).
//   install_bench copy SRC DST
//       copies the tree SRC into DST (made new), one file at a time with
//       CreateFileA, ReadFile and WriteFile through one reused buffer; prints
//       the seconds and the number of files.
//   install_bench idle
//       prints its own peak working set in bytes: what Wine takes for a
//       program that does next to nothing.
//   install_bench decode PACKAGE
//       reads and unpacks every file record of PACKAGE as the setup program
//       does, writing nothing; prints the seconds.
// Every path may be a Unix path (it is reached through drive Z:).
#include <windows.h>
// After windows.h.
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "format/packed_record.h"
#include "setup/package.h"
#include "tests/win/driver/gui_driver.h"
#include "tests/win/support/scratch.h"

namespace {

using namespace onesetup;
using namespace onesetup::test;

// Gadget numbers of the wizard.
enum : int {
  kNext = 5,
  kPage2 = 7,
  kPath = 9,
  kInstall = 13,
  kStatus = 15,
  kBar = 16,
  kStop = 17,
  kFinish = 18,
};

constexpr DWORD kWaitMs = 600000;

double seconds() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

int fail(const std::string& what) {
  std::fprintf(stderr, "install_bench: %s %s\n", what.c_str(), lastDriverError().c_str());
  return 1;
}

// The process's peak working set so far, in bytes (0 if unknown).
unsigned long long peakWorkingSet(HANDLE process) {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!K32GetProcessMemoryInfo(process, &counters, sizeof counters)) return 0;
  return counters.PeakWorkingSetSize;
}

int install(const std::string& setup, const std::string& package, const std::string& product, const std::string& dir) {
  ChildProcess process;
  if (!process.start("\"" + setup + "\" \"" + package + "\"")) return fail("cannot start " + setup);
  HWND window = waitWindow("Install " + product, kWaitMs, process.pid());
  if (!window || !waitControl(window, kFinish, kWaitMs)) return fail("no wizard window");
  if (!waitFor([&] { return clickControl(window, kNext); }) ||
      !waitFor([&] { return isControlVisible(window, kPage2); }))
    return fail("no second page");
  if (!setControlText(window, kPath, dir)) return fail("no path field");

  // A pause before the run, for attaching a profiler to the setup program.
  if (const char* pause = std::getenv("INSTALL_BENCH_PAUSE_MS")) Sleep(std::atoi(pause));
  // The stop button, enabled from the start, is disabled as the run's very
  // last step; polling it asks the wizard nothing, so the run is not slowed
  // by the watching.
  const unsigned long long peakBefore = peakWorkingSet(process.handle());
  const double start = seconds();
  if (!clickControl(window, kInstall)) return fail("install button");
  const DWORD begun = GetTickCount();
  while (isControlEnabled(window, kStop)) {
    if (GetTickCount() - begun > kWaitMs) return fail("the run did not end");
    Sleep(20);
  }
  const double elapsed = seconds() - start;

  const std::string status = controlText(window, kStatus);
  const int entries = progressPos(window, kBar);
  const unsigned long long peak = peakWorkingSet(process.handle());
  clickControl(window, kFinish);
  process.wait(kWaitMs);
  if (status != "Done") return fail("the run ended with \"" + status + "\"");
  std::printf("%.4f %d %llu %llu\n", elapsed, entries, peak, peakBefore);
  return 0;
}

// A plain copy: the same files with nothing but their bytes.
struct Copier {
  std::vector<char> buffer = std::vector<char>(1 << 20);
  long files = 0;

  bool copyFile(const std::string& from, const std::string& to) {
    HANDLE in = CreateFileA(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
    if (in == INVALID_HANDLE_VALUE) return false;
    HANDLE out = CreateFileA(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = out != INVALID_HANDLE_VALUE;
    DWORD got = 0, put = 0;
    while (ok && ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) && got)
      ok = WriteFile(out, buffer.data(), got, &put, nullptr) && put == got;
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    CloseHandle(in);
    ++files;
    return ok;
  }

  bool copyTree(const std::string& from, const std::string& to) {
    if (!CreateDirectoryA(to.c_str(), nullptr)) return false;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((from + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return true;
    bool ok = true;
    do {
      const std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      ok = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? copyTree(from + "\\" + name, to + "\\" + name)
                                                               : copyFile(from + "\\" + name, to + "\\" + name);
    } while (ok && FindNextFileA(search, &found));
    FindClose(search);
    return ok;
  }
};

int copy(const std::string& from, const std::string& to) {
  Copier copier;
  const double start = seconds();
  if (!copier.copyTree(from, to)) return fail("copy of " + from + " failed");
  std::printf("%.4f %ld\n", seconds() - start, copier.files);
  return 0;
}

int decode(const std::string& path) {
  const double start = seconds();
  Package package;
  if (loadPackage(path.c_str(), package) != LoadResult::kOk) return fail("cannot load " + path);
  long files = 0;
  Unpacker unpacker;
  for (const Entry& entry : package.descriptor.entries) {
    if (entry.flags & (kFlagDirectory | kFlagRemove)) continue;
    uint32_t length = 0, delivered = 0;
    uint8_t* record = readDataRecord(package, entry, length, delivered);
    if (!record) continue;  // an empty file
    if (!(entry.flags & kFlagAsIs)) {
      if (!unpacker.unpackRecord(record, length)) return fail("record does not unpack: " + entry.path);
      unpacker.releaseResult();
    }
    std::free(record);
    ++files;
  }
  fileClose(package.file);
  std::printf("%.4f %ld\n", seconds() - start, files);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "install" && argc == 6)
    return install(windowsPath(argv[2]), windowsPath(argv[3]), argv[4], windowsPath(argv[5]));
  if (command == "copy" && argc == 4) return copy(windowsPath(argv[2]), windowsPath(argv[3]));
  if (command == "decode" && argc == 3) return decode(windowsPath(argv[2]));
  if (command == "idle" && argc == 2) {
    std::printf("%llu\n", peakWorkingSet(GetCurrentProcess()));
    return 0;
  }
  std::fprintf(stderr,
               "usage: install_bench install SETUP PACKAGE PRODUCT DIR\n"
               "       install_bench copy SRC DST\n"
               "       install_bench decode PACKAGE\n"
               "       install_bench idle\n");
  return 2;
}
