// Host files as file descriptors: open(), read(), write(), lseek(), stat().
#include "platform/host/os/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/os/posix/fd.h"

namespace os {

FileError KindOf(SystemError error) {
    switch (error) {
        case 0:
            return FileError::kNone;
        case ENOENT:
            return FileError::kNotFound;
        case ENOTDIR:
            return FileError::kNotFolder;
        case EMFILE:
        case ENFILE:
            return FileError::kTooManyOpen;
        case ENOSPC:
            return FileError::kNoRoom;
        case kNotRegularFile:
            return FileError::kNotRegular;
        default:
            return FileError::kOther;
    }
}

PathInfo InfoOf(const char* path) {
    struct stat st {};
    PathInfo info;
    if (stat(path, &st) != 0) return info;
    info.exists = true;
    info.regular = S_ISREG(st.st_mode);
    info.folder = S_ISDIR(st.st_mode);
    info.owner_writes = (st.st_mode & S_IWUSR) != 0;
    return info;
}

namespace {

// Opens without waiting (a FIFO's open waits for its other end, a terminal's for its
// carrier) and keeps the descriptor only for a regular file, which then blocks as usual.
int OpenRegular(const char* path, int flags, SystemError& error) {
    int fd = open(path, flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0) {
        // O_WRONLY on a FIFO nobody reads fails with ENXIO rather than wait.
        error = errno == ENXIO ? kNotRegularFile : errno;
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = S_ISREG(st.st_mode) ? errno : kNotRegularFile;
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    error = 0;
    return fd;
}

}  // namespace

Handle LockFile(const char* path, Lock& result, long& holder, SystemError& error) {
    // An open-file-description lock on one byte a terabyte in, and a shared one at that
    // offset plus 1 plus the process id: a process that finds the first taken learns who
    // holds it from where the second lies (F_OFD_GETLK gives no process id).
    constexpr off_t kAt = off_t{1} << 40;
    constexpr off_t kPids = off_t{1} << 23;  // past the largest process id Linux gives
    holder = 0;
    result = Lock::kFailed;
    int fd = OpenRegular(path, O_RDWR, error);
    if (fd < 0) return kNoHandle;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kAt;
    lock.l_len = 1;
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        error = errno;
        if (errno == EAGAIN || errno == EACCES) {
            result = Lock::kHeld;
            struct flock who {};
            who.l_type = F_WRLCK;
            who.l_whence = SEEK_SET;
            who.l_start = kAt + 1;
            who.l_len = kPids;
            if (fcntl(fd, F_OFD_GETLK, &who) == 0 && who.l_type != F_UNLCK)
                holder = static_cast<long>(who.l_start - kAt - 1);
        }
        close(fd);
        return kNoHandle;
    }
    struct flock pid {};
    pid.l_type = F_RDLCK;
    pid.l_whence = SEEK_SET;
    pid.l_start = kAt + 1 + getpid();
    pid.l_len = 1;
    fcntl(fd, F_OFD_SETLK, &pid);
    error = 0;
    result = Lock::kTaken;
    return FromFd(fd);
}

Handle OpenFile(const char* path, FileAccess access, SystemError& error) {
    int flags = access == FileAccess::kRead    ? O_RDONLY
                : access == FileAccess::kWrite ? O_WRONLY
                                               : O_RDWR;
    return FromFd(OpenRegular(path, flags, error));
}

Handle MakeFile(const char* path, SystemError& error) {
    // Emptied only once it is known to be a regular file: O_TRUNC is not given to open.
    int fd = OpenRegular(path, O_RDWR | O_CREAT, error);
    if (fd >= 0 && ftruncate(fd, 0) != 0) {
        error = errno;
        close(fd);
        fd = -1;
    }
    return FromFd(fd);
}

Handle OpenPrivateFile(const char* path, SystemError& error, bool& narrowing) {
    narrowing = false;
    // Not truncated at open: a file of someone else's that could be written but not kept
    // from others' eyes is refused untouched.
    int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        error = errno;
        return kNoHandle;
    }
    struct stat st {};
    bool refused = fstat(fd, &st) != 0;
    if (!refused && S_ISREG(st.st_mode)) {
        narrowing = true;
        refused = ((st.st_mode & 07777) != 0600 && fchmod(fd, 0600) != 0) || ftruncate(fd, 0) != 0;
    }
    if (refused) {
        error = errno;
        close(fd);
        return kNoHandle;
    }
    error = 0;
    return FromFd(fd);
}

bool MakeReadOnly(Handle file) { return fchmod(Fd(file), 0444) == 0; }

bool ReadFile(Handle file, void* buffer, std::size_t size, std::size_t& done) {
    done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < size) {
        ssize_t n = read(Fd(file), out + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteFile(Handle file, const void* data, std::size_t size, std::size_t& done) {
    done = 0;
    const auto* in = static_cast<const char*>(data);
    while (done < size) {
        ssize_t n = write(Fd(file), in + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == ENOSPC) break;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

SystemError WriteAll(Handle file, const void* data, std::size_t size) {
    std::size_t done = 0;
    if (!WriteFile(file, data, size, done)) return errno;
    return done == size ? 0 : ENOSPC;
}

std::int64_t SeekFile(Handle file, std::int64_t offset, SeekFrom from) {
    int whence = from == SeekFrom::kStart     ? SEEK_SET
                 : from == SeekFrom::kCurrent ? SEEK_CUR
                                              : SEEK_END;
    return lseek(Fd(file), static_cast<off_t>(offset), whence);
}

bool CutFileHere(Handle file) {
    off_t at = lseek(Fd(file), 0, SEEK_CUR);
    return at >= 0 && ftruncate(Fd(file), at) == 0;
}

std::int64_t SizeOfFile(Handle file) {
    struct stat st {};
    return fstat(Fd(file), &st) == 0 ? st.st_size : -1;
}

void CloseFile(Handle file) {
    if (file.Valid()) close(Fd(file));
}

SystemError RemoveFile(const char* path) { return unlink(path) == 0 ? 0 : errno; }

std::string PathText(const std::filesystem::path& path) { return path.string(); }

std::string HostDrive(char) { return {}; }

// Only calls that are safe in a signal handler: open(), writev() and close().
SystemError AppendToFile(const char* path, const Piece* pieces, std::size_t count) {
    constexpr std::size_t kMost = 8;
    if (count > kMost) return EINVAL;
    iovec parts[kMost];
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        parts[i] = {const_cast<void*>(pieces[i].data), pieces[i].size};
        total += pieces[i].size;
    }
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    ssize_t n = writev(fd, parts, static_cast<int>(count));
    SystemError error = n < 0 ? errno : static_cast<std::size_t>(n) != total ? EIO : 0;
    close(fd);
    return error;
}

}  // namespace os
