#include "launcher/launcher.h"

#include <windows.h>

#include <cstring>

#include "format/crc32.h"
#include "format/packed_record.h"
#include "platform/scoped_handle.h"
#include "support/helpers.h"

// No std::string here: it would link the C++ library's exception and string
// code, several times the size of the launcher itself.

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

}  // namespace

int runLauncher(const uint8_t* record, size_t size) {
  crc32BuildTable();

  // T reserves the name; the setup file is T with ".exe" added, so the two
  // cannot collide with anything another program made.
  char folder[kPathRoom];
  tempFolder(folder);
  char tempName[kPathRoom];
  size_t tempLen = tempFileName(folder, tempName);
  // Without a reserved name the setup file would become ".exe" in whatever
  // folder the launcher was started from; end quietly instead.
  if (tempLen == 0) return 0;
  char setupFile[kPathRoom + sizeof kSetupSuffix];
  std::memcpy(setupFile, tempName, tempLen);
  std::memcpy(setupFile + tempLen, kSetupSuffix, sizeof kSetupSuffix);

  if (const uint8_t* content = unpackRecord(record, size)) {
    bool written = writeSetupFile(setupFile, content, unpackedSize());
    releaseResult();
    if (written) {
      // The quotes keep a path with blanks one argument. The launcher's own
      // arguments are deliberately not passed on. No working directory: the
      // setup file's folder, the temporary folder, becomes it.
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

  // T goes only once nothing holds it; the setup file is tried each pass but
  // not waited for (a setup program still running keeps it).
  do {
    deleteFile(tempName);
    deleteFile(setupFile);
    delay(kCleanupPollMs);
  } while (probeFileSize(tempName) != -1);
  return 0;
}

}  // namespace onesetup
