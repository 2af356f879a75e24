#include "format/record_scope.h"

#include "format/descriptor.h"

namespace onesetup {

namespace {

bool isSeparator(unsigned char c) { return c == '\\' || c == '/'; }

// One-byte characters that no file name holds: a name with one is a stream,
// a wildcard or a device to Windows, never a file the setup program made.
bool isForbidden(unsigned char c) { return isReservedNameChar(c) || c == ':'; }

// Splits path[pos..] at one-byte separators into `names`, keeping empty
// names (runs of separators) so that the caller can tell where they stand.
// False for a forbidden character, a name ending in "." or " " that is not
// "." or "..", or a path that ends inside a two-byte character.
bool splitNames(const std::string& path, size_t pos, LeadByteTest isLeadByte, std::vector<std::string>& names) {
  std::string name;
  bool endsInDotOrBlank = false;  // last character of `name` is a one-byte "." or " "
  auto finish = [&]() {
    const bool relative = name == "." || name == "..";
    if (endsInDotOrBlank && !relative) return false;
    names.push_back(name);
    name.clear();
    endsInDotOrBlank = false;
    return true;
  };
  while (pos < path.size()) {
    const unsigned char c = static_cast<unsigned char>(path[pos]);
    if (isLeadByte && isLeadByte(c)) {
      if (pos + 1 >= path.size()) return false;
      name.append(path, pos, 2);
      pos += 2;
      endsInDotOrBlank = false;
      continue;
    }
    ++pos;
    if (isSeparator(c)) {
      if (!finish()) return false;
      continue;
    }
    if (isForbidden(c)) return false;
    name.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c));
    endsInDotOrBlank = c == '.' || c == ' ';
  }
  return finish();
}

bool isRelativeName(const std::string& name) { return name == "." || name == ".."; }

}  // namespace

bool canonicalPath(const std::string& path, LeadByteTest isLeadByte, CanonicalPath& out) {
  out = CanonicalPath{};
  std::vector<std::string> names;
  size_t first = 0;  // first entry of `names` below the root
  const auto byteAt = [&](size_t i) { return static_cast<unsigned char>(path[i]); };
  if (path.size() >= 3 && ((byteAt(0) | 0x20) >= 'a' && (byteAt(0) | 0x20) <= 'z') && path[1] == ':' &&
      isSeparator(byteAt(2))) {
    out.root = {static_cast<char>(byteAt(0) & ~0x20), ':'};
    if (!splitNames(path, 3, isLeadByte, names)) return false;
  } else if (path.size() >= 2 && isSeparator(byteAt(0)) && isSeparator(byteAt(1))) {
    // "\\server\share": both present, each a plain name, one separator
    // between them; "\\?\" and "\\.\" fail here as device paths.
    if (!splitNames(path, 2, isLeadByte, names) || names.size() < 2) return false;
    const std::string& server = names[0];
    const std::string& share = names[1];
    if (server.empty() || share.empty() || isRelativeName(server) || isRelativeName(share)) return false;
    out.root = "\\\\" + server + "\\" + share;
    first = 2;
  } else {
    return false;
  }
  for (size_t i = first; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (out.names.empty()) return false;
      out.names.pop_back();
      continue;
    }
    out.names.push_back(name);
  }
  return true;
}

std::string pathText(const CanonicalPath& path, size_t nameCount) {
  std::string text = path.root;
  if (nameCount == 0) return text + "\\";
  for (size_t i = 0; i < nameCount && i < path.names.size(); ++i) text += "\\" + path.names[i];
  return text;
}

RecordScope::RecordScope(const std::string& installDir, const std::vector<std::string>& programsFolders,
                         LeadByteTest isLeadByte, const std::vector<std::string>& desktopFolders)
    : isLeadByte_(isLeadByte) {
  hasInstallDir_ = canonicalPath(installDir, isLeadByte, installDir_);
  for (const std::string& folder : programsFolders) {
    CanonicalPath canonical;
    if (canonicalPath(folder, isLeadByte, canonical)) programs_.push_back(canonical);
  }
  for (const std::string& folder : desktopFolders) {
    CanonicalPath canonical;
    if (canonicalPath(folder, isLeadByte, canonical)) desktops_.push_back(canonical);
  }
}

bool RecordScope::isDesktopShortcut(const CanonicalPath& path) const {
  const char kLink[] = ".LNK";  // canonical names have upper-case ASCII
  const size_t kLinkSize = sizeof kLink - 1;
  if (path.names.empty()) return false;
  const std::string& name = path.names.back();
  if (name.size() < kLinkSize || name.compare(name.size() - kLinkSize, kLinkSize, kLink) != 0) return false;
  for (const CanonicalPath& folder : desktops_)
    if (path.names.size() == folder.names.size() + 1 && placeBelow(path, folder, 1, nullptr)) return true;
  return false;
}

bool RecordScope::contains(const std::string& path, std::vector<std::string>* between) const {
  CanonicalPath canonical;
  if (!canonicalPath(path, isLeadByte_, canonical)) return false;
  if (hasInstallDir_ && placeBelow(canonical, installDir_, 0, between)) return true;
  for (const CanonicalPath& folder : programs_)
    if (placeBelow(canonical, folder, 1, between)) return true;
  if (!isDesktopShortcut(canonical)) return false;
  if (between) between->clear();
  return true;
}

bool RecordScope::isAboveInstallDir(const std::string& path) const {
  CanonicalPath canonical;
  if (!hasInstallDir_ || !canonicalPath(path, isLeadByte_, canonical)) return false;
  // The root itself is no level that anything made.
  if (canonical.names.empty() || canonical.names.size() >= installDir_.names.size()) return false;
  return placeBelow(installDir_, canonical, 0, nullptr);
}

bool RecordScope::inProgramGroup(const std::string& path) const {
  CanonicalPath canonical;
  if (!canonicalPath(path, isLeadByte_, canonical)) return false;
  if (hasInstallDir_ && placeBelow(canonical, installDir_, 0, nullptr)) return false;
  for (const CanonicalPath& folder : programs_)
    if (placeBelow(canonical, folder, 1, nullptr)) return true;
  return isDesktopShortcut(canonical);
}

bool RecordScope::samePath(const std::string& a, const std::string& b, LeadByteTest isLeadByte) {
  CanonicalPath first, second;
  return canonicalPath(a, isLeadByte, first) && canonicalPath(b, isLeadByte, second) && first.root == second.root &&
         first.names == second.names;
}

// `path` lies at least `minDepth` names below `folder`.
bool RecordScope::placeBelow(const CanonicalPath& path, const CanonicalPath& folder, size_t minDepth,
                             std::vector<std::string>* between) const {
  const size_t depth = folder.names.size();
  if (path.root != folder.root || path.names.size() < depth + minDepth) return false;
  for (size_t i = 0; i < depth; ++i)
    if (path.names[i] != folder.names[i]) return false;
  if (between) {
    between->clear();
    for (size_t n = depth + 1; n < path.names.size(); ++n) between->push_back(pathText(path, n));
  }
  return true;
}

}  // namespace onesetup
