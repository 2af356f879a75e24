#include "win/files.h"

#include "win/text.h"

namespace onesetup {

namespace {

// CreateDirectoryW's limit (MAX_PATH less room for an 8.3 name) is the
// lowest of the calls': from there on the literal form is used.
constexpr size_t kLiteralFrom = MAX_PATH - 12;

bool isDriveFull(const WideText& p) { return p.size() >= 3 && p[1] == L':' && p[2] == L'\\'; }
bool isShareFull(const WideText& p) {
  return p.size() >= 3 && p[0] == L'\\' && p[1] == L'\\' && p[2] != L'?' && p[2] != L'.';
}

// A call that reports the length it wrote (0 on failure, more than the
// room when it did not fit), asked again with the room it wants.
template <typename Call>
std::string lengthCall(Call call) {
  WideText buffer(MAX_PATH);
  DWORD length = call(buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length >= buffer.size()) {
    buffer = WideText(length + 1);
    length = call(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length >= buffer.size()) return std::string();
  }
  return narrow(buffer.c_str(), static_cast<int>(length));
}

}  // namespace

WideText systemPath(const std::string& path) {
  WideText w = wide(path);
  if (w.size() < kLiteralFrom) return w;
  if (isDriveFull(w)) return L"\\\\?\\" + w;
  if (isShareFull(w)) return L"\\\\?\\UNC" + WideText(w.c_str() + 1, w.size() - 1);
  return w;
}

HANDLE createFile(const char* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security, DWORD disposition,
                  DWORD flags, HANDLE templateFile) {
  return CreateFileW(systemPath(path).c_str(), access, share, security, disposition, flags, templateFile);
}

int deleteFile(const char* path) { return DeleteFileW(systemPath(path).c_str()); }

DWORD fileAttributes(const char* path) { return GetFileAttributesW(systemPath(path).c_str()); }

BOOL setFileAttributes(const char* path, DWORD attributes) {
  return SetFileAttributesW(systemPath(path).c_str(), attributes);
}

BOOL fileAttributesEx(const char* path, WIN32_FILE_ATTRIBUTE_DATA& out) {
  return GetFileAttributesExW(systemPath(path).c_str(), GetFileExInfoStandard, &out);
}

BOOL createDirectory(const char* path) { return CreateDirectoryW(systemPath(path).c_str(), nullptr); }

BOOL removeDirectory(const char* path) { return RemoveDirectoryW(systemPath(path).c_str()); }

BOOL moveFile(const char* from, const char* to, DWORD flags) {
  return MoveFileExW(systemPath(from).c_str(), to ? systemPath(to).c_str() : nullptr, flags);
}

BOOL copyFile(const char* from, const char* to, BOOL failIfExists) {
  return CopyFileW(systemPath(from).c_str(), systemPath(to).c_str(), failIfExists);
}

BOOL setCurrentDirectory(const char* path) { return SetCurrentDirectoryW(wide(path).c_str()); }

std::string fullPathName(const std::string& path) {
  const WideText w = wide(path);
  return lengthCall([&](wchar_t* out, DWORD room) { return GetFullPathNameW(w.c_str(), room, out, nullptr); });
}

std::string shortPathName(const std::string& path) {
  const WideText w = wide(path);
  return lengthCall([&](wchar_t* out, DWORD room) { return GetShortPathNameW(w.c_str(), out, room); });
}

std::string longPathName(const std::string& path) {
  const WideText w = systemPath(path);
  std::string result = lengthCall([&](wchar_t* out, DWORD room) { return GetLongPathNameW(w.c_str(), out, room); });
  // The literal form goes in and comes back out; callers compare plain paths.
  if (result.compare(0, 8, "\\\\?\\UNC\\") == 0) result = "\\" + result.substr(7);
  else if (result.compare(0, 4, "\\\\?\\") == 0) result = result.substr(4);
  return result;
}

DirListing::DirListing(const std::string& pattern) : handle_(FindFirstFileW(systemPath(pattern).c_str(), &entry_)) {
  if (valid()) name_ = narrow(entry_.cFileName);
}

bool DirListing::next() {
  if (!valid() || !FindNextFileW(handle_.get(), &entry_)) return false;
  name_ = narrow(entry_.cFileName);
  return true;
}

int32_t probeFileSize(const std::string& name) {
  std::string copy = name;
  const size_t n = copy.size();
  if (n == 0) return -1;
  // FindFirstFileW finds nothing for "C:\" itself, so a drive root is asked
  // about as a drive: it exists when the system knows a root there.
  if ((n == 2 || n == 3) && copy[1] == ':') {
    if (n == 2) copy += '\\';
    return GetDriveTypeW(wide(copy).c_str()) > DRIVE_NO_ROOT_DIR ? -2 : -1;
  }
  // "C:\Dir\" would be searched as the contents of Dir; drop one backslash
  // so that the directory entry itself is found.
  if (copy.back() == '\\') copy.pop_back();
  DirListing search(copy);
  if (!search.valid()) return -1;
  if (search.entry().dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -2;
  return static_cast<int32_t>(search.entry().nFileSizeLow);
}

std::string ownPath() {
  // GetModuleFileNameW cuts a long path without saying so on older
  // systems: a result that fills the room is asked again with more.
  for (DWORD room = MAX_PATH + 1; room <= 32768; room *= 2) {
    WideText buffer(room);
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), room);
    if (length == 0) return std::string();
    if (length < room - 1) return narrow(buffer.c_str(), static_cast<int>(length));
  }
  return std::string();
}

std::string tempFolder() {
  std::string path = lengthCall([](wchar_t* out, DWORD room) { return GetTempPathW(room, out); });
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path;
}

std::string tempFileName(const std::string& dir) {
  // Unique number 0: the system picks a free name and creates the file, which
  // keeps the name reserved until its owner deletes it.
  wchar_t name[MAX_PATH + 1];
  if (dir.empty() || GetTempFileNameW(wide(dir).c_str(), L"~TQ", 0, name) == 0) return std::string();
  return narrow(name);
}

}  // namespace onesetup
