// Buffered file: all file I/O of the setup program. Reads go through a
// 4096-byte buffer (large reads bypass it), writes are unbuffered.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

namespace onesetup {

struct BufferedFile {
  HANDLE handle = INVALID_HANDLE_VALUE;
  uint8_t* buffer = nullptr;  // none for a file created for writing
  uint32_t bufferSize = 0;
  uint8_t* cursor = nullptr;  // next unread byte
  uint32_t bytesLeft = 0;     // unread bytes from cursor on
};

enum SeekOrigin { kSeekStart, kSeekEnd };

// 1 / 0 (shares reading); also 0 when the 4096-byte buffer cannot be had.
int fileOpenRead(BufferedFile& f, const char* name);
int fileCreateWrite(BufferedFile& f, const char* name);  // 1 / 0 (replaces)
void fileClose(BufferedFile& f);                         // harmless when not open
uint32_t fileLength(BufferedFile& f);
void fileSeek(BufferedFile& f, int32_t distance, SeekOrigin origin);
uint32_t fileRead(BufferedFile& f, void* dest, uint32_t count);  // bytes delivered
int fileReadByte(BufferedFile& f);                               // 0..255, -1 at the end
int fileUnreadByte(BufferedFile& f);                             // 1 stepped back, 0 not possible
int fileAtEnd(BufferedFile& f);                                  // 1 at the end
std::string fileReadLine(BufferedFile& f);
// Bytes actually written: 0 on failure, less than asked when the disk fills
// up. Callers that must not lose data compare the result with what they gave.
uint32_t fileWrite(BufferedFile& f, const void* src, uint32_t count);
uint32_t fileWriteLine(BufferedFile& f, const std::string& text);  // text + CR LF, as fileWrite

}  // namespace onesetup
