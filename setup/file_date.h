#pragma once
#include <windows.h>

#include <cstdint>

namespace onesetup {

// Gives the file at `path` the stored date `stored` (local wall-clock seconds
// since 1970) as its last-write time; creation and access times stay. A file
// that cannot be opened for writing (read-only) keeps its time. Dates of 2^31
// and above are left alone.
void setFileDate(const char* path, uint32_t stored);

// The last-write time that setFileDate() gives for `stored`, for a caller
// that holds the file open. False for dates of 2^31 and above, and when the
// platform cannot convert the date.
bool storedDateToFileTime(uint32_t stored, FILETIME& utc);

}  // namespace onesetup
