// jc_bench: JC packed size and speed next to zlib level 9 on the same files.
// Not a test: prints a table, one row per file and a total. Speeds are
// bytes per second of this thread's CPU time, so that a busy machine (other
// builds on the same cores) skews them less than wall-clock time would.
//
//   jc_bench [-d CHAIN_DEPTH] [-n NICE_LENGTH] FILE...
#include <zlib.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "builder/jc_encoder.h"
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

}  // namespace

int main(int argc, char** argv) {
  onesetup::JcOptions options;
  int first = 1;
  while (first + 1 < argc && argv[first][0] == '-') {
    if (std::strcmp(argv[first], "-d") == 0) options.chainDepth = uint32_t(std::atoi(argv[first + 1]));
    else if (std::strcmp(argv[first], "-n") == 0) options.niceLength = uint32_t(std::atoi(argv[first + 1]));
    else break;
    first += 2;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: jc_bench [-d CHAIN_DEPTH] [-n NICE_LENGTH] FILE...\n");
    return 2;
  }
  std::printf("%-40s %10s %10s %6s %8s %8s %10s %6s %8s\n", "file", "bytes", "jc", "jc%", "enc MB/s", "dec MB/s",
              "zlib-9", "zl%", "inf MB/s");
  Totals t;
  bool bad = false;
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
  return bad ? 1 : 0;
}
