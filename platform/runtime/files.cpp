// Record files: whole blocks read and written through DOS, every failure fatal.
#include "platform/runtime.h"

namespace platform {

namespace {

void Check(std::uint16_t error) {
    if (error != kDosOk) RunError(error);
}

void MustBeOpen(const RecordFile& file) {
    if (!file.open) RunError(kErrFileNotOpen);
}

void MustHaveName(const RecordFile& file) {
    if (file.name[0] == '\0') RunError(kDosPathNotFound);
}

}  // namespace

void SetFileName(char (&name)[kPathRoom], std::string_view path) {
    std::size_t n = PathFits(path) ? path.size() : 0;
    for (std::size_t i = 0; i < n; ++i) name[i] = path[i];
    name[n] = '\0';
}

void AssignFile(RecordFile& file, std::string_view path) {
    file.handle = 0;
    file.open = false;
    SetFileName(file.name, path);
}

void ResetFile(RecordFile& file, std::uint8_t open_mode) {
    if (file.open) CloseFile(file);
    MustHaveName(file);
    DosHandle handle = 0;
    Check(DosOpen(file.name, open_mode, handle));
    file.handle = handle;
    file.open = true;
}

void RewriteFile(RecordFile& file) {
    if (file.open) CloseFile(file);
    MustHaveName(file);
    DosHandle handle = 0;
    Check(DosCreate(file.name, 0, handle));
    file.handle = handle;
    file.open = true;
}

void ReadBlock(RecordFile& file, void* buffer, std::uint16_t count) {
    MustBeOpen(file);
    std::uint16_t done = 0;
    Check(DosRead(file.handle, buffer, count, done));
    if (done < count) RunError(kErrReadPastEnd);
}

void WriteBlock(RecordFile& file, const void* buffer, std::uint16_t count) {
    MustBeOpen(file);
    // DOS cuts the file when asked to write 0 bytes; an empty block writes nothing.
    if (count == 0) return;
    std::uint16_t done = 0;
    Check(DosWrite(file.handle, buffer, count, done));
    // DOS reports a full disk as a short count without an error.
    if (done < count) RunError(kErrDiskWrite);
}

void OverwriteBlock(RecordFile& file, const void* buffer, std::uint16_t count, void* keep) {
    MustBeOpen(file);
    if (count == 0) return;
    SeekFile(file, 0);
    if (keep == nullptr) {
        WriteBlock(file, buffer, count);
        return;
    }
    std::uint16_t kept = 0;
    Check(DosRead(file.handle, keep, count, kept));
    SeekFile(file, 0);
    std::uint16_t done = 0;
    std::uint16_t error = DosWrite(file.handle, buffer, count, done);
    if (error == kDosOk && done == count) return;
    // Overwriting bytes the file holds needs no new room on the disk, so the old bytes
    // go back even on a full disk; a file that was shorter is cut to its old length.
    // The results are not looked at: the write's own error ends the program either way.
    std::uint32_t at = 0;
    std::uint16_t ignored = 0;
    DosSeek(file.handle, 0, SeekFrom::kStart, at);
    if (kept > 0) DosWrite(file.handle, keep, kept, ignored);
    if (kept < count) DosWrite(file.handle, nullptr, 0, ignored);
    RunError(error != kDosOk ? error : static_cast<std::uint16_t>(kErrDiskWrite));
}

void WriteNewBlock(RecordFile& file, const void* buffer, std::uint16_t count) {
    MustBeOpen(file);
    if (count == 0) return;
    std::uint16_t done = 0;
    std::uint16_t error = DosWrite(file.handle, buffer, count, done);
    if (error == kDosOk && done == count) return;
    // The write's own error ends the program whatever the close and the removal say.
    file.open = false;
    DosClose(file.handle);
    DosDelete(file.name);
    RunError(error != kDosOk ? error : static_cast<std::uint16_t>(kErrDiskWrite));
}

void SeekFile(RecordFile& file, std::uint32_t position) {
    MustBeOpen(file);
    std::uint32_t at = 0;
    Check(DosSeek(file.handle, static_cast<std::int32_t>(position), SeekFrom::kStart, at));
}

void TruncateFile(RecordFile& file) {
    MustBeOpen(file);
    std::uint16_t done = 0;
    Check(DosWrite(file.handle, nullptr, 0, done));
}

void CloseFile(RecordFile& file) {
    MustBeOpen(file);
    file.open = false;
    Check(DosClose(file.handle));
}

}  // namespace platform
