// One tiny owner per kind of Win32 handle, so that a handle is closed on
// every path out of the code that opened it. Valid means neither NULL nor
// INVALID_HANDLE_VALUE (the calls disagree on which one means failure).
// Not copyable; header-only and free of exceptions, for the three programs.
#pragma once
#include <windows.h>

#include <objbase.h>

namespace onesetup {

template <typename Handle, typename Traits>
class ScopedOwner {
 public:
  explicit ScopedOwner(Handle handle = nullptr) : handle_(handle) {}
  ~ScopedOwner() { close(); }
  ScopedOwner(const ScopedOwner&) = delete;
  ScopedOwner& operator=(const ScopedOwner&) = delete;

  bool valid() const { return handle_ != nullptr && reinterpret_cast<HANDLE>(handle_) != INVALID_HANDLE_VALUE; }
  Handle get() const { return handle_; }
  // For a call that hands the handle out through a pointer; closes any
  // handle held before.
  Handle* out() {
    close();
    return &handle_;
  }

  // Closes now. False when there was nothing to close or the close failed
  // (for a file being written: its data may not have reached the disk).
  bool close() {
    bool ok = valid() && Traits::close(handle_);
    handle_ = nullptr;
    return ok;
  }

  // Gives the handle up without closing it.
  Handle release() {
    Handle handle = handle_;
    handle_ = nullptr;
    return handle;
  }

 private:
  Handle handle_;
};

struct KernelHandleTraits {
  static bool close(HANDLE h) { return CloseHandle(h) != 0; }
};
struct FindHandleTraits {
  static bool close(HANDLE h) { return FindClose(h) != 0; }
};
struct KeyTraits {
  static bool close(HKEY k) { return RegCloseKey(k) == ERROR_SUCCESS; }
};
struct ModuleTraits {
  static bool close(HMODULE m) { return FreeLibrary(m) != 0; }
};
struct GdiTraits {
  static bool close(HGDIOBJ o) { return DeleteObject(o) != 0; }
};
struct AcceleratorTraits {
  static bool close(HACCEL a) { return DestroyAcceleratorTable(a) != 0; }
};
struct TaskMemoryTraits {
  static bool close(void* p) {
    CoTaskMemFree(p);
    return true;
  }
};

// Files, processes, threads, events, mutexes: anything that CloseHandle ends.
using ScopedHandle = ScopedOwner<HANDLE, KernelHandleTraits>;
// A search from FindFirstFileW.
using ScopedFindHandle = ScopedOwner<HANDLE, FindHandleTraits>;
// An open registry key.
using ScopedKey = ScopedOwner<HKEY, KeyTraits>;
// A loaded DLL that is to be unloaded again.
using ScopedModule = ScopedOwner<HMODULE, ModuleTraits>;
// A font, pen or brush of our own.
template <typename Object>
using ScopedGdi = ScopedOwner<Object, GdiTraits>;
// A keyboard accelerator table.
using ScopedAccelerators = ScopedOwner<HACCEL, AcceleratorTraits>;
// Memory the shell hands out (an item list from the folder browser).
template <typename Pointer>
using ScopedTaskMemory = ScopedOwner<Pointer, TaskMemoryTraits>;

// A COM interface pointer, released on every path out.
template <typename Interface>
class ScopedCom {
 public:
  ScopedCom() = default;
  ~ScopedCom() {
    if (p_) p_->Release();
  }
  ScopedCom(const ScopedCom&) = delete;
  ScopedCom& operator=(const ScopedCom&) = delete;
  Interface* operator->() const { return p_; }
  Interface* get() const { return p_; }
  void** out() { return reinterpret_cast<void**>(&p_); }

 private:
  Interface* p_ = nullptr;
};

// A COM string (what a dispatch interface takes), freed on every path out.
class ScopedBstr {
 public:
  explicit ScopedBstr(const wchar_t* text) : s_(SysAllocString(text)) {}
  ~ScopedBstr() { SysFreeString(s_); }
  ScopedBstr(const ScopedBstr&) = delete;
  ScopedBstr& operator=(const ScopedBstr&) = delete;
  BSTR get() const { return s_; }

 private:
  BSTR s_;
};

// COM for the current thread while the owner lives; an earlier
// initialisation on this thread just adds a count.
class ScopedComInit {
 public:
  ScopedComInit() : ok_(SUCCEEDED(CoInitialize(nullptr))) {}
  ~ScopedComInit() {
    if (ok_) CoUninitialize();
  }
  ScopedComInit(const ScopedComInit&) = delete;
  ScopedComInit& operator=(const ScopedComInit&) = delete;

 private:
  bool ok_;
};

}  // namespace onesetup
