// Record files: whole blocks read and written through DOS, every failure fatal.
#include "platform/runtime.h"

namespace platform {

std::uint8_t FileMode = 2;

namespace {

void CopyName(char (&out)[kPathRoom], std::string_view path) {
    std::size_t n = path.size() < kPathRoom - 1 ? path.size() : kPathRoom - 1;
    for (std::size_t i = 0; i < n; ++i) out[i] = path[i];
    out[n] = '\0';
}

void Check(std::uint16_t error) {
    if (error != kDosOk) RunError(error);
}

void MustBeOpen(const RecordFile& file) {
    if (!file.open) RunError(kErrFileNotOpen);
}

}  // namespace

void AssignFile(RecordFile& file, std::string_view path) {
    file.handle = 0;
    file.open = false;
    CopyName(file.name, path);
}

void ResetFile(RecordFile& file) {
    if (file.open) CloseFile(file);
    DosHandle handle = 0;
    Check(DosOpen(file.name, FileMode, handle));
    file.handle = handle;
    file.open = true;
}

void RewriteFile(RecordFile& file) {
    if (file.open) CloseFile(file);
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
