// jc_bench: JC packed size and speed next to zlib level 9 on the same files.
// Not a test: prints a table, one row per file and a total. Speeds are
// bytes per second of this thread's CPU time, so that a busy machine (other
// builds on the same cores) skews them less than wall-clock time would.
// With -r RUNS, decoding every file's JC stream and inflating every file's
// zlib stream is then timed RUNS times over, and the JC and inflate speeds
// and their ratio are printed as min/median/max of the runs.
//
//   jc_bench [-d CHAIN_DEPTH] [-n NICE_LENGTH] [-r RUNS] FILE...
#include <zlib.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include "encoder/jc_encoder.h"
#include "format/packed_record.h"

namespace {

struct Clock {
  using time_point = double;
  static double now() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
  }
};

double seconds(double a, double b) { return b - a; }

std::vector<uint8_t> readFile(const char* path) {
  std::vector<uint8_t> out;
  if (FILE* f = std::fopen(path, "rb")) {
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
  }
  return out;
}

struct Totals {
  double in = 0, jc = 0, zl = 0, jcEnc = 0, jcDec = 0, zlInf = 0;
};

double mbps(double bytes, double secs) { return secs > 0 ? bytes / secs / 1e6 : 0; }

// One file packed both ways, kept for the repeated decoding runs.
struct Packed {
  std::vector<uint8_t> data, jc, zl;
};

void printSpread(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("%-26s min %8.2f  median %8.2f  max %8.2f\n", what, v.front(), v[v.size() / 2], v.back());
}

// Decodes every stream `runs` times; each run times all JC streams, then all
// zlib streams, on the same output buffers.
bool timeDecoding(const std::vector<Packed>& files, int runs) {
  double total = 0;
  size_t largest = 0;
  for (const Packed& p : files) {
    total += double(p.data.size());
    largest = std::max(largest, p.data.size());
  }
  std::vector<uint8_t> out(largest, 0xA5);
  std::vector<double> jc, zl, ratio;
  bool ok = true;
  for (int r = 0; r < runs; ++r) {
    const double t0 = Clock::now();
    for (const Packed& p : files)
      ok &= onesetup::jcDecode(p.jc.data(), p.jc.size(), out.data(), p.data.size()) == p.data.size();
    const double t1 = Clock::now();
    for (const Packed& p : files) {
      uLongf back = uLongf(p.data.size());
      ok &= uncompress(out.data(), &back, p.zl.data(), uLong(p.zl.size())) == Z_OK && back == p.data.size();
    }
    const double t2 = Clock::now();
    jc.push_back(mbps(total, t1 - t0));
    zl.push_back(mbps(total, t2 - t1));
    ratio.push_back(jc.back() / zl.back());
  }
  std::printf("\ndecoding %.0f bytes, %d runs (MB/s of thread CPU time)\n", total, runs);
  printSpread("JC decode MB/s", jc);
  printSpread("zlib inflate MB/s", zl);
  printSpread("JC / inflate", ratio);
  if (!ok) std::printf("DECODING FAILED\n");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  onesetup::JcOptions options;
  int first = 1;
  int runs = 0;
  while (first + 1 < argc && argv[first][0] == '-') {
    if (std::strcmp(argv[first], "-d") == 0) options.chainDepth = uint32_t(std::atoi(argv[first + 1]));
    else if (std::strcmp(argv[first], "-n") == 0) options.niceLength = uint32_t(std::atoi(argv[first + 1]));
    else if (std::strcmp(argv[first], "-r") == 0) runs = std::atoi(argv[first + 1]);
    else break;
    first += 2;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: jc_bench [-d CHAIN_DEPTH] [-n NICE_LENGTH] [-r RUNS] FILE...\n");
    return 2;
  }
  std::printf("%-40s %10s %10s %6s %8s %8s %10s %6s %8s\n", "file", "bytes", "jc", "jc%", "enc MB/s", "dec MB/s",
              "zlib-9", "zl%", "inf MB/s");
  Totals t;
  bool bad = false;
  std::vector<Packed> packed;
  for (int a = first; a < argc; ++a) {
    const std::vector<uint8_t> data = readFile(argv[a]);
    if (data.empty()) continue;

    // Made before the clock starts, so that decoding is not charged with
    // the page faults of a fresh buffer.
    std::vector<uint8_t> out(data.size(), 0xA5);
    auto t0 = Clock::now();
    const std::vector<uint8_t> stream = onesetup::jcEncode(data.data(), data.size(), options);
    auto t1 = Clock::now();
    const uint32_t got = onesetup::jcDecode(stream.data(), stream.size(), out.data(), out.size());
    auto t2 = Clock::now();
    if (got != data.size() || out != data) {
      std::printf("%s: JC ROUND TRIP FAILED\n", argv[a]);
      bad = true;
    }

    uLongf zsize = compressBound(uLong(data.size()));
    std::vector<uint8_t> z(zsize);
    compress2(z.data(), &zsize, data.data(), uLong(data.size()), 9);
    auto t3 = Clock::now();
    uLongf back = uLongf(out.size());
    uncompress(out.data(), &back, z.data(), zsize);
    auto t4 = Clock::now();

    const double n = double(data.size());
    std::printf("%-40.40s %10zu %10zu %5.1f%% %8.2f %8.1f %10lu %5.1f%% %8.1f\n", argv[a], data.size(), stream.size(),
                100.0 * double(stream.size()) / n, mbps(n, seconds(t0, t1)), mbps(n, seconds(t1, t2)),
                static_cast<unsigned long>(zsize), 100.0 * double(zsize) / n, mbps(n, seconds(t3, t4)));
    if (runs > 0) {
      z.resize(zsize);
      packed.push_back(Packed{data, stream, z});
    }
    t.in += n;
    t.jc += double(stream.size());
    t.zl += double(zsize);
    t.jcEnc += seconds(t0, t1);
    t.jcDec += seconds(t1, t2);
    t.zlInf += seconds(t3, t4);
  }
  std::printf("%-40s %10.0f %10.0f %5.1f%% %8.2f %8.1f %10.0f %5.1f%% %8.1f\n", "TOTAL", t.in, t.jc,
              100.0 * t.jc / t.in, mbps(t.in, t.jcEnc), mbps(t.in, t.jcDec), t.zl, 100.0 * t.zl / t.in,
              mbps(t.in, t.zlInf));
  std::printf("JC size / zlib-9 size: %.3f\n", t.jc / t.zl);
  if (runs > 0 && !packed.empty()) bad |= !timeDecoding(packed, runs);
  return bad ? 1 : 0;
}
