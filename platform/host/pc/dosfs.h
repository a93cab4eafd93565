// The host's DOS services (dosfs.cpp): what the runner and tests set up around a program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

// The command tail and the environment strings ("NAME=value") the next program sees. The
// tail is cut to the 126 characters a PSP holds.
void SetDosProgram(const std::string& command_tail, const std::vector<std::string>& environment);
// Closes every handle the program left open, as DOS does when a program ends.
void CloseDosFiles();
// Test hook: the disk has room for `bytes` more bytes; a write that needs more comes back
// short with no error, as DOS reports a full disk. Only bytes past a file's end need
// room: overwriting what a file holds reuses its clusters. std::nullopt ends it.
void SimulateDiskFull(std::optional<std::uint64_t> bytes);
// Test hook: after `bytes` more bytes, the write under way comes back short with no error,
// once (a write fault part way, whatever room the disk has). std::nullopt ends it.
void SimulateShortWrite(std::optional<std::uint64_t> bytes);

// Resolves a DOS path to the host path it names on this machine (empty when a folder on
// the way or the drive does not exist). The last part is the existing host entry when one
// matches case-insensitively, otherwise the upper-case DOS name.
std::string HostPath(const std::string& dos_path);

// What the program opened, for the host's reports at its end: the DOS paths of the files
// it opened (the first 64), and the last open DOS refused.
struct RefusedOpen {
    std::string dos_path, host_path;
    std::uint16_t error = 0;  // 0: none was refused
    bool read_only = false;   // refused because the host file is read-only
};
const std::vector<std::string>& OpenedFiles();
// How much of each of OpenedFiles (the same index) the program read: the file's size when
// it was opened, and the bytes read from it since.
struct FileUse {
    std::int64_t size = 0;
    std::uint64_t read = 0;
};
const std::vector<FileUse>& OpenedFileUses();
// Host paths the program asked DOS to open or create that are there but no regular file
// (a FIFO, a device): refused as missing, without waiting on them. The first 8.
const std::vector<std::string>& SkippedFiles();
// Called after each open that OpenedFiles keeps (nullptr: none).
void WatchOpens(void (*watch)());
const RefusedOpen& LastRefusedOpen();

}  // namespace host
