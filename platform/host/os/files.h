// Host files: opening, reading and writing them, what a path names, and one append that
// other processes never see half done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/host/os/handle.h"

namespace os {

// What an error number means for a file, as far as the machine's DOS tells them apart.
enum class FileError {
    kNone,
    kNotFound,     // no such file
    kNotFolder,    // a part of the path on the way is no folder
    kTooManyOpen,  // the process or the system has no handle left
    kNoRoom,       // the disk is full
    kNotRegular,   // a FIFO, a device, a socket: no file to open as one
    kOther,        // access denied and everything else
};
FileError KindOf(SystemError error);

// What a path names now (links followed).
struct PathInfo {
    bool exists = false;
    bool regular = false;  // a regular file
    bool folder = false;
    bool owner_writes = false;  // the owner may write it (the read-only test of DOS)
};
PathInfo InfoOf(const char* path);

// The error of OpenFile and MakeFile for a path that is there but is no regular file.
constexpr SystemError kNotRegularFile = -1;

enum class FileAccess { kRead, kWrite, kReadWrite };
// Opens an existing regular file; kNoHandle, with `error` set, on failure. Anything else
// (a FIFO, a device) is refused with kNotRegularFile, and the open never waits for a
// FIFO's other end.
Handle OpenFile(const char* path, FileAccess access, SystemError& error);
// Creates a file, or empties a regular file that is there, for reading and writing; a path
// that is there as anything else is refused untouched, as OpenFile refuses it.
Handle MakeFile(const char* path, SystemError& error);
// Opens a file to write that no one but its owner may read (a trace of what a caller types):
// a new file gets the owner's rights alone; a regular file that is there is narrowed to them
// and emptied, or left untouched when it cannot be narrowed (`narrowing` then says so); a
// device or a pipe is written to as it is. kNoHandle, with `error` set, on failure.
Handle OpenPrivateFile(const char* path, SystemError& error, bool& narrowing);
// Takes the owner's (and everyone's) right to write the file away; the handle keeps
// writing.
bool MakeReadOnly(Handle file);
// Reads until `size` bytes or the file's end; `done` says how many. False on an error.
bool ReadFile(Handle file, void* buffer, std::size_t size, std::size_t& done);
// Writes `size` bytes, fewer when the disk fills; `done` says how many. False on another
// error.
bool WriteFile(Handle file, const void* data, std::size_t size, std::size_t& done);
// Writes all `size` bytes: 0, or why not (a full disk's error when it took fewer).
SystemError WriteAll(Handle file, const void* data, std::size_t size);
enum class SeekFrom { kStart, kCurrent, kEnd };
// Moves the file position; the new position, or -1 when it cannot move there.
std::int64_t SeekFile(Handle file, std::int64_t offset, SeekFrom from);
// The file ends at its position now.
bool CutFileHere(Handle file);
// The file's size, or -1.
std::int64_t SizeOfFile(Handle file);
void CloseFile(Handle file);
// Removes a file; 0 or why not.
SystemError RemoveFile(const char* path);

// An advisory lock on a regular file, held while the returned handle is open (and by that
// handle alone: the process's other opens and closes of the file leave it alone). It lies
// past any byte a file holds, so nobody's reads and writes of the file meet it. kHeld: an
// open of another process holds it, and `holder` is that process's id where it can be
// told (0 when not).
enum class Lock { kTaken, kHeld, kFailed };
Handle LockFile(const char* path, Lock& result, long& holder, SystemError& error);

// Appends the pieces to the file, created when missing, in one write: lines that several
// processes append to the same file never interleave. 0, or why not. Safe in a signal
// handler.
struct Piece {
    const void* data;
    std::size_t size;
};
SystemError AppendToFile(const char* path, const Piece* pieces, std::size_t count);

// A path as the machine's 8-bit text, as the file calls above take it (POSIX: its bytes;
// Windows: in the console's code page, as a path made from such a text was read).
std::string PathText(const std::filesystem::path& path);
// The host's own folder that is drive `letter` where no setting maps the drive: on Windows
// the drive of that letter ("C:\") when there is one, so that a path of a Windows BBS
// names the file it names there; empty on POSIX, which has no drives.
std::string HostDrive(char letter);

}  // namespace os
