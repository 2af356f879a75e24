// Set file date: a stored wall-clock date becomes the same wall-clock time on
// this machine. CTest runs this program with TZ=Europe/Berlin, so that a
// missing local-to-UTC conversion shows as a one- or two-hour error.
#include "setup/file_date.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "temp_dir.h"

namespace onesetup {
namespace {

using test::TempDir;

uint64_t ticks(const FILETIME& t) { return uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime; }

// The bias that LocalFileTimeToFileTime applies: the one in force now, not
// the one of the date being converted.
int32_t currentBiasMinutes() {
  TIME_ZONE_INFORMATION zone;
  switch (GetTimeZoneInformation(&zone)) {
    case TIME_ZONE_ID_DAYLIGHT:
      return zone.Bias + zone.DaylightBias;
    case TIME_ZONE_ID_STANDARD:
      return zone.Bias + zone.StandardBias;
    default:
      return zone.Bias;
  }
}

struct Times {
  FILETIME created, accessed, written;
};

Times timesOf(const std::string& path) {
  Times t = {};
  HANDLE h =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE) << path;
  GetFileTime(h, &t.created, &t.accessed, &t.written);
  CloseHandle(h);
  return t;
}

// Gives a file distinct, known times so that a change to any of them shows.
void setAllTimes(const std::string& path, uint64_t value) {
  FILETIME t = {static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(SetFileTime(h, &t, &t, &t));
  CloseHandle(h);
}

constexpr uint64_t kUnixEpochTicks = 116444736000000000ull;  // 1970-01-01 in file-time ticks
constexpr uint64_t kTicksPerSecond = 10000000ull;
constexpr uint64_t kEarlier = kUnixEpochTicks + 86400ull * 365 * 20 * kTicksPerSecond;

// Wine on a Linux file system has no creation time of its own and reports
// the last-write time in its place; there the creation check is left out.
bool keepsCreationTime(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  FILETIME created = {1, 0x01A00000}, written = {2, 0x01B00000};
  SetFileTime(h, &created, nullptr, &written);
  CloseHandle(h);
  return ticks(timesOf(path).created) == ticks(created);
}

TEST(SetFileDate, StoredDateIsLocalWallClock) {
  const int32_t bias = currentBiasMinutes();
  EXPECT_NE(bias, 0) << "run with a time zone away from UTC (CTest sets TZ=Europe/Berlin)";

  struct Case {
    uint32_t stored;
    WORD year, month, day, hour, minute, second;
  } cases[] = {
      {0, 1970, 1, 1, 0, 0, 0},
      {1087307110, 2004, 6, 15, 13, 45, 10},
      {951868799, 2000, 2, 29, 23, 59, 59},  // leap day
      {946598400, 1999, 12, 31, 0, 0, 0},
      {2147483647, 2038, 1, 19, 3, 14, 7},  // the last date a signed time holds
  };
  TempDir dir("filedate");
  const std::string path = dir / "installed.dat";
  ASSERT_TRUE(test::writeText(path, "content"));
  const bool checkCreation = keepsCreationTime(path);
  for (const Case& c : cases) {
    setAllTimes(path, kEarlier);
    setFileDate(path.c_str(), c.stored);
    const Times after = timesOf(path);

    // Wall-clock seconds taken as local time: UTC = local + bias.
    const uint64_t expected =
        kUnixEpochTicks + uint64_t(c.stored) * kTicksPerSecond + int64_t(bias) * 60 * int64_t(kTicksPerSecond);
    EXPECT_EQ(ticks(after.written), expected) << "stored " << c.stored;

    FILETIME local;
    SYSTEMTIME fields;
    FileTimeToLocalFileTime(&after.written, &local);
    FileTimeToSystemTime(&local, &fields);
    EXPECT_EQ(fields.wYear, c.year) << c.stored;
    EXPECT_EQ(fields.wMonth, c.month) << c.stored;
    EXPECT_EQ(fields.wDay, c.day) << c.stored;
    EXPECT_EQ(fields.wHour, c.hour) << c.stored;
    EXPECT_EQ(fields.wMinute, c.minute) << c.stored;
    EXPECT_EQ(fields.wSecond, c.second) << c.stored;
    EXPECT_EQ(fields.wMilliseconds, 0) << c.stored;

    if (checkCreation) {
      EXPECT_EQ(ticks(after.created), kEarlier) << "creation time changed, stored " << c.stored;
    }
    EXPECT_EQ(ticks(after.accessed), kEarlier) << "access time changed, stored " << c.stored;
  }
}

TEST(SetFileDate, LeavesTheFileAloneWhenItCannotBeDated) {
  TempDir dir("filedate-alone");
  const std::string path = dir / "f";
  ASSERT_TRUE(test::writeText(path, "x"));
  setAllTimes(path, kEarlier);

  setFileDate(path.c_str(), 0x80000000u);  // beyond a signed 32-bit time
  setFileDate(path.c_str(), 0xFFFFFFFFu);
  EXPECT_EQ(ticks(timesOf(path).written), kEarlier);

  setFileDate((dir / "missing").c_str(), 0);  // nothing to open: no effect, no crash
  EXPECT_FALSE(test::exists(dir / "missing"));
}

TEST(SetFileDate, ReadOnlyFileKeepsItsTime) {
  TempDir dir("filedate-readonly");
  const std::string path = dir / "ro";
  ASSERT_TRUE(test::writeText(path, "x"));
  setAllTimes(path, kEarlier);
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));

  HANDLE probe =
      CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    GTEST_SKIP() << "this platform opens read-only files for writing (Wine run as root); "
                    "the read-only case needs an unprivileged user";
  }
  setFileDate(path.c_str(), 1087307110);
  EXPECT_EQ(ticks(timesOf(path).written), kEarlier);
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace onesetup
