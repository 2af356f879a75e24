// One tiny owner per kind of Win32 handle, so that a handle is closed on
// every path out of the code that opened it. Valid means neither NULL nor
// INVALID_HANDLE_VALUE (the calls disagree on which one means failure).
// Not copyable; header-only and free of exceptions, for the three programs.
#pragma once
#include <windows.h>

namespace onesetup {

template <typename Traits>
class ScopedWin32Handle {
 public:
  explicit ScopedWin32Handle(HANDLE handle = nullptr) : handle_(handle) {}
  ~ScopedWin32Handle() { close(); }
  ScopedWin32Handle(const ScopedWin32Handle&) = delete;
  ScopedWin32Handle& operator=(const ScopedWin32Handle&) = delete;

  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

  // Closes now. False when there was nothing to close or the close failed
  // (for a file being written: its data may not have reached the disk).
  bool close() {
    bool ok = valid() && Traits::close(handle_);
    handle_ = nullptr;
    return ok;
  }

  // Gives the handle up without closing it.
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }

 private:
  HANDLE handle_;
};

struct KernelHandleTraits {
  static bool close(HANDLE h) { return CloseHandle(h) != 0; }
};
struct FindHandleTraits {
  static bool close(HANDLE h) { return FindClose(h) != 0; }
};

// Files, processes, threads, events: anything that CloseHandle ends.
using ScopedHandle = ScopedWin32Handle<KernelHandleTraits>;
// A search from FindFirstFileA.
using ScopedFindHandle = ScopedWin32Handle<FindHandleTraits>;

}  // namespace onesetup
