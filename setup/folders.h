// Special-folder resolver and shell shortcuts; the uninstaller links the same
// resolver.
#pragma once
#include <cstdint>
#include <string>

namespace onesetup {

constexpr int32_t kFolderCurrent = -1;
constexpr int32_t kFolderSystem = -2;
constexpr int32_t kFolderWindows = -3;
constexpr int32_t kFolderTemp = -4;
constexpr int32_t kFolderQuickLaunch = -5;
constexpr int32_t kFolderProgramFiles = -6;
constexpr int32_t kFolderPrograms = 2;         // CSIDL_PROGRAMS
constexpr int32_t kFolderCommonPrograms = 23;  // CSIDL_COMMON_PROGRAMS
constexpr int32_t kFolderAppData = 26;         // CSIDL_APPDATA

// The folder of `kind` (-1..-6, or a shell folder number), ending with a
// backslash; "" when not found.
std::string specialFolder(int32_t kind);

// Writes a ".lnk" through the shell-link object (COM initialised per call).
// Returns 1 when the save was attempted, 0 when the object or its file
// interface could not be had.
int createShortcut(const char* target, const char* shortcutFile, const char* arguments, const char* description,
                   const char* workDir, int showCmd, int hotkey, const char* iconFile, int iconIndex);

}  // namespace onesetup
