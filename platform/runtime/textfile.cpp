// Buffered text files with driver slots, the DOS text driver, and line reading.
#include "platform/runtime.h"

namespace platform {

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr std::uint16_t kAppendScan = 128;  // bytes searched for the end-of-file mark

std::uint16_t DriverRead(TextFile& file) {
    std::uint16_t done = 0;
    std::uint16_t error = DosRead(file.handle, file.buf, file.buf_size, done);
    file.buf_pos = 0;
    file.buf_end = error ? 0 : done;
    return error;
}

// A short count (a full disk) is the disk write error: text lost silently would leave a
// capture file that looks whole.
std::uint16_t DriverWrite(TextFile& file) {
    std::uint16_t count = file.buf_pos;
    file.buf_pos = 0;
    if (count == 0) return kDosOk;
    std::uint16_t done = 0;
    std::uint16_t error = DosWrite(file.handle, file.buf, count, done);
    if (error) return error;
    if (done < count) return kErrDiskWrite;
    return kDosOk;
}

std::uint16_t DriverFlush(TextFile&) { return kDosOk; }

std::uint16_t DriverClose(TextFile& file) { return DosClose(file.handle); }

// Cuts the file at an end-of-file mark among its last 128 bytes (an editor or a BBS may
// have closed the text with a Ctrl-Z, after which nothing belongs to it) and leaves the
// position at the end. Which mark counts, the first or the last there, is the file's
// choice; with none, the read has left the position at the end.
std::uint16_t CutEndMark(DosHandle handle, EndMark which) {
    std::uint32_t size = 0;
    if (std::uint16_t e = DosSeek(handle, 0, SeekFrom::kEnd, size)) return e;
    std::uint32_t start = size > kAppendScan ? size - kAppendScan : 0;
    std::uint32_t at = 0;
    if (std::uint16_t e = DosSeek(handle, static_cast<std::int32_t>(start), SeekFrom::kStart, at))
        return e;
    char tail[kAppendScan];
    std::uint16_t done = 0;
    if (std::uint16_t e = DosRead(handle, tail, kAppendScan, done)) return e;
    std::uint16_t mark = done;
    for (std::uint16_t i = 0; i < done; ++i) {
        if (tail[i] != kCtrlZ) continue;
        mark = i;
        if (which == EndMark::kFirst) break;
    }
    if (mark == done) return kDosOk;
    if (std::uint16_t e =
            DosSeek(handle, static_cast<std::int32_t>(start + mark), SeekFrom::kStart, at))
        return e;
    std::uint16_t written = 0;
    return DosWrite(handle, nullptr, 0, written);
}

std::uint16_t DriverOpen(TextFile& file) {
    DosHandle handle = 0;
    std::uint16_t error = kDosOk;
    file.in_out = DriverWrite;
    switch (file.how) {
        case TextOpen::kReset:
            error = DosOpen(file.name, file.open_mode, handle);
            file.in_out = DriverRead;
            break;
        case TextOpen::kRewrite:
            error = DosCreate(file.name, 0, handle);
            break;
        case TextOpen::kAppend:
            error = DosOpen(file.name, file.open_mode, handle);
            if (error == kDosFileNotFound) {
                error = DosCreate(file.name, 0, handle);
            } else if (error == kDosOk) {
                error = CutEndMark(handle, file.end_mark);
                if (error) DosClose(handle);
            }
            break;
    }
    if (error == kDosOk) file.handle = handle;
    return error;
}

void Check(std::uint16_t error) {
    if (error != kDosOk) RunError(error);
}

// Opens the file as `how` asks; a failed open leaves it closed and returns the DOS error.
std::uint16_t OpenOrError(TextFile& file, TextOpen how) {
    if (!file.open) RunError(kErrFileNotAssigned);
    if (file.mode != TextMode::kClosed) CloseText(file);
    if (file.name[0] == '\0') return kDosPathNotFound;  // a path too long to open
    file.how = how;
    file.mode = how == TextOpen::kReset ? TextMode::kInput : TextMode::kOutput;
    file.buf_pos = 0;
    file.buf_end = 0;
    file.line_ends = LineEnds::kUndecided;
    file.line_end_read = false;
    std::uint16_t error = file.open(file);
    if (error) file.mode = TextMode::kClosed;
    return error;
}

void Open(TextFile& file, TextOpen how) { Check(OpenOrError(file, how)); }

void MustRead(const TextFile& file) {
    if (file.mode == TextMode::kClosed) RunError(kErrFileNotOpen);
    if (file.mode != TextMode::kInput) RunError(kErrNotOpenForInput);
}

// The next byte without taking it; false at the physical end of the file.
bool Peek(TextFile& file, char& c) {
    if (file.buf_pos >= file.buf_end) {
        file.buf_pos = 0;
        file.buf_end = 0;
        Check(file.in_out(file));
        if (file.buf_end == 0) return false;
        if (file.buf_end > file.buf_size) file.buf_end = file.buf_size;
    }
    c = file.buf[file.buf_pos];
    return true;
}

}  // namespace

void AssignText(TextFile& file, std::string_view path, std::uint8_t open_mode, EndMark end_mark) {
    file.mode = TextMode::kClosed;
    file.how = TextOpen::kReset;
    file.handle = 0;
    file.buf = file.default_buf;
    file.buf_size = sizeof(file.default_buf);
    file.buf_pos = 0;
    file.buf_end = 0;
    file.open_mode = open_mode;
    file.end_mark = end_mark;
    file.open = DriverOpen;
    file.in_out = DriverRead;
    file.flush = DriverFlush;
    file.close = DriverClose;
    file.driver_data = nullptr;
    SetFileName(file.name, path);
}

void SetTextBuf(TextFile& file, char* buffer, std::uint16_t size) {
    if (!buffer || size == 0) return;
    file.buf = buffer;
    file.buf_size = size;
    file.buf_pos = 0;
    file.buf_end = 0;
}

void ResetText(TextFile& file) { Open(file, TextOpen::kReset); }
void RewriteText(TextFile& file) { Open(file, TextOpen::kRewrite); }
void AppendText(TextFile& file) { Open(file, TextOpen::kAppend); }
std::uint16_t TryOpenText(TextFile& file, TextOpen how) { return OpenOrError(file, how); }

void CloseText(TextFile& file) {
    if (file.mode == TextMode::kClosed) RunError(kErrFileNotOpen);
    std::uint16_t error = kDosOk;
    if (file.mode == TextMode::kOutput && file.buf_pos > 0) error = file.in_out(file);
    std::uint16_t close_error = file.close(file);
    file.mode = TextMode::kClosed;
    file.buf_pos = 0;
    file.buf_end = 0;
    Check(error);
    Check(close_error);
}

void FlushText(TextFile& file) {
    if (file.mode == TextMode::kClosed) RunError(kErrFileNotOpen);
    if (file.mode == TextMode::kOutput && file.buf_pos > 0) Check(file.in_out(file));
}

bool ReadLinePiece(TextFile& file, Text& piece) {
    MustRead(file);
    piece.len = 0;
    file.line_end_read = false;
    char c = 0;
    while (piece.Size() < Text::kMax) {
        if (!Peek(file, c) || c == kCtrlZ) return true;  // the end-of-file mark stays unread
        ++file.buf_pos;
        if (c == '\r') {
            if (file.line_ends == LineEnds::kUndecided) file.line_ends = LineEnds::kCr;
            if (Peek(file, c) && c == '\n') ++file.buf_pos;
            file.line_end_read = true;
            return true;
        }
        if (c == '\n') {
            if (file.line_ends == LineEnds::kUndecided) file.line_ends = LineEnds::kLf;
            if (file.line_ends == LineEnds::kLf) {
                if (Peek(file, c) && c == '\r') ++file.buf_pos;
                file.line_end_read = true;
                return true;
            }
        }
        piece.Append(c);
        // The line's next bytes already in the buffer go across in the same pass.
        while (piece.len < Text::kMax && file.buf_pos < file.buf_end) {
            c = file.buf[file.buf_pos];
            if (c == '\r' || c == '\n' || c == kCtrlZ) break;
            piece.ch[piece.len++] = c;
            ++file.buf_pos;
        }
    }
    return false;
}

void ReadLine(TextFile& file, Text& line) {
    if (ReadLinePiece(file, line)) return;
    Text rest;  // past 255 characters the rest of the line is dropped
    while (!ReadLinePiece(file, rest)) {
    }
}

bool EofText(TextFile& file) {
    MustRead(file);
    char c = 0;
    return !Peek(file, c) || c == kCtrlZ;
}

void WriteText(TextFile& file, std::string_view text) {
    if (file.mode == TextMode::kClosed) RunError(kErrFileNotOpen);
    if (file.mode != TextMode::kOutput) RunError(kErrNotOpenForOutput);
    for (char c : text) {
        file.buf[file.buf_pos++] = c;
        if (file.buf_pos >= file.buf_size) {
            Check(file.in_out(file));
            file.buf_pos = 0;  // the transfer empties the buffer whatever the driver did
        }
    }
    if (file.flush) Check(file.flush(file));
}

}  // namespace platform
