// Screen file display with the abort poll and the More and Pause prompts, the one-line
// input that answers them, and the door's shared-mode text file driver.
#include "door/display.h"
#include "door/chars.h"

#include "door/input.h"
#include "door/output.h"
#include "door/state.h"
#include "door/util.h"
#include "platform/dos.h"
#include "serial/ops.h"

namespace door {

char DisplayBuffer[kDisplayBufferSize];
std::uint8_t LineCount = 0;
bool StopDisplay = false;
bool NonStop = false;
platform::Text FirstWord;
std::uint8_t FileShareMode = kCompatibleShareMode;

namespace {

constexpr std::uint8_t kFirstPolledLine = 10;
constexpr std::size_t kFirstWordRoom = 100;
constexpr std::uint16_t kAppendScan = 128;
constexpr std::uint8_t kMoreAnswerRoom = 2;
constexpr std::string_view kLineEnd = "\r\n";


platform::TextFile DisplayText;

// ---- the shared-mode driver ----------------------------------------------------------

std::uint16_t ShareRead(platform::TextFile& file) {
    std::uint16_t done = 0;
    const std::uint16_t error = platform::DosRead(file.handle, file.buf, file.buf_size, done);
    file.buf_pos = 0;
    file.buf_end = error ? 0 : done;
    return error;
}

std::uint16_t ShareWrite(platform::TextFile& file) {
    const std::uint16_t count = file.buf_pos;
    file.buf_pos = 0;
    if (count == 0) return platform::kDosOk;
    std::uint16_t done = 0;  // a short write is not looked at
    return platform::DosWrite(file.handle, file.buf, count, done);
}

std::uint16_t ShareFlush(platform::TextFile&) { return platform::kDosOk; }

std::uint16_t ShareClose(platform::TextFile& file) { return platform::DosClose(file.handle); }

// Positions an opened file for appending: an editor or a BBS may have closed the text
// with a Ctrl-Z end-of-file mark, after which nothing belongs to it, so the last mark
// among the final 128 bytes cuts the file there (a write of zero bytes truncates).
std::uint16_t AppendPosition(platform::DosHandle handle) {
    using platform::SeekFrom;
    std::uint32_t size = 0, at = 0;
    if (std::uint16_t e = platform::DosSeek(handle, 0, SeekFrom::kEnd, size)) return e;
    const std::uint32_t start = size > kAppendScan ? size - kAppendScan : 0;
    if (std::uint16_t e = platform::DosSeek(handle, static_cast<std::int32_t>(start),
                                            SeekFrom::kStart, at))
        return e;
    char tail[kAppendScan];
    std::uint16_t done = 0;
    if (std::uint16_t e = platform::DosRead(handle, tail, kAppendScan, done)) return e;
    for (std::uint16_t i = done; i > 0; --i) {
        if (tail[i - 1] != kCtrlZ) continue;
        if (std::uint16_t e = platform::DosSeek(handle, static_cast<std::int32_t>(start + i - 1),
                                                SeekFrom::kStart, at))
            return e;
        std::uint16_t written = 0;
        return platform::DosWrite(handle, nullptr, 0, written);
    }
    return platform::kDosOk;  // the read left the position at the end
}

std::uint16_t ShareOpen(platform::TextFile& file) {
    using platform::TextOpen;
    platform::DosHandle handle = 0;
    std::uint16_t error = platform::kDosOk;
    switch (file.how) {
        case TextOpen::kReset:
            error = platform::DosOpen(file.name, FileShareMode, handle);
            file.in_out = ShareRead;
            break;
        case TextOpen::kRewrite:
            error = platform::DosCreate(file.name, 0, handle);
            file.in_out = ShareWrite;
            break;
        case TextOpen::kAppend:
            error = platform::DosOpen(file.name, FileShareMode, handle);
            if (error == platform::kDosFileNotFound) {
                error = platform::DosCreate(file.name, 0, handle);
            } else if (error == platform::kDosOk) {
                error = AppendPosition(handle);
                if (error) platform::DosClose(handle);
            }
            file.in_out = ShareWrite;
            break;
    }
    if (error == platform::kDosOk) file.handle = handle;
    return error;
}

// ---- display -------------------------------------------------------------------------

// From the tenth line on, a Ctrl-C from the caller or the sysop stops the display. A key
// from the keyboard replaces one from the caller; any other key read here is dropped.
void PollAbort() {
    char key = ' ';
    if (!DoorInfo.LocalMode() && DoorPort != nullptr && serial::CharReady(DoorPort)) {
        std::uint8_t byte = 0;
        serial::GetChar(DoorPort, byte);
        key = static_cast<char>(byte);
    }
    if (platform::KeyPressed()) key = platform::ReadKey();
    if (key == kCtrlC) StopDisplay = true;
}

}  // namespace

void ShareTextFile(platform::TextFile& file, const platform::Text& path) {
    platform::AssignText(file, path.View());  // path, closed, the 128-byte default buffer
    file.open = ShareOpen;
    file.in_out = ShareRead;
    file.flush = ShareFlush;
    file.close = ShareClose;
}

void DisplayFile(const platform::Text& path, bool no_pause) {
    if (!FileExists(path.View())) return;
    HideCursor();
    // Text written through the console since the last output (the picker's two lines)
    // moved only the console's cursor: the screen starts below it, not over it.
    const platform::ConsoleWindow window = platform::CurrentWindow();
    CurCol = static_cast<std::uint8_t>(window.left + platform::WhereX() - 1);
    CurRow = static_cast<std::uint8_t>(window.top + platform::WhereY() - 1);
    if (DoorInfo.StatusLineOn() && CurRow < 3) CurRow = 3;

    ShareTextFile(DisplayText, path);
    __builtin_memset(DisplayBuffer, 0, sizeof DisplayBuffer);
    platform::SetTextBuf(DisplayText, DisplayBuffer, kDisplayBufferSize);
    FileShareMode = kDisplayShareMode;
    platform::ResetText(DisplayText);
    FileShareMode = kCompatibleShareMode;

    StopDisplay = false;
    NonStop = false;
    LineCount = 0;
    // Each line goes out whole, however long, in 255-character pieces of one walk, then
    // its CR LF.
    platform::Text piece;
    ColorWriter writer;
    do {
        writer.Begin();
        while (!platform::ReadLinePiece(DisplayText, piece)) writer.Put(piece);
        writer.Put(piece);
        writer.Put(kLineEnd);
        writer.End();
        ++LineCount;
        if (LineCount >= kFirstPolledLine) PollAbort();
        if (LineCount >= DoorInfo.PageLength() && !no_pause && !NonStop) MorePrompt();
    } while (!platform::EofText(DisplayText) && !StopDisplay);

    platform::CloseText(DisplayText);
    platform::ConFlush();
    SetCursorPos(CurCol, CurRow);
    ShowCursor();
}

void MorePrompt() {
    SysopInterrupt = false;
    StopDisplay = false;
    WriteColor(kMoreText);
    const platform::Text answer = InputLine(kMoreAnswerRoom);
    ParseWords(answer, true);
    if (FirstWord == "N") StopDisplay = true;
    // "ns" (non-stop): the rest of this display goes on without another More prompt.
    if (FirstWord == "NS") NonStop = true;
    EraseBack(static_cast<std::uint8_t>(answer.Size() + VisibleCount));
    LineCount = 0;
}

void PausePrompt() {
    SysopInterrupt = false;
    WriteColor(kPauseText);
    for (;;) {
        const char key = PollKey();
        if (key == kCr || key == kSpace || SysopInterrupt) break;
    }
    EraseBack(VisibleCount);
    LineCount = 0;
}

platform::Text InputLine(std::uint8_t max_length) {
    platform::Text text;
    for (;;) {
        const char key = PollKey();
        text = EditLine(text, key, max_length);
        if (key == kCr || SysopInterrupt) break;
    }
    return text;
}

void ParseWords(const platform::Text& text, bool upper_case) {
    FirstWord.len = 0;
    std::size_t i = 0;
    while (i < text.Size() && text[i] == ' ') ++i;
    for (; i < text.Size() && text[i] != ' '; ++i) {
        char c = text[i];
        if (upper_case) c = UpperChar(c);
        if (FirstWord.Size() < kFirstWordRoom) FirstWord += c;
    }
}

}  // namespace door
