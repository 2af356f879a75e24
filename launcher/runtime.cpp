// The C library functions that the launcher's code uses, on top of KERNEL32
// alone (see main.cpp): memory from the process heap, byte copies and the
// two string calls. The compiler may also emit memcpy and memset for plain
// assignments, so both are here even where no source line names them.
//
// This file is built with -fno-builtin and without loop-to-call
// rewriting, so that none of these turns into a call of itself.
#include <windows.h>

#include <cstddef>

extern "C" {

void* calloc(size_t count, size_t size) {
  if (size != 0 && count > static_cast<size_t>(-1) / size) return nullptr;
  return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, count * size);
}

void free(void* block) {
  if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

void* memcpy(void* to, const void* from, size_t n) {
  unsigned char* d = static_cast<unsigned char*>(to);
  const unsigned char* s = static_cast<const unsigned char*>(from);
  while (n--) *d++ = *s++;
  return to;
}

void* memset(void* to, int value, size_t n) {
  unsigned char* d = static_cast<unsigned char*>(to);
  while (n--) *d++ = static_cast<unsigned char>(value);
  return to;
}

size_t strlen(const char* text) {
  const char* p = text;
  while (*p) ++p;
  return static_cast<size_t>(p - text);
}

char* strcpy(char* to, const char* from) {
  char* d = to;
  while ((*d++ = *from++) != '\0') {
  }
  return to;
}

}  // extern "C"
