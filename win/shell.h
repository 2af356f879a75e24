// The shell: special folders, shortcuts and the folder browser. Paths and
// texts are UTF-8.
#pragma once
#include <windows.h>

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
constexpr int32_t kFolderLocalAppData = 28;    // CSIDL_LOCAL_APPDATA
constexpr int32_t kFolderDesktop = 16;         // CSIDL_DESKTOPDIRECTORY
constexpr int32_t kFolderCommonDesktop = 25;   // CSIDL_COMMON_DESKTOPDIRECTORY

// The folder of `kind` (-1..-6, or a shell folder number), ending with a
// backslash; "" when not found.
std::string specialFolder(int32_t kind);

// Writes a ".lnk" through the shell-link object (COM initialised per call).
// Every text may hold any script; the link keeps them in UTF-16.
// Returns 1 when the save was attempted, 0 when the object or its file
// interface could not be had.
int createShortcut(const char* target, const char* shortcutFile, const char* arguments, const char* description,
                   const char* workDir, int showCmd, int hotkey, const char* iconFile, int iconIndex);

// Starts `program` (UTF-8) in the folder `workDir` with the rights of the
// person at the desktop rather than this process's: the desktop's shell
// starts it, asked through its automation object, so that a program started
// from an elevated process runs unelevated as its user. Returns false when
// the shell has no desktop to ask (none running, or one that does not
// answer) or refuses the start; nothing has started then.
bool startFromDesktop(const std::string& program, const std::string& workDir);

// The folder browser, modal to `owner`, titled `title`, starting at
// `start`: the chosen folder with a trailing backslash, or "" on Cancel (or
// for a choice that is no file-system folder).
std::string browseForFolder(HWND owner, const std::string& title, const std::string& start);

}  // namespace onesetup
