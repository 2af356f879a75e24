#include "platform/late_calls.h"

namespace onesetup {

DWORD finalPathOf(HANDLE file, char* out, DWORD size) {
  typedef DWORD(WINAPI * FinalPathFn)(HANDLE, LPSTR, DWORD, DWORD);
  const FinalPathFn finalPath = reinterpret_cast<FinalPathFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleA")));
  if (!finalPath) return 0;
  const DWORD length = finalPath(file, out, size, 0 /* FILE_NAME_NORMALIZED | VOLUME_NAME_DOS */);
  return length < size ? length : 0;
}

}  // namespace onesetup
