// The switches of an unattended run and its log, shared by the setup program
// and the uninstaller. Without a switch nothing here changes what a program
// does: every message box shows as before and nothing is written.
#pragma once
#include <windows.h>

#include <string>

namespace onesetup {

// The switches after the arguments a program takes by position. Letter case
// does not matter. "/D=" takes the rest of the line as it stands, blanks
// included (quotes around the path or around the whole argument are
// dropped); every other argument ends at a
// blank outside double quotes, the quotes themselves not included.
struct Switches {
  bool silent = false;   // /S
  bool noGroup = false;  // /NOGROUP
  bool purge = false;    // /PURGE
  bool hasDir = false;   // /D=PATH given
  std::string dir;
  std::string log;      // /LOG=FILE; empty without
  std::string unknown;  // the first argument that is none of these

  // For whom the setup program installs an either package.
  bool allUsers = false;     // /ALLUSERS
  bool currentUser = false;  // /CURRENTUSER
  // /ELEVATED: the run was started again with administrator rights by its
  // own earlier run, which waits for it; it never asks for them again.
  bool elevated = false;
};
Switches parseSwitches(const char* text);

// The command line after the program's own name (quoted or not) and the
// blanks that follow it.
const char* afterProgramName(const char* commandLine);

// The argument at the start of `text` (quoted or not, quotes removed);
// `rest` points behind it and its blanks.
std::string takeArgument(const char* text, const char*& rest);

// Silent mode: showMessage() shows nothing.
void setSilent(bool silent);
bool isSilent();

// Opens `path` as the run's log, replacing an earlier file there (or
// appending to it with `append`). False when it cannot be opened; the run
// then goes on without a log.
bool openRunLog(const std::string& path, bool append = false);
// Closes the log, for a program that hands it on to another process.
void closeRunLog();
// Appends "HH:MM:SS text" as one line in UTF-8 (line breaks in `text` become blanks);
// nothing without a log.
void logLine(const std::string& text);
// Logs "Exit code " and `code` in decimal.
void logExitCode(int code);

// A message box that goes to the log as well ("title: text"). In silent mode
// it is not shown and the answer is `silentAnswer`.
int showMessage(HWND owner, const std::string& text, const std::string& title, UINT type, int silentAnswer = IDOK);

}  // namespace onesetup
