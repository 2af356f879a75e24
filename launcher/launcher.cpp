#include "launcher/launcher.h"

#include <windows.h>

#include <cstring>

#include "format/crc32.h"
#include "format/packed_record.h"
#include "platform/scoped_handle.h"
#include "support/helpers.h"

// No std::string here, and no C runtime at all (see main.cpp).

namespace onesetup {

namespace {

constexpr unsigned kCleanupPollMs = 100;
constexpr char kSetupSuffix[] = ".exe";

// Writes the setup program where the shell can start it. Only the handle is
// kept: a short write is not detected, the file as written is started (and
// fails to start, which the caller also does not detect).
bool writeSetupFile(const char* name, const uint8_t* content, int32_t size) {
  ScopedHandle file(
      CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  DWORD written = 0;
  WriteFile(file.get(), content, static_cast<DWORD>(size), &written, nullptr);
  return true;
}

// Makes the reserved name T a folder of the launcher's own. The setup
// program goes there rather than into the temporary folder itself, where
// any program may have left DLLs that the system would load into it from
// beside it. The name is reserved as a file first, so no other program
// that asks the system for a temporary name can get it; between deleting
// that file and creating the folder someone may take the name, and then
// CreateDirectoryA fails rather than hand over a folder filled by others.
bool makePrivateFolder(const char* name) {
  deleteFile(name);
  return CreateDirectoryA(name, nullptr) != 0;
}

}  // namespace

int runLauncher(const uint8_t* record, size_t size) {
  crc32BuildTable();

  char temp[kPathRoom];
  tempFolder(temp);
  char folder[kPathRoom];
  size_t folderLen = tempFileName(temp, folder);
  // Without a reserved name the setup file would land in whatever folder
  // the launcher was started from; end quietly instead. The same when the
  // folder cannot be made: the name is then not the launcher's to clean up.
  if (folderLen == 0 || !makePrivateFolder(folder)) return 0;

  // The setup file is T's own name with ".exe" inside T. The room covers
  // any T; a path too long for the system makes the create fail.
  size_t baseStart = folderLen;
  while (baseStart > 0 && folder[baseStart - 1] != '\\') --baseStart;
  const char* baseName = folder + baseStart;
  size_t baseLen = folderLen - baseStart;
  char setupFile[2 * kPathRoom + sizeof kSetupSuffix];
  std::memcpy(setupFile, folder, folderLen);
  setupFile[folderLen] = '\\';
  std::memcpy(setupFile + folderLen + 1, baseName, baseLen);
  std::memcpy(setupFile + folderLen + 1 + baseLen, kSetupSuffix, sizeof kSetupSuffix);

  if (const uint8_t* content = unpackRecord(record, size)) {
    bool written = writeSetupFile(setupFile, content, unpackedSize());
    releaseResult();
    if (written) {
      // The quotes keep a path with blanks one argument. The launcher's own
      // arguments are deliberately not passed on. No working directory: the
      // setup file's folder, the private folder, becomes it, so the current
      // directory holds nothing planted either.
      char self[kPathRoom];
      size_t len = ownPath(self);
      char argument[kPathRoom + 2];
      argument[0] = '"';
      std::memcpy(argument + 1, self, len);
      argument[len + 1] = '"';
      argument[len + 2] = '\0';
      runProgram(setupFile, argument, "", kRunWait);
    }
  }

  // The folder goes only once it is empty; the setup file goes once nothing
  // runs it any more. Both are retried every pass until the folder is gone.
  do {
    deleteFile(setupFile);
    RemoveDirectoryA(folder);
    delay(kCleanupPollMs);
  } while (probeFileSize(folder) != -1);
  return 0;
}

}  // namespace onesetup
