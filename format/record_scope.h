// Where the paths of an uninstall record lie. The record sits in a folder
// that users may be able to write to, so the uninstaller, possibly run by an
// administrator, acts on a listed path as the record asks only when the path
// lies inside the installation or inside a Start menu Programs folder (where
// the program groups are). This is the pure part of that decision: spelling,
// not the file system. Links on the way are the caller's to check.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace onesetup {

// Tells whether a byte opens a two-byte character in the ANSI code page
// (IsDBCSLeadByte on Windows). In such a character the second byte may be a
// backslash that separates nothing. Null: every character is one byte.
using LeadByteTest = bool (*)(unsigned char byte);

// An absolute path as the file system resolves it: the root, "C:" for a
// drive or "\\SERVER\SHARE" for a network share, and the names below it in
// order. ASCII letters of one-byte characters are upper case; every other
// byte is kept (what else compares equal depends on the code page, and a
// name judged different only ever keeps a file).
struct CanonicalPath {
  std::string root;
  std::vector<std::string> names;
};

// Canonical form of `path`. "/" counts as "\"; runs of separators and a
// trailing one count as one; "." names are dropped; ".." removes the name
// before it. Returns false (out unspecified) when the path
// - is not absolute: no drive letter with ":\" and no "\\server\share\"
//   ("C:x", "\x", "x\y", "\??\C:\x");
// - is a device path ("\\?\...", "\\.\...");
// - goes above its root with "..";
// - has a name that Windows would read as something else or that no file
//   can have: ending in "." or " " ("x.", "...", ".. "), or holding ":",
//   "*", "?", '"', "<", ">", "|" or a control character;
// - ends inside a two-byte character.
// Reads nothing outside `path`; any byte sequence is safe.
bool canonicalPath(const std::string& path, LeadByteTest isLeadByte, CanonicalPath& out);

// The path of the root and the first `nameCount` names ("C:\" for none).
std::string pathText(const CanonicalPath& path, size_t nameCount);

// The folders a removal may act in: the installation directory (the folder
// that holds the record), itself and what lies below it, and what lies below
// the Programs folders (not the folders themselves).
class RecordScope {
 public:
  // Folders that have no canonical form (empty, relative, ...) take part in
  // nothing: with none left, no path is inside.
  // `desktopFolders`: desktops whose shortcut files (names ending in ".lnk",
  // right in the folder) an installation may have made; nothing else there,
  // and never the folder itself, is inside.
  RecordScope(const std::string& installDir, const std::vector<std::string>& programsFolders, LeadByteTest isLeadByte,
              const std::vector<std::string>& desktopFolders = {});

  // True when `path` lies inside. `between` (when given) then receives the
  // folders from the one just below the containing folder down to the
  // path's parent, canonical, outermost first: if one of them is a link, the
  // path is not really inside. False for a path without canonical form.
  bool contains(const std::string& path, std::vector<std::string>* between = nullptr) const;

  // True when `path` is one of the levels above the installation directory
  // (its parent, the parent's parent, ... down to the level below the root):
  // the only folders outside that a removal may take away, and those only
  // when empty, as the installation may have made them. False without an
  // installation directory and for a path without canonical form.
  bool isAboveInstallDir(const std::string& path) const;

  // True when `path` lies below a Programs folder, or is a desktop's
  // shortcut file, and not inside the installation: in a program group (or
  // beside it on the desktop), which a later installation of the product
  // into another directory makes again and then owns.
  bool inProgramGroup(const std::string& path) const;

  // Two spellings of one absolute path: equal canonical forms. False when
  // either has none.
  static bool samePath(const std::string& a, const std::string& b, LeadByteTest isLeadByte);

 private:
  bool placeBelow(const CanonicalPath& path, const CanonicalPath& folder, size_t minDepth,
                  std::vector<std::string>* between) const;
  bool isDesktopShortcut(const CanonicalPath& path) const;

  bool hasInstallDir_ = false;
  CanonicalPath installDir_;
  std::vector<CanonicalPath> programs_;
  std::vector<CanonicalPath> desktops_;
  LeadByteTest isLeadByte_;
};

}  // namespace onesetup
