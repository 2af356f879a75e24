/*
 * Splits the command line into switches and keeps two pieces of process-wide state, the silent
 * flag and the log file. logLine writes only after openRunLog has succeeded. showMessage routes
 * every message through the log first, and in silent mode answers with the caller's silentAnswer
 * instead of showing a box.
 */
#include "win/run_log.h"

#include "win/files.h"
#include "win/text.h"

namespace onesetup {

namespace {

bool gSilent = false;
// INVALID_HANDLE_VALUE means no log is open; closeRunLog puts it back.
HANDLE gLog = INVALID_HANDLE_VALUE;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

const char* skipBlanks(const char* p) {
  while (isBlank(*p)) ++p;
  return p;
}

// Compares the start of `text` with the upper-case `prefix`, letter case
// ignored.
bool startsWithSwitch(const std::string& text, const char* prefix) {
  size_t i = 0;
  // Only the text's a-z are folded, so the prefix must already be upper case. For example,
  // "/log=x" matches "/LOG=", but a lower-case prefix would never match.
  for (; prefix[i]; ++i) {
    if (i >= text.size()) return false;
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool isSwitch(const std::string& text, const char* name) {
  return startsWithSwitch(text, name) && text.size() == std::char_traits<char>::length(name);
}

}  // namespace

const char* afterProgramName(const char* commandLine) {
  const char* rest = commandLine;
  takeArgument(commandLine, rest);
  return rest;
}

std::string takeArgument(const char* text, const char*& rest) {
  const char* p = skipBlanks(text);
  std::string argument;
  bool quoted = false;
  // A quote toggles quoting and is dropped, and blanks inside quotes are kept. For example, "C:\a
  // b"\x gives C:\a b\x. An unclosed quote runs to the end of the text.
  for (; *p && (quoted || !isBlank(*p)); ++p) {
    if (*p == '"') quoted = !quoted;
    else argument += *p;
  }
  rest = skipBlanks(p);
  return argument;
}

Switches parseSwitches(const char* text) {
  Switches s;
  const char* p = skipBlanks(text);
  while (*p) {
    // "/D=" is looked at before the argument is split: it keeps its blanks.
    // Callers that quote every argument with blanks put it in quotes whole.
    const bool quoted = *p == '"';
    // Takes the rest of the line as the folder. For "/D=C:\a b" in quotes, the offset 4 skips the
    // quote and "/D=", and the trailing quote is cut. For /D="C:\a b", the inner quotes are
    // removed instead.
    if (startsWithSwitch(p + (quoted ? 1 : 0), "/D=")) {
      std::string dir(p + (quoted ? 4 : 3));
      while (!dir.empty() && isBlank(dir.back())) dir.pop_back();
      if (quoted && !dir.empty() && dir.back() == '"') dir.pop_back();
      if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') dir = dir.substr(1, dir.size() - 2);
      s.hasDir = true;
      s.dir = dir;
      break;
    }
    // Only the first unknown argument is kept; an empty one, from "", is recorded as two quotes so
    // that it still shows.
    std::string argument = takeArgument(p, p);
    if (isSwitch(argument, "/S")) s.silent = true;
    else if (isSwitch(argument, "/NOGROUP")) s.noGroup = true;
    else if (isSwitch(argument, "/PURGE")) s.purge = true;
    else if (isSwitch(argument, "/ALLUSERS")) s.allUsers = true;
    else if (isSwitch(argument, "/CURRENTUSER")) s.currentUser = true;
    else if (isSwitch(argument, "/ELEVATED")) s.elevated = true;
    else if (startsWithSwitch(argument, "/LOG=") && argument.size() > 5) s.log = argument.substr(5);
    else if (s.unknown.empty()) s.unknown = argument.empty() ? "\"\"" : argument;
  }
  return s;
}

void setSilent(bool silent) { gSilent = silent; }
bool isSilent() { return gSilent; }

bool openRunLog(const std::string& path, bool append) {
  // Appending opens or creates the file and moves to its end; otherwise it is emptied.
  gLog = createFile(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, append ? OPEN_ALWAYS : CREATE_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (gLog != INVALID_HANDLE_VALUE && append) SetFilePointer(gLog, 0, nullptr, FILE_END);
  return gLog != INVALID_HANDLE_VALUE;
}

void closeRunLog() {
  if (gLog != INVALID_HANDLE_VALUE) CloseHandle(gLog);
  gLog = INVALID_HANDLE_VALUE;
}

void logLine(const std::string& text) {
  if (gLog == INVALID_HANDLE_VALUE) return;
  SYSTEMTIME now;
  GetLocalTime(&now);
  char stamp[16];
  wsprintfA(stamp, "%02u:%02u:%02u ", now.wHour, now.wMinute, now.wSecond);
  std::string line = stamp + text;
  // Line breaks in the text become blanks, so each call writes exactly one log line.
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  line += "\r\n";
  DWORD written = 0;
  WriteFile(gLog, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void logExitCode(int code) {
  char line[32];
  wsprintfA(line, "Exit code %d", code);
  logLine(line);
}

int showMessage(HWND owner, const std::string& text, const std::string& title, UINT type, int silentAnswer) {
  logLine(title + ": " + text);
  if (gSilent) return silentAnswer;
  return MessageBoxW(owner, wide(text).c_str(), wide(title).c_str(), type);
}

}  // namespace onesetup
