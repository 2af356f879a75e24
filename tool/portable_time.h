// Calendar conversions that the C library spells differently on Linux and
// on Windows.
#pragma once
#include <ctime>

namespace onesetup {

// Local calendar fields of the moment t; false when t cannot be converted.
inline bool localFields(time_t t, struct tm& out) {
#ifdef _WIN32
  return localtime_s(&out, &t) == 0;
#else
  return localtime_r(&t, &out) != nullptr;
#endif
}

// Calendar fields of t read as universal time (no time zone applied).
inline bool utcFields(time_t t, struct tm& out) {
#ifdef _WIN32
  return gmtime_s(&out, &t) == 0;
#else
  return gmtime_r(&t, &out) != nullptr;
#endif
}

// Inverse of utcFields: the seconds since 1970 of calendar fields taken as UTC.
inline time_t fieldsAsUtc(struct tm& fields) {
#ifdef _WIN32
  return _mkgmtime(&fields);
#else
  return timegm(&fields);
#endif
}

}  // namespace onesetup
