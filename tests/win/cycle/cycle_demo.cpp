// The main job's demonstration, run under Wine without a display: installs a
// package through its wizard with the defaults, shows what was installed,
// adds a file as a user would, uninstalls through the uninstaller's windows
// and shows what is left. Exits 0 when what is left is exactly the user's
// file (and the folders that hold it), 1 otherwise, 2 on wrong usage.
//
//   cycle_demo PACKAGE
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "format/descriptor.h"
#include "format/package_end.h"
#include "format/packed_record.h"
#include "tests/win/cycle/cycle_driver.h"

namespace {

using namespace onesetup;
using namespace onesetup::cycle;
using namespace onesetup::test;

// Flushes after every message, so everything printed so far is already out if a later step hangs
// or the demo is ended from outside.
void say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  std::fflush(stdout);
}

void heading(const char* text) { say("\n== %s\n", text); }

// The install descriptor of the package, as the setup program reads it.
bool readDescriptor(const std::string& package, Descriptor& out) {
  // The last four bytes before the package end hold the length of the descriptor record that lies
  // just before them. For example, with the end at 1000 and a length of 200, the record spans
  // bytes 796 to 995. It is unpacked and then parsed.
  std::string bytes = readFile(package);
  // A signed package ends before its signature.
  const auto* file = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint64_t end = packageEndInFile(file, bytes.size()).end;
  // Too short to hold even the length field.
  if (end < 4) return false;
  uint32_t trailer = 0;
  std::memcpy(&trailer, file + end - 4, 4);
  // A length larger than what precedes it would put the record's start before the file's first
  // byte.
  if (trailer > end - 4) return false;
  const uint8_t* start = file + end - 4 - trailer;
  Unpacker unpacker;
  const uint8_t* content = unpacker.unpackRecord(start, trailer);
  if (!content) return false;
  bool ok = parseDescriptor(content, static_cast<size_t>(unpacker.unpackedSize()), out) == DescriptorError::kNone;
  // The unpacked content is released only after parsing has read it; the result is kept in `ok`
  // first.
  unpacker.releaseResult();
  return ok;
}

// Four fixed columns with a dash for each attribute that is not set; archive plus hidden gives
// "A-H-".
std::string attributeLetters(DWORD a) {
  std::string s = "----";
  if (a & FILE_ATTRIBUTE_ARCHIVE) s[0] = 'A';
  if (a & FILE_ATTRIBUTE_READONLY) s[1] = 'R';
  if (a & FILE_ATTRIBUTE_HIDDEN) s[2] = 'H';
  if (a & FILE_ATTRIBUTE_SYSTEM) s[3] = 'S';
  return s;
}

// Nineteen characters on success, which matches the %19s blank column for folders in printTree;
// "?" when either conversion fails.
std::string localTime(const FILETIME& written) {
  FILETIME local;
  SYSTEMTIME t;
  if (!FileTimeToLocalFileTime(&written, &local) || !FileTimeToSystemTime(&local, &t)) return "?";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  return buf;
}

void printTree(const std::string& dir) {
  // walkTree yields nothing both for a missing folder and for an empty one, so exists tells the
  // two apart.
  std::vector<TreeItem> items = walkTree(dir);
  if (!exists(dir)) {
    say("  (%s does not exist)\n", dir.c_str());
    return;
  }
  if (items.empty()) say("  (%s is empty)\n", dir.c_str());
  for (const TreeItem& item : items) {
    if (item.directory)
      say("  %10s  %19s  %s  %s\\\n", "<dir>", "", attributeLetters(item.attributes).c_str(), item.relative.c_str());
    else
      say("  %10llu  %s  %s  %s\n", static_cast<unsigned long long>(item.size), localTime(item.written).c_str(),
          attributeLetters(item.attributes).c_str(), item.relative.c_str());
  }
}

void printShortcuts(const std::string& group) {
  std::vector<TreeItem> items = walkTree(group);
  if (!exists(group)) {
    say("  (no program group %s)\n", group.c_str());
    return;
  }
  for (const TreeItem& item : items) {
    // Each relative path begins with a backslash, so appending it to the group gives a full path.
    // The print skips that first character.
    LinkInfo link = readShortcut(group + item.relative);
    if (!link.loaded) link.target = link.workDir = "?";
    say("  %s\n      -> %s (in %s)\n", item.relative.c_str() + 1, link.target.c_str(), link.workDir.c_str());
  }
}

// Each CRLF-separated line is shown prefixed by "| ". A final CRLF ends the loop with no empty
// line after it. A missing file and an empty one both print "no".
void printRecord(const std::string& path) {
  std::string text = readFile(path);
  if (text.empty()) {
    say("  (no %s)\n", path.c_str());
    return;
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    say("  | %s\n", text.substr(start, end - start).c_str());
    start = end + 2;
  }
}

// Returns an empty string if GetTempPathA fails. On success the path ends in a backslash, so
// callers can append names to it directly.
std::string tempFolder() {
  char temp[MAX_PATH] = "";
  GetTempPathA(MAX_PATH, temp);
  return temp;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cycle_demo PACKAGE\n");
    return 2;
  }
  const std::string package = windowsPath(argv[1]);
  Descriptor descriptor;
  if (!readDescriptor(package, descriptor)) {
    say("cannot read the install descriptor of %s\n", package.c_str());
    return 1;
  }
  const std::string& product = descriptor.product;
  const std::string group = programGroup(product);
  heading("Package");
  say("  %s: product \"%s\", %u entries\n", package.c_str(), product.c_str(),
      static_cast<unsigned>(descriptor.entries.size()));

  heading("Installing through the wizard (Next, the proposed directory, Install, Finish)");
  InstallOutcome installed;
  std::string error;
  // The choice passes no extra arguments and leaves the proposed directory as it is. The remaining
  // fields keep the wizard's defaults, and nothing is done while installing.
  if (!installThroughWizard(package, product, {"", true, "", {}}, installed, error)) {
    say("  FAILED: %s\n", error.c_str());
    return 1;
  }
  // The typed directory with one trailing backslash dropped, as the wizard checks it.
  const std::string dir = installed.directory;
  say("  proposed %s; status \"%s\"\n", installed.proposed.c_str(), installed.status.c_str());

  heading(("Installed into " + dir + " (size, date, attributes, path)").c_str());
  printTree(dir);
  heading(("Shortcuts in " + group).c_str());
  printShortcuts(group);
  heading(("Registry HKEY_LOCAL_MACHINE\\" + uninstallKey(product)).c_str());
  for (const char* name : {"DisplayName", "UninstallString", "DisplayVersion", "Publisher", "DisplayIcon",
                           "InstallLocation", "EstimatedSize", "NoModify", "NoRepair"})
    say("  %s = %s\n", name, uninstallValue(product, name).c_str());
  heading("Uninstall.inf");
  printRecord(dir + "\\Uninstall.inf");

  // A file the user makes after installing, in the first folder the package
  // made (or the installation directory itself): the uninstaller must keep it.
  std::string userDir = dir;
  // Entry paths begin with a backslash, so a directory entry "\Data\" gives dir + "\Data". If the
  // package makes no kept folder, the file goes straight into dir.
  for (const Entry& e : descriptor.entries)
    if (e.flags & kFlagDirectory && !(e.flags & kFlagRemove)) {
      userDir = dir + e.path.substr(0, e.path.size() - (e.path.back() == '\\' ? 1 : 0));
      break;
    }
  const std::string userFile = userDir + "\\HiScores.txt";
  heading("The user adds a file");
  if (!writeFile(userFile, "1. You 1000\r\n")) {
    say("  FAILED: cannot write %s\n", userFile.c_str());
    return 1;
  }
  say("  %s\n", userFile.c_str());

  heading("Uninstalling through its windows (\"Don't delete new files\" checked, Yes, OK)");
  UninstallOutcome removed;
  if (!uninstallThroughWindows(product, true, removed, error)) {
    say("  FAILED: %s\n", error.c_str());
    return 1;
  }
  say("  removal log:\n");
  for (const std::string& line : removed.log) say("  | %s\n", line.c_str());
  say("  waiting for the self-deletion batch file...\n");
  // Waits up to 30 s for the ~TQ files and the -del.bat file to vanish from the temporary folder.
  const bool batchDone = waitUninstallerGone(tempFolder(), 30000);

  heading("What remains");
  say("  installation directory %s:\n", dir.c_str());
  printTree(dir);
  const bool groupGone = !exists(group);
  const bool keyGone = !keyExists(product);
  say("  program group: %s\n", groupGone ? "gone" : "STILL THERE");
  say("  registry key: %s\n", keyGone ? "gone" : "STILL THERE");
  std::vector<std::string> leftovers = uninstallerLeftovers(tempFolder());
  say("  uninstaller files in %s: %s\n", tempFolder().c_str(), leftovers.empty() ? "none" : "");
  for (const std::string& name : leftovers) say("    %s\n", name.c_str());

  // Exactly the user's file and the folders on its way.
  std::vector<std::string> expected;
  // Builds the list in treePaths' form and walk order: each folder on the way, with a trailing
  // backslash, then the file. For sub "\a\b", at starts at 2, which gives "\a\". The next find
  // returns npos, which gives "\a\b\" and breaks. Then "\a\b\HiScores.txt" follows. An empty sub
  // skips the loop, leaving only "\HiScores.txt".
  std::string sub = userDir.substr(dir.size());
  for (size_t at = sub.find('\\', 1); !sub.empty(); at = sub.find('\\', at + 1)) {
    expected.push_back(sub.substr(0, at == std::string::npos ? sub.size() : at) + "\\");
    if (at == std::string::npos) break;
  }
  expected.push_back(sub + "\\HiScores.txt");
  const bool onlyUsersFile = treePaths(dir) == expected;
  // Success needs all five checks; a batch file still running also fails the run.
  const bool ok = batchDone && groupGone && keyGone && leftovers.empty() && onlyUsersFile;
  say("\n%s\n", ok ? "OK: nothing is left but the file the user added."
                   : "FAILED: the uninstallation left more than the user's file (see above).");
  // 0 only when everything above held; every failure path returns 1.
  return ok ? 0 : 1;
}
