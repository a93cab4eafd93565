// The local ANSI interpreter: echoed text reaches the console one character at a time;
// plain characters go to the console's text output, and the ANSI control sequences that
// screens and echoed text use act on the console window as on a caller's terminal: cursor
// moves (a move past an edge stops at the edge), tab stops, erasures, inserted and deleted
// characters and lines, the scroll region, the wrap mode, colours, and the two ways of
// saving the cursor. A sequence is read to its final byte as a terminal reads it, so one the
// interpreter does not carry out (ESC [?25l, ESC [1;2;3t) leaves nothing behind.
#include "door/ansi.h"

#include "door/chars.h"
#include "door/display.h"
#include "door/output.h"
#include "door/state.h"
#include "platform/runtime.h"
#include "video/screen.h"

namespace door {

namespace {

// Parameters kept of one sequence, as a caller's terminal keeps them: long colour lists
// (ESC [0;1;5;33;44m and longer) are carried out whole, and those after the 16th are
// dropped.
constexpr int kMaxParams = 16;
int separators = 0;     // of the sequence read now
bool dropping = false;  // past its 16th parameter
constexpr std::uint8_t kTabWidth = 8;

constexpr std::uint8_t kBright = 0x08, kBlink = 0x80;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A count for the cursor moves: the low 8 bits, 0 counting as 1.
int Count() {
    int n = static_cast<std::uint8_t>(NextAnsiParam());
    return n == 0 ? 1 : n;
}

// The parameters the sequence just read holds, missing ones counted ("5;" holds two, the
// second missing), those past the 16th gone.
int ParamCount() {
    if (AnsiParams.Empty() && separators == 0) return 0;
    return (separators < kMaxParams ? separators : kMaxParams - 1) + 1;
}

// Whether the next parameter is missing (empty), as a terminal tells it from a 0.
bool NextMissing() { return AnsiParams.Empty() || AnsiParams[0] == ';'; }

void ClearWindow() {
    platform::ClrScr();
    CurCol = 1;
    CurRow = DoorInfo.StatusLineOn() ? 3 : 1;
    LineCount = 0;
}

std::uint8_t WindowWidth() {
    const platform::ConsoleWindow w = platform::CurrentWindow();
    return static_cast<std::uint8_t>(w.right - w.left + 1);
}

std::uint8_t WindowHeight() {
    const platform::ConsoleWindow w = platform::CurrentWindow();
    return static_cast<std::uint8_t>(w.bottom - w.top + 1);
}

// The screen row and column of a window row and column.
std::uint8_t ScreenRow(int row) {
    return static_cast<std::uint8_t>(platform::CurrentWindow().top + row - 1);
}
std::uint8_t ScreenColumn(int column) {
    return static_cast<std::uint8_t>(platform::CurrentWindow().left + column - 1);
}

// Blanks cells from..to (1-based window columns) of a window row in the current colours,
// leaving the cursor where it is.
void BlankCells(int row, int from, int to) {
    if (from > to) return;
    video::FillCells(ScreenRow(row), ScreenColumn(from), static_cast<std::uint8_t>(to - from + 1),
                     platform::TextAttr());
}

void BlankRows(int from, int to) {
    for (int r = from; r <= to; ++r) BlankCells(r, 1, WindowWidth());
}

// Moves the window's rows first..last up (count < 0) or down by |count| rows within them,
// blanking the rows left behind: lines deleted or inserted, and the region's scroll.
void ShiftRows(int first, int last, int count) {
    const int span = last - first + 1;
    int n = count < 0 ? -count : count;
    if (n > span) n = span;
    const auto moved = static_cast<std::uint8_t>(span - n);
    if (count < 0) {
        video::MoveRows(ScreenRow(first), ScreenRow(first + n), moved);
        BlankRows(last - n + 1, last);
    } else {
        video::MoveRows(ScreenRow(first + n), ScreenRow(first), moved);
        BlankRows(first, first + n - 1);
    }
}

// ESC [ n J: 0 from the cursor to the end of the window, 1 from its start to the cursor,
// 2 the whole window (and the cursor home, as on the BBS's ANSI terminals).
void EraseDisplay(std::uint16_t how) {
    const std::uint8_t x = platform::WhereX(), y = platform::WhereY();
    if (how == 2) {
        ClearWindow();
    } else if (how == 0) {
        BlankCells(y, x, WindowWidth());
        BlankRows(y + 1, WindowHeight());
    } else if (how == 1) {
        BlankRows(1, y - 1);
        BlankCells(y, 1, x);
    }
}

// ESC [ n K: 0 from the cursor to the end of its row, 1 from the row's start to the
// cursor, 2 the whole row.
void EraseLine(std::uint16_t how) {
    const std::uint8_t x = platform::WhereX(), y = platform::WhereY();
    if (how == 0) platform::ClrEol();
    if (how == 1) BlankCells(y, 1, x);
    if (how == 2) BlankCells(y, 1, WindowWidth());
}

// ESC [ n @ and ESC [ n P: blanks inserted at the cursor push the rest of its row right
// (what passes the right edge is lost), or characters deleted there pull it left.
void InsertCells(int n) {
    const int x = platform::WhereX(), width = WindowWidth();
    if (n > width - x + 1) n = width - x + 1;
    video::MoveCells(ScreenRow(platform::WhereY()), ScreenColumn(x + n), ScreenColumn(x),
                     static_cast<std::uint8_t>(width - x + 1 - n));
    BlankCells(platform::WhereY(), x, x + n - 1);
}

void DeleteCells(int n) {
    const int x = platform::WhereX(), width = WindowWidth();
    if (n > width - x + 1) n = width - x + 1;
    video::MoveCells(ScreenRow(platform::WhereY()), ScreenColumn(x), ScreenColumn(x + n),
                     static_cast<std::uint8_t>(width - x + 1 - n));
    BlankCells(platform::WhereY(), width - n + 1, width);
}

// ESC [ n L and ESC [ n M: lines inserted or deleted at the cursor's row, within the scroll
// region, and only with the cursor inside it; the cursor stays.
void ShiftLines(int count) {
    const int y = platform::WhereY();
    if (y < RegionTop() || y > RegionBottom()) return;
    ShiftRows(y, RegionBottom(), count);
}

// ESC [ t ; b r: the scroll region, window rows t to b (missing: the window's first and
// last); one that does not fit (b before t, or a b of 0) is the whole window again. The
// cursor goes home.
void SetScrollRegion() {
    const int height = WindowHeight();
    int top = static_cast<std::uint8_t>(NextAnsiParam());
    if (top == 0) top = 1;
    int bottom = height;
    if (!NextMissing()) bottom = static_cast<std::uint8_t>(NextAnsiParam());
    if (bottom > height) bottom = height;
    if (bottom < top || (top == 1 && bottom == height)) {
        ScrollTop = ScrollBottom = 0;
    } else {
        ScrollTop = static_cast<std::uint8_t>(top);
        ScrollBottom = static_cast<std::uint8_t>(bottom);
    }
    platform::GotoXY(1, 1);
}

// Tab stops every 8 columns (9, 17, ... 73), and the right edge.
int NextTabStop(int column) {
    const int next = (column - 1) / kTabWidth * kTabWidth + kTabWidth + 1;
    return next > WindowWidth() ? WindowWidth() : next;
}
int PreviousTabStop(int column) {
    return column <= 1 ? 1 : (column - 2) / kTabWidth * kTabWidth + 1;
}

// ---- colours ----------------------------------------------------------------------------

// The 16 colours of the VGA text palette in the PC's order, as red, green and blue.
constexpr std::uint8_t kVgaPalette[16][3] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};

// The PC colour nearest to an RGB colour by squared distance, the first of equals.
std::uint8_t NearestPc(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    std::uint8_t best = 0;
    std::uint32_t best_distance = 0xFFFFFFFFu;
    for (std::uint8_t i = 0; i < 16; ++i) {
        const int dr = red - kVgaPalette[i][0], dg = green - kVgaPalette[i][1],
                  db = blue - kVgaPalette[i][2];
        const auto distance = static_cast<std::uint32_t>(dr * dr) +
                              static_cast<std::uint32_t>(dg * dg) +
                              static_cast<std::uint32_t>(db * db);
        if (distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

// The PC colour (0-15) of colour n of the 256-colour palette: the 16 ANSI colours (8-15
// the bright ones), then the 6x6x6 cube and the grey ramp of the xterm palette, each as
// the nearest PC colour.
std::uint8_t PaletteColour(std::uint8_t n) {
    if (n < 16) return static_cast<std::uint8_t>(kAnsiToPc[n & 7] | (n & 8));
    if (n >= 232) {
        const auto grey = static_cast<std::uint8_t>(8 + 10 * (n - 232));
        return NearestPc(grey, grey, grey);
    }
    constexpr std::uint8_t kLevels[6] = {0, 95, 135, 175, 215, 255};
    const int cube = n - 16;
    return NearestPc(kLevels[cube / 36], kLevels[cube / 6 % 6], kLevels[cube % 6]);
}

// The console attribute of a pen: blink in bit 7, intensity (bold, or a bright colour) in
// bit 3, and under reverse video the foreground's colour behind and the background's in
// front, intensity still on the front, as a caller's terminal shows them.
std::uint8_t PenAttribute(const AnsiPen& pen) {
    const auto fore = static_cast<std::uint8_t>(pen.fore & 7);
    const auto back = static_cast<std::uint8_t>(pen.back & 7);
    const auto cells =
        static_cast<std::uint8_t>(pen.reverse ? (fore << 4) | back : (back << 4) | fore);
    return static_cast<std::uint8_t>((pen.blink ? kBlink : 0) |
                                     (pen.bold || pen.fore >= 8 ? kBright : 0) | cells);
}

}  // namespace

AnsiPen& ConsolePen() {
    const std::uint8_t attr = platform::TextAttr();
    if (attr != PenAttr) {
        Pen = {static_cast<std::uint8_t>(attr & 0x07),
               static_cast<std::uint8_t>((attr >> 4) & 0x07), (attr & kBright) != 0,
               (attr & kBlink) != 0, false};
        PenAttr = attr;
    }
    return Pen;
}

void ShowPen() {
    PenAttr = PenAttribute(Pen);
    platform::SetTextAttr(PenAttr);
}

namespace {

// ESC [ ... m: each parameter in turn; 38 and 48 take a colour of the 256-colour palette
// (5;n) or an RGB colour (2;r;g;b) after them, as the nearest PC colour.
void SetColors() {
    AnsiPen& pen = ConsolePen();
    // ESC [m has one parameter, missing: a 0.
    int left = ParamCount();
    if (left == 0) left = 1;
    while (left > 0) {
        const auto p = static_cast<std::uint8_t>(NextAnsiParam());
        --left;
        if ((p != 38 && p != 48) || left == 0) {
            ApplyColor(pen, p);
            continue;
        }
        const std::uint16_t kind = NextAnsiParam();
        --left;
        int colour = -1;
        if (kind == 5 && left > 0) {
            // A missing number leaves the colour as it is.
            const bool missing = NextMissing();
            const auto n = static_cast<std::uint8_t>(NextAnsiParam());
            --left;
            if (!missing) colour = PaletteColour(n);
        } else if (kind == 2) {
            // Red, green and blue: a missing one is 255; with fewer than three left, the
            // rest of the sequence goes and no colour is set.
            std::uint8_t rgb[3] = {0, 0, 0};
            const bool whole = left >= 3;
            for (int i = 0; i < 3 && left > 0; ++i, --left) {
                const bool missing = NextMissing();
                const auto v = static_cast<std::uint8_t>(NextAnsiParam());
                rgb[i] = missing ? 255 : v;
            }
            if (whole) colour = NearestPc(rgb[0], rgb[1], rgb[2]);
        }
        if (colour >= 0 && p == 38) pen.fore = static_cast<std::uint8_t>(colour);
        if (colour >= 0 && p == 48) pen.back = static_cast<std::uint8_t>(colour & 7);
    }
    ShowPen();
}

// ---- commands ---------------------------------------------------------------------------

void MoveTo(int column, int row) {
    const int width = WindowWidth(), height = WindowHeight();
    if (column < 1) column = 1;
    if (column > width) column = width;
    if (row < 1) row = 1;
    if (row > height) row = height;
    platform::GotoXY(static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row));
}

void Execute(char command) {
    // Colours first: art sends them far more often than the rest, and they need no cursor.
    if (command == 'm') {
        if (!BbsConfig.NoLocalAnsiColor()) SetColors();
        return;
    }
    const int x = platform::WhereX(), y = platform::WhereY();
    switch (command) {
        case 'H':
        case 'f': {
            const int row = static_cast<std::uint8_t>(NextAnsiParam());
            const int column = static_cast<std::uint8_t>(NextAnsiParam());
            MoveTo(column == 0 ? 1 : column, row == 0 ? 1 : row);
            break;
        }
        case 'A':
            MoveTo(x, y - Count());
            break;
        case 'B':
            MoveTo(x, y + Count());
            break;
        case 'C':
            MoveTo(x + Count(), y);
            break;
        case 'D':
            MoveTo(x - Count(), y);
            break;
        case 'E':  // to column 1, n rows down
            MoveTo(1, y + Count());
            break;
        case 'F':  // and up
            MoveTo(1, y - Count());
            break;
        case 'G':  // to column n of the row
            MoveTo(Count(), y);
            break;
        case 'I':
        case 'Z': {  // n tab stops forward or back
            int column = x;
            for (int n = Count(); n > 0; --n)
                column = command == 'I' ? NextTabStop(column) : PreviousTabStop(column);
            MoveTo(column, y);
            break;
        }
        case 'J':
            EraseDisplay(NextAnsiParam());
            break;
        case 'K':
            EraseLine(NextAnsiParam());
            break;
        case '@':
            InsertCells(Count());
            break;
        case 'P':
            DeleteCells(Count());
            break;
        case 'L':
            ShiftLines(Count());
            break;
        case 'M':
            ShiftLines(-Count());
            break;
        case 'r':
            SetScrollRegion();
            break;
        case 's':
            SavedCol = static_cast<std::uint8_t>(x);
            SavedRow = static_cast<std::uint8_t>(y);
            break;
        case 'u':
            platform::GotoXY(SavedCol, SavedRow);
            break;
        default:
            break;
    }
}

bool IsCommand(char c) {
    switch (c) {
        case 'H':
        case 'f':
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'E':
        case 'F':
        case 'G':
        case 'I':
        case 'Z':
        case 'J':
        case 'K':
        case '@':
        case 'P':
        case 'L':
        case 'M':
        case 'r':
        case 'm':
        case 's':
        case 'u':
            return true;
        default:
            return false;
    }
}

// ESC [ ? n h and ESC [ ? n l: of the private modes only the wrap mode (7) shows on the
// screen. A caller's terminal (libvterm) takes the first parameter alone.
void SetPrivateMode(char final_byte) {
    if (NextAnsiParam() == 7) AutoWrap = final_byte == 'h';
}

// ESC 7 and ESC 8: the cursor and the colours saved, and put back.
void SaveCursor() { CursorSaved = {platform::WhereX(), platform::WhereY(), ConsolePen()}; }

void RestoreCursor() {
    MoveTo(CursorSaved.col, CursorSaved.row);
    if (BbsConfig.NoLocalAnsiColor()) return;
    Pen = CursorSaved.pen;
    ShowPen();
}

// A line feed at the console cursor within the scroll region: on the region's bottom row
// the region scrolls; below it, on the window's last row, the cursor stays.
void EchoLineFeed() {
    const std::uint8_t y = platform::WhereY();
    if (y == RegionBottom()) {
        ScrollRegionUp();
    } else if (y < WindowHeight()) {
        platform::GotoXY(platform::WhereX(), static_cast<std::uint8_t>(y + 1));
    }
}

// Echoed text while a scroll region or the no-wrap mode is set: the console's own text
// output scrolls the whole window and always wraps, so line feeds and the last column are
// done here.
void EchoInModes(char ch) {
    if (ch == '\n') {
        EchoLineFeed();
        return;
    }
    // The console moves for these, and draws every other byte as its glyph.
    const bool drawn = ch != '\r' && ch != kBackspace && ch != kBell;
    if (!drawn || platform::WhereX() < WindowWidth()) {
        platform::ConWriteChar(ch);
        return;
    }
    const std::uint8_t y = platform::WhereY();
    video::VideoWriteChar(ch, ScreenRow(y), ScreenColumn(WindowWidth()), platform::TextAttr());
    if (!AutoWrap) return;  // the next character takes the last column again
    platform::GotoXY(1, y);
    EchoLineFeed();
}

}  // namespace

std::uint8_t RegionTop() { return ScrollTop == 0 ? 1 : ScrollTop; }

std::uint8_t RegionBottom() {
    const std::uint8_t height = WindowHeight();
    // A region set on a taller window (the status panel turned on since) ends at its bottom.
    if (ScrollTop == 0 || ScrollBottom > height || ScrollTop > height) return height;
    return ScrollBottom;
}

void ScrollRegionUp() { ShiftRows(RegionTop(), RegionBottom(), -1); }

void AnsiReset() {
    AnsiState = kAnsiNormal;
    AnsiParams.len = 0;
}

std::uint16_t NextAnsiParam() {
    // Parameters hold only digits and semicolons: the number is the leading run of
    // digits, and the character that ends it is removed with it.
    std::size_t i = 0;
    std::uint16_t value = 0;
    while (i < AnsiParams.Size() && IsDigit(AnsiParams[i])) {
        value = static_cast<std::uint16_t>(value * 10 + (AnsiParams[i] - '0'));
        ++i;
    }
    if (i >= AnsiParams.Size()) {
        AnsiParams.len = 0;
        return value;
    }
    const std::size_t rest = i + 1;
    const std::size_t left = AnsiParams.Size() - rest;
    for (std::size_t k = 0; k < left; ++k) AnsiParams[k] = AnsiParams[rest + k];
    AnsiParams.len = static_cast<std::uint8_t>(left);
    return value;
}

void AnsiChar(char ch) {
    switch (AnsiState) {
        case kAnsiNormal:
            if (ch == kEsc) {
                AnsiState = kAnsiEscape;
            } else if (ch == kFormFeed) {
                ClearWindow();
            } else if (ScrollTop == 0 && AutoWrap) {
                platform::ConWriteChar(ch);
            } else {
                EchoInModes(ch);
            }
            return;
        case kAnsiEscape:
            if (ch == '[') {
                AnsiState = kAnsiSequence;
                AnsiParams.len = 0;
                separators = 0;
                dropping = false;
                return;
            }
            // ESC 7 and ESC 8; the character after any other ESC is dropped.
            if (ch == '7') SaveCursor();
            if (ch == '8') RestoreCursor();
            AnsiState = kAnsiNormal;
            return;
        default:
            // Parameter bytes 30h-3Fh, then intermediate bytes 20h-2Fh, then the final
            // byte 40h-7Eh. Only digits and separators make the sequences carried out here, after
            // a leading "?" for the private ones; any other parameter or intermediate byte
            // marks one that is read and ignored.
            if (IsDigit(ch)) {
                if (!dropping && AnsiParams.Size() < platform::Text::kMax) AnsiParams += ch;
                return;
            }
            if (ch == ';' || ch == ':') {
                // A ":" separates the parts of a colour (38:5:196) as a ";" does.
                if (++separators >= kMaxParams) dropping = true;
                if (!dropping && AnsiParams.Size() < platform::Text::kMax) AnsiParams += ';';
                return;
            }
            if (ch == '?' && AnsiState == kAnsiSequence && AnsiParams.Empty()) {
                AnsiState = kAnsiPrivate;
                return;
            }
            if (ch >= 0x20 && ch <= 0x3F) {
                AnsiState = kAnsiIgnored;
                return;
            }
            if (ch >= 0x40 && ch <= 0x7E) {
                if (AnsiState == kAnsiSequence && IsCommand(ch)) Execute(ch);
                if (AnsiState == kAnsiPrivate && (ch == 'h' || ch == 'l')) SetPrivateMode(ch);
                AnsiReset();
                return;
            }
            // A control character or a byte from 7Fh up cannot be part of a sequence: it
            // ends it and is taken as text.
            AnsiReset();
            AnsiChar(ch);
            return;
    }
}

}  // namespace door
