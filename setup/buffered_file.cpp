#include "setup/buffered_file.h"

#include <cstdlib>
#include <cstring>

#include "win/files.h"

namespace onesetup {

namespace {
constexpr uint32_t kReadBufferSize = 4096;
}

int fileOpenRead(BufferedFile& f, const char* name) {
  f.handle = createFile(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  f.buffer = nullptr;
  f.bufferSize = 0;
  f.cursor = nullptr;
  f.bytesLeft = 0;
  if (f.handle == INVALID_HANDLE_VALUE) return 0;
  // A reader without its buffer would hand out bytes from nowhere; better
  // to fail the open as if the file were not there.
  f.buffer = static_cast<uint8_t*>(calloc(kReadBufferSize, 1));
  if (!f.buffer) {
    CloseHandle(f.handle);
    f.handle = INVALID_HANDLE_VALUE;
    return 0;
  }
  f.bufferSize = kReadBufferSize;
  f.cursor = f.buffer;
  return 1;
}

int fileCreateWrite(BufferedFile& f, const char* name) {
  f.handle = createFile(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  f.buffer = nullptr;
  f.bufferSize = 0;
  f.cursor = nullptr;
  f.bytesLeft = 0;
  return f.handle != INVALID_HANDLE_VALUE ? 1 : 0;
}

void fileClose(BufferedFile& f) {
  if (f.handle != INVALID_HANDLE_VALUE && f.handle != nullptr) CloseHandle(f.handle);
  f.handle = INVALID_HANDLE_VALUE;
  free(f.buffer);
  f.buffer = nullptr;
  f.cursor = nullptr;
  f.bytesLeft = 0;
}

uint32_t fileLength(BufferedFile& f) { return GetFileSize(f.handle, nullptr); }

void fileSeek(BufferedFile& f, int32_t distance, SeekOrigin origin) {
  if (SetFilePointer(f.handle, distance, nullptr, origin == kSeekStart ? FILE_BEGIN : FILE_END) ==
      INVALID_SET_FILE_POINTER)
    return;
  // The buffered bytes belong to the old position. The cursor goes back too,
  // so that unread byte cannot step back onto one of them.
  f.bytesLeft = 0;
  f.cursor = f.buffer;
}

uint32_t fileRead(BufferedFile& f, void* dest, uint32_t count) {
  uint8_t* out = static_cast<uint8_t*>(dest);
  if (f.bytesLeft >= count) {
    if (count) memcpy(out, f.cursor, count);
    f.bytesLeft -= count;
    f.cursor = f.bytesLeft == 0 ? f.buffer : f.cursor + count;
    return count;
  }
  // Large reads (packed records of megabytes) skip the buffer: the buffered
  // rest is copied, everything else goes straight into the caller's memory.
  uint32_t delivered = f.bytesLeft;
  if (delivered) memcpy(out, f.cursor, delivered);
  out += delivered;
  count -= delivered;
  f.bytesLeft = 0;
  f.cursor = f.buffer;
  DWORD got = 0;
  if (ReadFile(f.handle, out, count, &got, nullptr)) delivered += got;
  return delivered;
}

int fileReadByte(BufferedFile& f) {
  if (f.bytesLeft == 0 && f.buffer) {
    DWORD got = 0;
    if (ReadFile(f.handle, f.buffer, f.bufferSize, &got, nullptr)) {
      f.bytesLeft = got;
      f.cursor = f.buffer;
    }
  }
  if (f.bytesLeft == 0) return -1;
  --f.bytesLeft;
  return *f.cursor++;
}

int fileUnreadByte(BufferedFile& f) {
  if (!f.buffer || f.cursor <= f.buffer) return 0;
  --f.cursor;
  ++f.bytesLeft;
  return 1;
}

int fileAtEnd(BufferedFile& f) {
  if (fileReadByte(f) == -1) return 1;
  fileUnreadByte(f);
  return 0;
}

std::string fileReadLine(BufferedFile& f) {
  std::string line;
  for (;;) {
    int c = fileReadByte(f);
    if (c == 0 || c == -1) break;
    if (c == '\n' || c == '\r') {
      // One more CR, LF or NUL belongs to this line end, which makes CR LF
      // and LF CR one end each (and swallows an empty line after a lone one).
      int d = fileReadByte(f);
      if (d != '\r' && d != '\n' && d != 0 && d != -1) fileUnreadByte(f);
      break;
    }
    line += static_cast<char>(c);
  }
  return line;
}

uint32_t fileWrite(BufferedFile& f, const void* src, uint32_t count) {
  DWORD written = 0;
  if (!WriteFile(f.handle, src, count, &written, nullptr)) return 0;
  return written;  // may be short (disk full): callers compare with count
}

uint32_t fileWriteLine(BufferedFile& f, const std::string& text) {
  std::string line = text + "\r\n";
  return fileWrite(f, line.data(), static_cast<uint32_t>(line.size()));
}

}  // namespace onesetup
