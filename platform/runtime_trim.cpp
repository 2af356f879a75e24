// Linked into each shipped program (not through a library, so that these
// definitions win over the runtime's own). The programs are built without
// exceptions, yet the C++ library's error paths would still pull in the
// exception machinery and a symbol demangler for a message nobody sees: a
// windowed program has no console. Each of these paths ends the program.
#include <cstdlib>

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
