// Screen file display with the abort poll and the More and Pause prompts, the one-line
// input that answers them, and the door's binding of text files to the DOS text driver.
#include "door/display.h"

#include "door/chars.h"
#include "door/colorcode.h"
#include "door/input.h"
#include "door/local.h"
#include "door/output.h"
#include "door/state.h"
#include "door/util.h"
#include "platform/dos.h"
#include "platform/visit.h"
#include "serial/ops.h"

namespace door {

char DisplayBuffer[kDisplayBufferSize];

namespace {

constexpr std::uint8_t kFirstPolledLine = 10;
constexpr std::size_t kFirstWordRoom = 100;
constexpr std::uint8_t kMoreAnswerRoom = 2;
constexpr std::string_view kLineEnd = "\r\n";

platform::TextFile DisplayText;

// ---- display -------------------------------------------------------------------------

// From the tenth line on, a Ctrl-C from the caller or the sysop stops the display. Every
// other key read here is held, whole, for the next polls: the sysop's keys (Alt-X, F1,
// the time keys, the macros) and the caller's typing are not lost to a screen. A side
// whose queue is full is not read; its keys wait where they are.
void PollAbort() {
    if (!DoorInfo.LocalMode() && DoorPort != nullptr && !HeldCallerKeys.Full() &&
        serial::CharReady(DoorPort)) {
        std::uint8_t byte = 0;
        serial::GetChar(DoorPort, byte);
        if (byte == kCtrlC) {
            StopDisplay = true;
        } else {
            HeldCallerKeys.Push(HeldKey{static_cast<char>(byte), 0});
        }
    }
    if (!HeldLocalKeys.Full() && platform::KeyPressed()) {
        const HeldKey key = ReadLocalKey();
        if (key.ch == kCtrlC) {
            StopDisplay = true;
        } else {
            HeldLocalKeys.Push(key);
        }
    }
}

// Tells the machine that the prompt is on both screens and the door waits for its answer.
void NotePrompt(platform::PromptKind kind) {
    platform::NoteVisit(platform::VisitNote::kPromptShown, static_cast<std::int32_t>(kind));
}

}  // namespace

void ShareTextFile(platform::TextFile& file, const platform::Text& path, std::uint8_t open_mode) {
    // Path, closed, the 128-byte default buffer; appending cuts at the last end mark.
    platform::AssignText(file, path.View(), open_mode, platform::EndMark::kLast);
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

    ShareTextFile(DisplayText, path, kDisplayOpenMode);
    __builtin_memset(DisplayBuffer, 0, sizeof DisplayBuffer);
    platform::SetTextBuf(DisplayText, DisplayBuffer, kDisplayBufferSize);
    platform::ResetText(DisplayText);

    StopDisplay = false;
    NonStop = false;
    LineCount = 0;
    // Each line goes out whole, however long, in 255-character pieces of one walk, then
    // its CR LF; a last line the file ends without a line end gets none, so a picture
    // that fills the caller's screen does not scroll it up a row.
    platform::Text piece;
    ColorWriter writer(ColorWriter::Escapes::kCarriedOut);
    do {
        writer.Begin();
        while (!platform::ReadLinePiece(DisplayText, piece)) writer.Put(piece);
        writer.Put(piece);
        if (DisplayText.line_end_read) writer.Put(kLineEnd);
        writer.End();
        ++LineCount;
        // A caller who hangs up mid-screen frees the node now, not after the rest of the
        // screen has gone into the dead line; a long screen ends at the time limit too.
        WatchCarrier();
        WatchTimeLimit();
        // A chat or a macro the sysop started while the line was held comes between lines.
        ServeKeysHeldForRoom();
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
    NotePrompt(platform::PromptKind::kMore);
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
    NotePrompt(platform::PromptKind::kPause);
    const std::uint8_t shown = VisibleCount;
    const std::uint32_t sent = TextsSent;
    for (;;) {
        const char key = PollKey();
        if (key == kCr || key == kSpace || SysopInterrupt) break;
    }
    // The prompt's text is erased with backspaces from the cursor, so only while it is
    // still the last thing on both screens: after a macro, a chat or the time warning
    // sent while it waited, backspaces would eat that text instead, and it all stays.
    if (TextsSent == sent) EraseBack(shown);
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
