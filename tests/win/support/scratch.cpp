/*
 * File and folder helpers for the Windows tests. ScratchDir makes a per-process folder under the
 * temp path: it clears any leftover first and removes the tree again in its destructor. removeTree
 * recurses through FindFirstFileW, and the remaining helpers read and write whole files, list
 * sorted names, build repetitive content and poll for the probe's report file.
 */
#include "tests/win/support/scratch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "win/text.h"

namespace onesetup::test {

ScratchDir::ScratchDir(const std::string& name) {
  wchar_t temp[MAX_PATH + 1];
  DWORD len = GetTempPathW(MAX_PATH, temp);
  path_ = narrow(temp, static_cast<int>(len));
  if (path_.empty() || path_.back() != '\\') path_ += '\\';
  // The process id keeps parallel test processes apart even when they use the same name. The
  // removeTree call that follows clears a folder left by an earlier process that had the same id.
  path_ += name + " " + std::to_string(GetCurrentProcessId());
  removeTree(path_);
  CreateDirectoryW(wide(path_).c_str(), nullptr);
  // The backslash is added only after the folder is made, so that path() can be joined directly
  // with a bare name.
  path_ += '\\';
}

ScratchDir::~ScratchDir() { removeTree(path_); }

std::string windowsPath(const std::string& path) {
  // Only paths starting with '/' change: "/a/b" becomes "Z:\a\b".
  if (path.empty() || path[0] != '/') return path;
  std::string out = "Z:" + path;
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

bool exists(const std::string& path) { return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool isDirectory(const std::string& path) {
  DWORD a = GetFileAttributesW(wide(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

void removeTree(const std::string& dirIn) {
  std::string dir = dirIn;
  // The trailing backslash is dropped so that "\*" and "\name" get exactly one separator.
  if (!dir.empty() && dir.back() == '\\') dir.pop_back();
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(wide(dir + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = narrow(found.cFileName);
      // Skipping "." and ".." keeps the recursion from entering the folder itself or its parent.
      if (name == "." || name == "..") continue;
      std::string full = dir + "\\" + name;
      // A read-only file or folder refuses to go.
      SetFileAttributesW(wide(full).c_str(), FILE_ATTRIBUTE_NORMAL);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) removeTree(full);
      else DeleteFileW(wide(full).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  // The folder is removed last, once it is empty. For a missing folder, both the search and this
  // call fail quietly.
  RemoveDirectoryW(wide(dir).c_str());
}

bool writeFile(const std::string& name, const std::string& content) {
  HANDLE f = CreateFileW(wide(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // WriteFile is skipped for empty content; `written` stays 0, which matches the size.
  BOOL ok = content.empty() || WriteFile(f, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  // CloseHandle runs first, so the handle is closed whatever the write did. A short write counts
  // as failure.
  return CloseHandle(f) && ok && written == content.size();
}

std::string readFile(const std::string& name) {
  // The share flags let the file be read while another process still has it open for writing.
  HANDLE f = CreateFileW(wide(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return "";
  std::string out;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  CloseHandle(f);
  return out;
}

std::vector<std::string> listNames(const std::string& dir, const std::string& pattern) {
  std::vector<std::string> names;
  std::string prefix = dir;
  if (prefix.empty() || prefix.back() != '\\') prefix += '\\';
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(wide(prefix + pattern).c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = narrow(found.cFileName);
      if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  // Names are sorted by their UTF-8 bytes, so the order does not depend on the order the search
  // returns.
  std::sort(names.begin(), names.end());
  return names;
}

// With seed "ab" and size 5, this builds "ababab" and cuts it to "ababa". Size 0 gives "".
std::string repetitive(const std::string& seed, size_t size) {
  std::string s;
  while (s.size() < size) s += seed;
  s.resize(size);
  return s;
}

ProbeReport readProbeReport(const std::string& file, DWORD ms) {
  ProbeReport report;
  DWORD start = GetTickCount();
  FILE* f = nullptr;
  while (!(f = std::fopen(file.c_str(), "rb"))) {
    // Unsigned subtraction keeps the timeout right across a GetTickCount wrap. The open is retried
    // every 20 ms.
    if (GetTickCount() - start >= ms) return report;
    Sleep(20);
  }
  std::vector<std::string> lines;
  std::string line;
  for (int c; (c = std::fgetc(f)) != EOF;) {
    // Lines split on '\n' only, so a '\r' stays at the end of each line, and a last line without
    // '\n' is not counted.
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  std::fclose(f);
  // With fewer than four complete lines, `present` stays false and `show` stays -2.
  if (lines.size() < 4) return report;
  report.present = true;
  report.commandLine = lines[0];
  report.firstArgument = lines[1];
  report.currentDir = lines[2];
  // atoi gives 0 for text that is not a number.
  report.show = std::atoi(lines[3].c_str());
  return report;
}

}  // namespace onesetup::test
