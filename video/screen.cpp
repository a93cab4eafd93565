// Adapter detection and direct writes into text-mode video memory.
#include "video/screen.h"

#include "platform/machine.h"
#include "platform/runtime.h"

namespace video {

std::uint16_t ScreenSegment = kColourSegment;
bool SnowWait = false;
Adapter VideoAdapter = kVga;

namespace {

constexpr std::uint8_t kBiosVideo = 0x10;
constexpr std::uint8_t kGetVideoMode = 0x0F;     // AL = mode
constexpr std::uint8_t kAlternateSelect = 0x12;  // EGA/VGA: BL selects the subfunction
constexpr std::uint8_t kVideoState = 0x1C;       // VGA only: save/restore video state
constexpr std::uint8_t kMonoTextMode = 7;

// CGA status register (3DAh): bit 0 is set while the display is not drawing (horizontal
// or vertical retrace), bit 3 during the vertical retrace. Touching CGA memory while the
// beam draws shows as snow, so each store waits for one of these windows.
constexpr std::uint16_t kCgaStatus = 0x3DA;
constexpr std::uint8_t kStatusDisplayOff = 0x01;
constexpr std::uint8_t kStatusVerticalRetrace = 0x08;

std::uint8_t CurrentMode() {
    platform::Regs r;
    r.ax = platform::Regs::Pair(kGetVideoMode, 0);
    platform::BiosCall(kBiosVideo, r);
    return r.al();
}

// An adapter whose status register never shows a retrace (a card that does not decode
// 3DAh, a stuck one) must not stop the program: each wait gives up after this many reads,
// several display lines' worth on any machine, and the store goes ahead with snow.
constexpr unsigned kRetracePolls = 2000;

void WaitForRetrace() {
    unsigned polls = 0;
    // A horizontal retrace may be ending: wait for it to pass, unless it is the vertical
    // one, which lasts long enough for the store.
    std::uint8_t status = platform::PortIn(kCgaStatus);
    while ((status & kStatusDisplayOff) && !(status & kStatusVerticalRetrace)) {
        if (++polls >= kRetracePolls) return;
        status = platform::PortIn(kCgaStatus);
    }
    if (status & kStatusVerticalRetrace) return;
    // The beam is drawing: the next horizontal retrace starts when bit 0 rises.
    while (!(platform::PortIn(kCgaStatus) & kStatusDisplayOff)) {
        if (++polls >= kRetracePolls) return;
    }
}

// The screen has as many rows as the console: 25, or 43 and 50 in the EGA and VGA text
// modes with smaller characters (the BIOS keeps the count).
int ScreenCells() { return kColumns * platform::ScreenRows(); }

}  // namespace

void DetectScreen() {
    ScreenSegment = CurrentMode() == kMonoTextMode ? kMonoSegment : kColourSegment;
    VideoAdapter = DetectAdapter();
    SnowWait = VideoAdapter == kCga;
}

Adapter DetectAdapter() {
    const std::uint8_t mode = CurrentMode();

    // Only a VGA BIOS knows function 1Ch; it answers with AL = 1Ch.
    platform::Regs r;
    r.ax = 0x1C00;
    r.cx = 0xFFFF;
    platform::BiosCall(kBiosVideo, r);
    if (r.al() == kVideoState) return kVga;

    // Function 12h, BL = 32h (video addressing) answers AL = 12h on MCGA and VGA.
    r = {};
    r.ax = 0x1200;
    r.bx = 0x0032;
    platform::BiosCall(kBiosVideo, r);
    if (r.al() == kAlternateSelect) return kMcga;

    // EGA information (BL = 10h): an EGA BIOS replaces CX with its switch settings and
    // feature bits and returns BH = 0 for a colour, 1 for a monochrome configuration. An
    // EGA driving the other monitor than the current mode is not the active adapter.
    r = {};
    r.ax = 0x1200;
    r.bx = 0xFF10;
    r.cx = 0xFFFF;
    platform::BiosCall(kBiosVideo, r);
    if (r.cx != 0xFFFF && (r.bh() == 0 || r.bh() == 1)) {
        const bool mono_mode = mode == kMonoTextMode;
        if ((r.bh() == 1) == mono_mode) return kEga;
    }

    return mode == kMonoTextMode ? kMda : kCga;
}

std::uint16_t ScreenOffset(std::uint8_t row, std::uint8_t column) {
    return static_cast<std::uint16_t>((row - 1) * kRowBytes + (column - 1) * 2);
}

void VideoWrite(const platform::Text& text, std::uint8_t row, std::uint8_t column,
                std::uint8_t attribute) {
    VideoWriteCells(text.ch, text.len, row, column, attribute);
}

void VideoWriteCells(const char* chars, std::uint8_t count, std::uint8_t row, std::uint8_t column,
                     std::uint8_t attribute) {
    // Cells follow each other in memory, so a text running past column 80 goes on at
    // column 1 of the next row. Cells that fall before row 1 (row or column 0) or past
    // the last row, column 80 are skipped, so no caller's position can reach memory
    // outside the text screen.
    const int cell = (row - 1) * kColumns + (column - 1);
    int first = cell < 0 ? -cell : 0;
    int end = count;
    if (cell + end > ScreenCells()) end = ScreenCells() - cell;
    if (first >= end) return;
    const auto offset = static_cast<std::uint16_t>((cell + first) * 2);
    if (!SnowWait) {
        platform::PokeCells(ScreenSegment, offset, chars + first,
                            static_cast<std::uint16_t>(end - first), attribute);
        return;
    }
    for (int i = first; i < end; ++i) {
        WaitForRetrace();
        platform::PokeCells(ScreenSegment, static_cast<std::uint16_t>((cell + i) * 2), chars + i, 1,
                            attribute);
    }
}

void VideoWriteChar(char ch, std::uint8_t row, std::uint8_t column, std::uint8_t attribute) {
    VideoWriteCells(&ch, 1, row, column, attribute);
}

namespace {

// Cells of row, columns column .. column + count - 1, cut to the row and the screen's rows;
// false when none is left.
bool InRow(std::uint8_t row, std::uint8_t column, std::uint8_t& count) {
    if (row < 1 || row > platform::ScreenRows() || column < 1 || column > kColumns) return false;
    if (column + count - 1 > kColumns) count = static_cast<std::uint8_t>(kColumns - column + 1);
    return count > 0;
}

}  // namespace

void FillCells(std::uint8_t row, std::uint8_t column, std::uint8_t count, std::uint8_t attribute) {
    if (!InRow(row, column, count)) return;
    platform::FillWords(ScreenSegment, ScreenOffset(row, column),
                        static_cast<std::uint16_t>((attribute << 8) | ' '), count);
}

void MoveCells(std::uint8_t row, std::uint8_t to, std::uint8_t from, std::uint8_t count) {
    const std::uint8_t far = to > from ? to : from;
    if (to < 1 || from < 1 || !InRow(row, far, count)) return;
    std::uint16_t at = ScreenOffset(row, to), source = ScreenOffset(row, from);
    if (to < from) {
        // A move to the left may overlap: the lowest cell first, as MoveWords copies.
        platform::MoveWords(ScreenSegment, at, source, count);
        return;
    }
    // To the right, the last cell first.
    for (std::uint16_t i = static_cast<std::uint16_t>(count * 2); i > 0;) {
        i = static_cast<std::uint16_t>(i - 2);
        platform::PokeWord(
            ScreenSegment, static_cast<std::uint16_t>(at + i),
            platform::PeekWord(ScreenSegment, static_cast<std::uint16_t>(source + i)));
    }
}

void MoveRows(std::uint8_t to, std::uint8_t from, std::uint8_t count) {
    const int rows = platform::ScreenRows();
    const int far = to > from ? to : from;
    if (to < 1 || from < 1 || far > rows || count == 0) return;
    if (far + count - 1 > rows) count = static_cast<std::uint8_t>(rows - far + 1);
    const std::uint16_t at = ScreenOffset(to, 1), source = ScreenOffset(from, 1);
    if (to < from) {
        // Up the screen: one move, the lowest address first.
        platform::MoveWords(ScreenSegment, at, source,
                            static_cast<std::uint16_t>(count * kColumns));
        return;
    }
    // Down the screen, the last row first; a row never overlaps another.
    for (std::uint16_t i = static_cast<std::uint16_t>(count * kRowBytes); i > 0;) {
        i = static_cast<std::uint16_t>(i - kRowBytes);
        platform::MoveWords(ScreenSegment, static_cast<std::uint16_t>(at + i),
                            static_cast<std::uint16_t>(source + i), kColumns);
    }
}

}  // namespace video
