// The project file's INI reader. On Linux this is Debian's libinih; the
// Windows build of the tool has no such package, so it carries a small
// reader with the same call and the same rules for the files we read.
#pragma once
#ifndef _WIN32
#include <ini.h>
#else
#include <cstdio>

extern "C" {
typedef int (*ini_handler)(void* user, const char* section, const char* name, const char* value);

// Calls `handler` for every name=value (or name: value) line, with the
// section it stands in; ';' or '#' at the start of a line and ';' after a
// blank start comments; a line that begins with blanks continues the previous
// value (the handler is called again with the continuation). Returns 0, or
// the number of the first line that was malformed or that the handler
// refused (it returns 0 for that).
int ini_parse_file(FILE* file, ini_handler handler, void* user);
}
#endif
