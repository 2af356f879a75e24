// Linked into each shipped program (not through a library, so that these
// definitions win over the runtime's own). The programs are built without
// exceptions, yet the C++ library's own error paths and the catch blocks
// compiled into its prebuilt string code would still pull in the exception
// machinery: the unwinder, thread-local storage for the exception globals
// and the threads library under it, a symbol demangler for a message nobody
// sees (a windowed program has no console). None of it can ever run here:
// nothing in these programs throws, and each error path below ends the
// program. Allocation failure ends it too, as it would with an uncaught
// std::bad_alloc.
#include <cstddef>
#include <cstdlib>
#include <new>

void* operator new(std::size_t size) {
  if (void* block = std::malloc(size ? size : 1)) return block;
  std::abort();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

namespace std {
void __throw_bad_alloc() { std::abort(); }
void __throw_bad_array_new_length() { std::abort(); }
void __throw_length_error(const char*) { std::abort(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_out_of_range(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
void __throw_invalid_argument(const char*) { std::abort(); }
}  // namespace std

// The exception ABI that the library's prebuilt code refers to. With no
// exception ever raised, the personality routine is never called and no
// catch block is ever entered. The 32-bit library unwinds with tables of its
// own (the v0 personality); the 64-bit one through the system's tables (the
// seh0 personality), whose entries the build strips from the library copy
// the programs link, as it strips the 32-bit tables.
extern "C" {
void* __cxa_begin_catch(void*) noexcept { std::abort(); }
void __cxa_end_catch() { std::abort(); }
void __cxa_rethrow() { std::abort(); }
#if defined(__i386__)
int __gxx_personality_v0(...) { std::abort(); }
#else
int __gxx_personality_seh0(...) { std::abort(); }
#endif
void _Unwind_Resume(void*) { std::abort(); }
}
