// INI reader for the Windows build of the tool (see ini_compat.h).
#include "builder/ini_compat.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// Removes blanks from both ends; a line of blanks only gives an empty string.
std::string trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// Cuts a ';' comment that follows a blank.
std::string withoutInlineComment(const std::string& s) {
  // Starts at 1, so only a ';' with a blank before it cuts; "a ;b" gives "a ", which callers trim.
  for (size_t i = 1; i < s.size(); ++i)
    if (s[i] == ';' && std::isspace(static_cast<unsigned char>(s[i - 1]))) return s.substr(0, i);
  return s;
}

// Returns false only at end of file with nothing read, so a last line without '\n' is still
// handled and an empty line is not an end.
bool readLine(FILE* file, std::string& line) {
  line.clear();
  int c;
  while ((c = std::fgetc(file)) != EOF) {
    if (c == '\n') return true;
    line += char(c);
  }
  return !line.empty();
}

}  // namespace

extern "C" int ini_parse_file(FILE* file, ini_handler handler, void* user) {
  std::string raw, section, previousName;
  int lineNo = 0, error = 0;
  while (readLine(file, raw)) {
    ++lineNo;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    if (lineNo == 1 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) raw.erase(0, 3);
    // Taken before trimming, which would lose the leading blank that marks a continuation.
    const bool indented = !raw.empty() && std::isspace(static_cast<unsigned char>(raw[0]));
    const std::string line = trimmed(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;

    // After a section header previousName is empty, so an indented line there is read as a new
    // name=value.
    if (indented && !previousName.empty()) {
      const std::string value = trimmed(withoutInlineComment(line));
      if (!handler(user, section.c_str(), previousName.c_str(), value.c_str()) && !error) error = lineNo;
    } else if (line[0] == '[') {
      const size_t close = line.find(']');
      if (close == std::string::npos) {
        if (!error) error = lineNo;
        continue;
      }
      section = line.substr(1, close - 1);
      previousName.clear();
    } else {
      // The first '=' or ':' splits, so "a:b=c" gives name "a" and value "b=c".
      const size_t eq = line.find_first_of("=:");
      if (eq == std::string::npos) {
        if (!error) error = lineNo;
        continue;
      }
      previousName = trimmed(line.substr(0, eq));
      const std::string value = trimmed(withoutInlineComment(trimmed(line.substr(eq + 1))));
      if (!handler(user, section.c_str(), previousName.c_str(), value.c_str()) && !error) error = lineNo;
    }
  }
  // Only the first bad line is kept; later lines are still read and handed on.
  return error;
}
