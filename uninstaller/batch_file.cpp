#include "uninstaller/batch_file.h"

#include <windows.h>

#include "win/files.h"
#include "win/owners.h"

namespace onesetup {

const char kBatchSuffix[] = "-del.bat";

namespace {

std::string withoutBackslash(const std::string& dir) {
  if (!dir.empty() && dir.back() == '\\') return dir.substr(0, dir.size() - 1);
  return dir;
}

bool isAscii(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// `path` as the batch file names it: a path outside ASCII by its short
// (8.3) form where the volume has one that is ASCII, which every command
// interpreter reads alike; otherwise as it is, in UTF-8.
std::string batchSpelling(const std::string& path) {
  if (isAscii(path)) return path;
  const std::string shortPath = shortPathName(path);
  return !shortPath.empty() && isAscii(shortPath) ? shortPath : path;
}

}  // namespace

std::string batchFileName(const std::string& tempDir) { return withoutBackslash(tempDir) + kBatchSuffix; }

std::string selfDeletionBatch(const std::string& tempDir, const std::string& exeName, const std::string& recordName,
                              const std::vector<std::string>& later) {
  const std::string d = withoutBackslash(tempDir);
  std::string out = "@echo off\r\n";
  // The paths are UTF-8. With a name outside ASCII the console is told so
  // first and reads the lines that follow in UTF-8, whatever the system's
  // code pages, so that the name reaches del and rmdir intact; an ASCII-only
  // batch stays as it always was.
  bool ascii = isAscii(tempDir) && isAscii(exeName) && isAscii(recordName);
  for (const std::string& path : later) ascii = ascii && isAscii(path);
  if (!ascii) out += "chcp 65001 >nul\r\n";
  out +=
      // No pause in the loop: it only spins until the removal stage, whose
      // executable the first del cannot remove, has ended.
      ":marke\r\n";
  // One line: `command`, a space, `path` in double quotes, `tail`, CR LF.
  const auto add = [&out](const char* command, const std::string& path, const char* tail) {
    out.append(command).append(" \"").append(path).append("\"").append(tail).append("\r\n");
  };
  add("del", tempDir + exeName, "");
  add("del", tempDir + recordName, "");
  add("if exist", tempDir + exeName, " goto marke");
  add("if exist", tempDir + recordName, " goto marke");
  for (size_t i = 0; i < later.size(); ++i) {
    if (i == 0) {
      add("del", later[0], "");
      add("if exist", later[0], " goto marke");
    } else {
      add("rmdir", later[i], "");
    }
  }
  add("rmdir /S /Q", d, "");
  add("deltree /Y", d, "");
  add("del", d + kBatchSuffix, "");
  out += "exit\r\n";
  return out;
}

bool writeSelfDeletionBatch(const std::string& tempDir, const std::string& exeName, const std::string& recordName,
                            const std::vector<std::string>& later) {
  std::vector<std::string> laterSpelt;
  for (const std::string& path : later) laterSpelt.push_back(batchSpelling(path));
  const std::string dir = batchSpelling(withoutBackslash(tempDir)) + "\\";
  const std::string text = selfDeletionBatch(dir, exeName, recordName, laterSpelt);
  ScopedHandle file(createFile(batchFileName(tempDir).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  // A batch file cut short would leave the temporary copy behind, so a short
  // write counts as failure just like a file that cannot be created.
  bool complete = ok && written == text.size();
  return file.close() && complete;
}

}  // namespace onesetup
