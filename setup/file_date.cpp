#include "setup/file_date.h"

#include <windows.h>

#include "win/files.h"
#include "win/owners.h"

namespace onesetup {

namespace {

// Splits seconds since 1970 into calendar fields the way gmtime does for a
// time without zone, with no dependence on the C runtime's range or locale.
SYSTEMTIME splitStoredDate(uint32_t stored) {
  uint32_t days = stored / 86400;
  uint32_t secondOfDay = stored % 86400;

  // Civil date from a day count, in 400-year eras that start on 1 March so
  // that the leap day is the last day of a year.
  uint32_t z = days + 719468;  // days since 0000-03-01
  uint32_t era = z / 146097;
  uint32_t dayOfEra = z - era * 146097;  // 0..146096
  uint32_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  uint32_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);  // from 1 March
  uint32_t shiftedMonth = (5 * dayOfYear + 2) / 153;                                    // 0 = March
  uint32_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  uint32_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

  SYSTEMTIME fields = {};
  fields.wYear = static_cast<WORD>(year);
  fields.wMonth = static_cast<WORD>(month);
  fields.wDayOfWeek = static_cast<WORD>((days + 4) % 7);  // 1970-01-01 was a Thursday
  fields.wDay = static_cast<WORD>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  fields.wHour = static_cast<WORD>(secondOfDay / 3600);
  fields.wMinute = static_cast<WORD>(secondOfDay / 60 % 60);
  fields.wSecond = static_cast<WORD>(secondOfDay % 60);
  fields.wMilliseconds = 0;
  return fields;
}

}  // namespace

bool storedDateToFileTime(uint32_t stored, FILETIME& utc) {
  // A signed 32-bit time cannot hold these; the file keeps the time of its
  // writing rather than getting a date from the wrong century.
  if (stored >= 0x80000000u) return false;
  // The stored date is a wall-clock date of the packaging machine; it is
  // shown unchanged on this machine's clock, so it is taken as local time.
  SYSTEMTIME fields = splitStoredDate(stored);
  FILETIME local;
  return SystemTimeToFileTime(&fields, &local) && LocalFileTimeToFileTime(&local, &utc);
}

void setFileDate(const char* path, uint32_t stored) {
  FILETIME utc;
  if (!storedDateToFileTime(stored, utc)) return;

  // Opening for writing is what the time change needs; a read-only file
  // refuses it and keeps its time, silently.
  ScopedHandle file(createFile(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return;
  SetFileTime(file.get(), nullptr, nullptr, &utc);
}

}  // namespace onesetup
