// The system calls that not every supported Windows has, looked up in
// KERNEL32 when first used; the one place that resolves functions at run
// time for the programs.
#pragma once
#include <windows.h>

namespace onesetup {

// GetFinalPathNameByHandleA with VOLUME_NAME_DOS: the path of the file that
// `file` is open on, as the file system resolved it ("\\?\C:\..." or
// "\\?\UNC\server\share\..."), into `out`. Returns its length, or 0 when
// the call fails or this system lacks it (before Vista).
DWORD finalPathOf(HANDLE file, char* out, DWORD size);

}  // namespace onesetup
