/*
 * Parses the uninstaller's command line and derives names from its own path. commandParameter is
 * the base: the removal-stage helpers read parameters 3 and 4 from it, which
 * removalStageParameters writes in that order.
 */
#include "uninstaller/command_line.h"

#include <cstring>

namespace onesetup {

std::string commandParameter(const char* commandLine, int index) {
  if (commandLine == nullptr || index < 0) return "";
  const char* p = commandLine;
  // Each pass skips one parameter; only the one numbered `index` is returned, and reaching the end
  // first gives "".
  for (int i = 0;; ++i) {
    while (*p == ' ') ++p;
    if (*p == '\0') return "";
    const char* begin;
    const char* end;
    if (*p == '"') {
      begin = ++p;
      while (*p != '\0' && *p != '"') ++p;
      end = p;
      // Steps past the closing quote so the next pass starts on the separator; an unterminated
      // quote simply ends at the terminator.
      if (*p == '"') ++p;
    } else {
      begin = p;
      while (*p != '\0' && *p != ' ') ++p;
      end = p;
    }
    if (i == index) return std::string(begin, end);
  }
}

std::string trimSpaces(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

int32_t parseDecimal(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  uint32_t value = 0;  // unsigned so that an overlong number wraps instead of overflowing
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  // Negation in unsigned arithmetic: "-5" gives 5, then 0u - 5 = 4294967291, which the cast turns
  // into -5.
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

bool isRemovalStageArgument(const std::string& firstArgument) { return firstArgument == "/Uninstall"; }

std::string removalStageParameters(bool keepNewFiles, const std::string& installDir, bool ownsProgramGroup) {
  return std::string("/Uninstall ") + (keepNewFiles ? "1" : "0") + " \"" + installDir + "\" " +
         (ownsProgramGroup ? "1" : "0");
}

// A missing fourth parameter gives "", which is not "0", so it counts as owned.
bool removalOwnsProgramGroup(const char* commandLine) { return commandParameter(commandLine, 4) != "0"; }

std::string removalInstallDir(const char* commandLine, const std::string& ownDir) {
  std::string dir = commandParameter(commandLine, 3);
  return dir.empty() ? ownDir : dir;
}

std::string recordFileName(const std::string& ownFileName) {
  // A name of fewer than three characters is dropped whole: "ab" gives "INF".
  size_t keep = ownFileName.size() >= 3 ? ownFileName.size() - 3 : 0;
  return ownFileName.substr(0, keep) + "INF";
}

OwnLocation splitOwnPath(const std::string& ownPath) {
  size_t slash = ownPath.rfind('\\');
  if (slash == std::string::npos) return {"", ownPath};
  return {ownPath.substr(0, slash + 1), ownPath.substr(slash + 1)};
}

}  // namespace onesetup
