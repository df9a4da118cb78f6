#pragma once

#include <cstdio>
#include <string>

// The file operations that differ between the operating systems, one implementation per system
// (posix/SystemFiles.cpp, win32/SystemFiles.cpp). Names are UTF-8 everywhere.
namespace morvane::system {

// Opens fileName as the C library's fopen would; nullptr with errno set when it cannot.
std::FILE* OpenFile(const std::string& fileName, const char* mode);

// Opens an existing file for reading without waiting for anything on the way: the name is opened
// non-blocking (a FIFO without a writer, a device or a serial port never holds the open) and
// looked at (fstat, the handle's file type) before the blocking mode is restored, so that only a
// regular file is read. nullptr with errno set when it cannot be opened; errno is
// NotRegularFileError (platform/InOutError.h) for a FIFO, a device or a socket, EISDIR for a
// folder.
std::FILE* OpenRegularFile(const std::string& fileName);

// Opens fileName for appending, creating it when missing, without waiting for a FIFO's reader
// (one without fails at once) or taking a terminal as the controlling one; nullptr with errno set.
std::FILE* OpenForAppending(const std::string& fileName);

// Creates fileName for writing only when no file of that name exists (O_CREAT|O_EXCL, CREATE_NEW),
// so that an existing file or link is never written through; nullptr with errno set (EEXIST when
// the name is taken).
std::FILE* CreateNewFile(const std::string& fileName);

// Opens an existing file that is no regular file (a device, a FIFO) for writing in place, as a
// plain write would, but without waiting for a FIFO's reader or taking a terminal as the
// controlling one; nullptr with errno set.
std::FILE* OpenInPlace(const std::string& fileName);

// Whether the user may write the existing file fileName (its access rights, a read-only flag; a
// file without any write permission counts as read-only also for the superuser); false with
// errno set when not.
bool MayWrite(const std::string& fileName);

// The running program's own file; empty when the system cannot tell.
std::string ExecutablePath();

// The per-user folder for settings without a trailing separator ($XDG_CONFIG_HOME/morvane or
// ~/.config/morvane; %APPDATA%\Morvane); empty when the environment names none.
std::string UserSettingsDir();

// Forces the written contents of an open file to the disk; false with errno set on failure.
bool SyncFile(std::FILE* file);

// Renames from over to, replacing it in one step; false with errno set on failure. (Not named
// ReplaceFile: <windows.h> turns that name into ReplaceFileW wherever it is included.)
bool RenameOver(const std::string& from, const std::string& to);

}  // namespace morvane::system
