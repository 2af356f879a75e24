/*
 * Compares the package's version with the installed one and builds the texts shown or logged about
 * it. findInstalled reads the uninstall entry under uninstallRoot(), so the scope must be set
 * first. Its result feeds installedLine, olderPackageQuestion and logInstalled. versionParts turns
 * dotted numbers into digit strings without leading zeros, so compareVersions compares numbers of
 * any length without converting them. holdsInstallationOf checks the header of the uninstall
 * record in a folder.
 */
#include "setup/installed_version.h"

#include <windows.h>

#include <cstdint>
#include <vector>

#include "format/uninstall_record.h"
#include "setup/install_scope.h"
#include "setup/registration.h"
#include "win/files.h"
#include "win/owners.h"
#include "win/registry.h"
#include "win/run_log.h"
#include "win/text.h"

namespace onesetup {

namespace {

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  // Only blanks and tabs are trimmed; a text of nothing else becomes "".
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The parts of a dotted number, each without its leading zeros ("0" for
// zero), so that two parts compare by length first, then digit by digit,
// however long they are. False when `text` is no dotted number.
bool versionParts(const std::string& text, std::vector<std::string>& parts) {
  parts.clear();
  const std::string version = trimmed(text);
  size_t start = 0;
  for (;;) {
    const size_t dot = version.find('.', start);
    const std::string part = version.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // An empty part refuses "1..2", ".1", "1." and an empty or all-blank text, whose single part
    // is "".
    if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos) return false;
    const size_t significant = part.find_first_not_of('0');
    // "007" is kept as "7" and "000" as "0", so equal numbers give equal strings.
    parts.push_back(significant == std::string::npos ? "0" : part.substr(significant));
    if (dot == std::string::npos) return true;
    start = dot + 1;
  }
}

bool isDottedNumber(const std::string& text) {
  std::vector<std::string> parts;
  return versionParts(text, parts);
}

}  // namespace

VersionOrder compareVersions(const std::string& package, const std::string& installed) {
  std::vector<std::string> a, b;
  if (!versionParts(package, a) || !versionParts(installed, b)) return VersionOrder::kUnknown;
  const std::string zero = "0";
  for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
    const std::string& x = i < a.size() ? a[i] : zero;
    const std::string& y = i < b.size() ? b[i] : zero;
    // With leading zeros gone, the longer digit string is the larger number: "1.2.10" against
    // "1.2.9" gives parts "10" and "9", lengths 2 and 1, so kNewer. A missing part counts as "0",
    // so "1.2" against "1.2.0" is kSame.
    if (x.size() != y.size()) return x.size() < y.size() ? VersionOrder::kOlder : VersionOrder::kNewer;
    // Strings of equal length compare digit by digit, which matches their numeric order.
    if (x != y) return x < y ? VersionOrder::kOlder : VersionOrder::kNewer;
  }
  return VersionOrder::kSame;
}

InstalledProduct findInstalled(const std::string& product, const std::string& packagePath) {
  InstalledProduct found;
  const std::string key = uninstallKey(product);
  // Only a non-empty "UninstallString" counts as installed; a "DisplayVersion" alone does not.
  found.installed = !regRead(uninstallRoot(), key.c_str(), "UninstallString").empty();
  if (!found.installed) return found;
  found.installedVersion = trimmed(regRead(uninstallRoot(), key.c_str(), "DisplayVersion"));
  found.packageVersion = trimmed(packageDisplayVersion(packagePath));
  found.order = compareVersions(found.packageVersion, found.installedVersion);
  return found;
}

std::string installedLine(const InstalledProduct& found, const std::string& product) {
  if (!found.installed) return "";
  const std::string installed = found.installedVersion.empty() ? product + " is installed (version unknown)"
                                                               : "Version " + found.installedVersion + " is installed";
  const std::string package = found.packageVersion.empty() ? "this package's version is unknown."
                                                           : "this package installs " + found.packageVersion + ".";
  return installed + "; " + package;
}

std::string olderPackageQuestion(const InstalledProduct& found) {
  return "Version " + found.installedVersion + " is installed; this package installs the older version " +
         found.packageVersion + ".\nInstall it anyway?";
}

void logInstalled(const InstalledProduct& found, const std::string& product) {
  if (!found.installed) return;
  logLine(installedLine(found, product));
  // A known order needs no explanation. The checks below follow the order in which compareVersions
  // gives up, so the first missing or malformed version is the one named.
  if (found.order != VersionOrder::kUnknown) return;
  // Said plainly, since no question is asked even if the package is older.
  std::string why;
  if (found.installedVersion.empty()) why = "the installed version is unknown";
  else if (found.packageVersion.empty()) why = "the package's version is unknown";
  else if (!isDottedNumber(found.installedVersion)) why = found.installedVersion + " is not a dotted number";
  else why = found.packageVersion + " is not a dotted number";
  logLine("Versions not compared: " + why);
}

bool holdsInstallationOf(const std::string& dir, const std::string& product) {
  ScopedHandle file(createFile((dir + "\\Uninstall.inf").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  // The header is the first two lines; a product name is short.
  uint8_t head[4096];
  DWORD got = 0;
  // One read of at most 4096 bytes; a shorter file gives fewer bytes in `got`, and the header
  // reader works within those.
  if (!ReadFile(file.get(), head, sizeof head, &got, nullptr)) return false;
  std::string name;
  bool utf8 = false;
  if (readRecordHeader(head, got, name, &utf8) != RecordRead::kOk) return false;
  // An unmarked record's name is in the ANSI code page and is turned into UTF-8 before it is
  // compared.
  return sameName(utf8 ? name : fromAnsi(name), product);
}

}  // namespace onesetup
