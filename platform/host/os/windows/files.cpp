// Host files through CreateFileW(), ReadFile(), WriteFile(), SetFilePointerEx(): always
// binary, paths converted from the machine's 8-bit texts (win.h). Files are opened to be
// shared with other programs as DOS's compatibility mode shares them (the door's node lock
// is its own, through the locking calls).
#include "platform/host/os/files.h"

#include <string>

#include "platform/host/os/windows/win.h"

namespace os {

namespace {

constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens a path and keeps the handle only for a regular file (a disk file to GetFileType):
// a device or a pipe under the name is refused with kNotRegularFile.
Handle Open(const char* path, DWORD access, DWORD disposition, SystemError& error) {
    const std::wstring wide = Wide(path);
    HANDLE h = CreateFileW(wide.c_str(), access, kShare, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = LastError();
        return kNoHandle;
    }
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        error = kNotRegularFile;
        return kNoHandle;
    }
    error = 0;
    Handle handle = FromWin(h);
    Record(handle, Kind::kFile);
    return handle;
}

}  // namespace

FileError KindOf(SystemError error) {
    switch (error) {
        case 0:
            return FileError::kNone;
        case ERROR_FILE_NOT_FOUND:
            return FileError::kNotFound;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DIRECTORY:
            return FileError::kNotFolder;
        case ERROR_TOO_MANY_OPEN_FILES:
            return FileError::kTooManyOpen;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return FileError::kNoRoom;
        case kNotRegularFile:
            return FileError::kNotRegular;
        default:
            return FileError::kOther;
    }
}

// A regular file is one whose handle is a disk file (GetFileType), not a device or a pipe
// that a path can name as well.
PathInfo InfoOf(const char* path) {
    PathInfo info;
    const std::wstring wide = Wide(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // Devices (NUL, COM1) have no attributes; they are there but nothing more.
        HANDLE h = CreateFileW(wide.c_str(), 0, kShare, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return info;
        CloseHandle(h);
        info.exists = true;
        return info;
    }
    info.exists = true;
    info.folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info.owner_writes = (attributes & FILE_ATTRIBUTE_READONLY) == 0;
    if (!info.folder) {
        HANDLE h = CreateFileW(wide.c_str(), 0, kShare, nullptr, OPEN_EXISTING, 0, nullptr);
        info.regular = h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_DISK;
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    return info;
}

Handle OpenFile(const char* path, FileAccess access, SystemError& error) {
    DWORD how = access == FileAccess::kRead    ? GENERIC_READ
                : access == FileAccess::kWrite ? GENERIC_WRITE
                                               : GENERIC_READ | GENERIC_WRITE;
    return Open(path, how, OPEN_EXISTING, error);
}

// Emptied only once it is known to be a regular file.
Handle MakeFile(const char* path, SystemError& error) {
    Handle h = Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, error);
    if (h.Valid() && !SetEndOfFile(Win(h))) {
        error = LastError();
        CloseFile(h);
        return kNoHandle;
    }
    return h;
}

// A file's rights on Windows come from its folder; the trace is written there as any other
// file, and `narrowing` stays false.
Handle OpenPrivateFile(const char* path, SystemError& error, bool& narrowing) {
    narrowing = false;
    Handle h = Open(path, GENERIC_WRITE, OPEN_ALWAYS, error);
    if (h.Valid() && KindOf(h) == Kind::kFile &&
        !(SetFilePointer(Win(h), 0, nullptr, FILE_BEGIN) == 0 && SetEndOfFile(Win(h)))) {
        error = LastError();
        CloseHandle(Win(h));
        Forget(h);
        return kNoHandle;
    }
    return h;
}

bool MakeReadOnly(Handle file) {
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(Win(file), FileBasicInfo, &basic, sizeof basic)) return false;
    basic.FileAttributes |= FILE_ATTRIBUTE_READONLY;
    return SetFileInformationByHandle(Win(file), FileBasicInfo, &basic, sizeof basic) != 0;
}

bool ReadFile(Handle file, void* buffer, std::size_t size, std::size_t& done) {
    done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < size) {
        const std::size_t want = size - done;
        DWORD n = 0;
        if (!::ReadFile(Win(file), out + done,
                        want > 0x40000000 ? 0x40000000 : static_cast<DWORD>(want), &n, nullptr))
            return GetLastError() == ERROR_HANDLE_EOF || GetLastError() == ERROR_BROKEN_PIPE;
        if (n == 0) break;
        done += n;
    }
    return true;
}

bool WriteFile(Handle file, const void* data, std::size_t size, std::size_t& done) {
    done = 0;
    const auto* in = static_cast<const char*>(data);
    while (done < size) {
        const std::size_t want = size - done;
        DWORD n = 0;
        if (!::WriteFile(Win(file), in + done,
                         want > 0x40000000 ? 0x40000000 : static_cast<DWORD>(want), &n, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) break;
            return false;
        }
        if (n == 0) break;
        done += n;
    }
    return true;
}

SystemError WriteAll(Handle file, const void* data, std::size_t size) {
    std::size_t done = 0;
    if (!WriteFile(file, data, size, done)) return LastError();
    return done == size ? 0 : ERROR_DISK_FULL;
}

std::int64_t SeekFile(Handle file, std::int64_t offset, SeekFrom from) {
    const DWORD method = from == SeekFrom::kStart     ? FILE_BEGIN
                         : from == SeekFrom::kCurrent ? FILE_CURRENT
                                                      : FILE_END;
    LARGE_INTEGER to{}, at{};
    to.QuadPart = offset;
    if (!SetFilePointerEx(Win(file), to, &at, method)) return -1;
    return at.QuadPart;
}

bool CutFileHere(Handle file) { return SetEndOfFile(Win(file)) != 0; }

std::int64_t SizeOfFile(Handle file) {
    LARGE_INTEGER size{};
    return GetFileSizeEx(Win(file), &size) ? size.QuadPart : -1;
}

void CloseFile(Handle file) {
    if (!file.Valid()) return;
    CloseHandle(Win(file));
    Forget(file);
}

SystemError RemoveFile(const char* path) {
    const std::wstring wide = Wide(path);
    return DeleteFileW(wide.c_str()) ? 0 : LastError();
}

// One write at the file's end (FILE_APPEND_DATA alone: the system puts every write there),
// so that lines that several doors append never interleave.
SystemError AppendToFile(const char* path, const Piece* pieces, std::size_t count) {
    std::string all;
    for (std::size_t i = 0; i < count; ++i)
        all.append(static_cast<const char*>(pieces[i].data), pieces[i].size);
    const std::wstring wide = Wide(path);
    HANDLE h = CreateFileW(wide.c_str(), FILE_APPEND_DATA, kShare, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    DWORD n = 0;
    SystemError error = 0;
    if (!::WriteFile(h, all.data(), static_cast<DWORD>(all.size()), &n, nullptr))
        error = LastError();
    else if (n != all.size())
        error = ERROR_DISK_FULL;
    CloseHandle(h);
    return error;
}

// A lock on one byte a terabyte in (LockFileEx), past any byte a file holds, held by this
// handle until it is closed. Windows does not tell who holds a lock: `holder` stays 0.
Handle LockFile(const char* path, Lock& result, long& holder, SystemError& error) {
    holder = 0;
    result = Lock::kFailed;
    Handle h = Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, error);
    if (!h.Valid()) return kNoHandle;
    OVERLAPPED at{};
    at.OffsetHigh = 1u << 8;  // 2^40
    if (!LockFileEx(Win(h), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        error = LastError();
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) result = Lock::kHeld;
        CloseFile(h);
        return kNoHandle;
    }
    result = Lock::kTaken;
    return h;
}

std::string PathText(const std::filesystem::path& path) { return Narrow(path.c_str()); }

std::string HostDrive(char letter) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z' || !(GetLogicalDrives() & (1u << (letter - 'A')))) return {};
    return std::string(1, letter) + ":\\";
}

}  // namespace os
