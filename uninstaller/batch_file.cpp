#include "uninstaller/batch_file.h"

#include <windows.h>

#include "uninstaller/file_handle.h"

namespace onesetup {

const char kBatchSuffix[] = "-del.bat";

namespace {

std::string withoutBackslash(const std::string& dir) {
  if (!dir.empty() && dir.back() == '\\') return dir.substr(0, dir.size() - 1);
  return dir;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::string batchFileName(const std::string& tempDir) {
  return withoutBackslash(tempDir) + kBatchSuffix;
}

std::string selfDeletionBatch(const std::string& tempDir, const std::string& exeName,
                              const std::string& recordName, const std::vector<std::string>& later) {
  const std::string d = withoutBackslash(tempDir);
  const std::string exe = quoted(tempDir + exeName);
  const std::string record = quoted(tempDir + recordName);
  const char* const kEnd = "\r\n";
  std::string out;
  out += "@echo off";
  out += kEnd;
  // No pause in the loop: it only spins until the removal stage, whose
  // executable the first del cannot remove, has ended.
  out += ":marke";
  out += kEnd;
  out += "del " + exe + kEnd;
  out += "del " + record + kEnd;
  out += "if exist " + exe + " goto marke" + kEnd;
  out += "if exist " + record + " goto marke" + kEnd;
  for (size_t i = 0; i < later.size(); ++i) {
    if (i == 0) {
      out += "del " + quoted(later[0]) + kEnd;
      out += "if exist " + quoted(later[0]) + " goto marke" + kEnd;
    } else {
      out += "rmdir " + quoted(later[i]) + kEnd;
    }
  }
  out += "rmdir /S /Q " + quoted(d) + kEnd;
  out += "deltree /Y " + quoted(d) + kEnd;
  out += "del " + quoted(d + kBatchSuffix) + kEnd;
  out += "exit";
  out += kEnd;
  return out;
}

bool writeSelfDeletionBatch(const std::string& tempDir, const std::string& exeName,
                            const std::string& recordName, const std::vector<std::string>& later) {
  const std::string text = selfDeletionBatch(tempDir, exeName, recordName, later);
  FileHandle file(CreateFileA(batchFileName(tempDir).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  // A batch file cut short would leave the temporary copy behind, so a short
  // write counts as failure just like a file that cannot be created.
  bool complete = ok && written == text.size();
  return file.close() && complete;
}

}  // namespace onesetup
