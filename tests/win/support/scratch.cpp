#include "tests/win/support/scratch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace onesetup::test {

ScratchDir::ScratchDir(const std::string& name) {
  char temp[MAX_PATH + 1];
  DWORD len = GetTempPathA(MAX_PATH, temp);
  path_ = std::string(temp, len);
  if (path_.empty() || path_.back() != '\\') path_ += '\\';
  path_ += name + " " + std::to_string(GetCurrentProcessId());
  removeTree(path_);
  CreateDirectoryA(path_.c_str(), nullptr);
  path_ += '\\';
}

ScratchDir::~ScratchDir() { removeTree(path_); }

void removeTree(const std::string& dirIn) {
  std::string dir = dirIn;
  if (!dir.empty() && dir.back() == '\\') dir.pop_back();
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      std::string full = dir + "\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        removeTree(full);
      } else {
        SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(full.c_str());
      }
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(dir.c_str());
}

bool writeFile(const std::string& name, const std::string& content) {
  FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
  return std::fclose(f) == 0 && ok;
}

std::vector<std::string> listNames(const std::string& dir, const std::string& pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((dir + pattern).c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do names.push_back(found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
  }
  std::sort(names.begin(), names.end());
  return names;
}

ProbeReport readProbeReport(const std::string& file, DWORD ms) {
  ProbeReport report;
  DWORD start = GetTickCount();
  FILE* f = nullptr;
  while (!(f = std::fopen(file.c_str(), "rb"))) {
    if (GetTickCount() - start >= ms) return report;
    Sleep(20);
  }
  std::vector<std::string> lines;
  std::string line;
  for (int c; (c = std::fgetc(f)) != EOF;) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  std::fclose(f);
  if (lines.size() < 4) return report;
  report.present = true;
  report.commandLine = lines[0];
  report.firstArgument = lines[1];
  report.currentDir = lines[2];
  report.show = std::atoi(lines[3].c_str());
  return report;
}

}  // namespace onesetup::test
