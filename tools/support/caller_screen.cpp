#include "tools/support/caller_screen.h"

#include <vterm.h>

#include <array>
#include <map>
#include <utility>

#include "platform/host/pc/cp437.h"

namespace spintest {

namespace {

// PC colour number (bits 0-2) of ANSI colour n: black, red, green, yellow, blue,
// magenta, cyan, white become black, blue, green, cyan, red, magenta, brown, grey.
constexpr std::uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The 16 colours of the VGA text palette, in the PC's order (the attribute's colour
// numbers): black, blue, green, cyan, red, magenta, brown, light grey, then the bright ones.
constexpr std::array<std::array<int, 3>, 16> kVgaPalette = {{
    {0, 0, 0},
    {0, 0, 170},
    {0, 170, 0},
    {0, 170, 170},
    {170, 0, 0},
    {170, 0, 170},
    {170, 85, 0},
    {170, 170, 170},
    {85, 85, 85},
    {85, 85, 255},
    {85, 255, 85},
    {85, 255, 255},
    {255, 85, 85},
    {255, 85, 255},
    {255, 255, 85},
    {255, 255, 255},
}};

// The PC colour nearest to an RGB colour by squared distance, the first of equals.
int NearestPc(int red, int green, int blue) {
    int best = 0, best_distance = 1 << 30;
    for (int i = 0; i < 16; ++i) {
        const int dr = red - kVgaPalette[i][0], dg = green - kVgaPalette[i][1],
                  db = blue - kVgaPalette[i][2];
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

// The PC colour (0-15) a colour of libvterm's cell shows as on a BBS caller's terminal:
// the first 16 of the 256-colour palette are the ANSI colours (8-15 the bright ones), the
// rest are the xterm palette's 6x6x6 cube and grey ramp, and those and RGB colours take
// the nearest PC colour.
int PcColour(VTermColor colour) {
    if (VTERM_COLOR_IS_INDEXED(&colour)) {
        const int index = colour.indexed.idx;
        if (index < 16) return kAnsiToPc[index & 7] | (index & 8);
        if (index >= 232) {
            const int grey = 8 + 10 * (index - 232);
            return NearestPc(grey, grey, grey);
        }
        constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
        const int cube = index - 16;
        return NearestPc(kLevels[cube / 36], kLevels[cube / 6 % 6], kLevels[cube % 6]);
    }
    return NearestPc(colour.rgb.red, colour.rgb.green, colour.rgb.blue);
}

const std::map<std::uint32_t, char>& GlyphToCp437() {
    static const std::map<std::uint32_t, char> table = [] {
        std::map<std::uint32_t, char> t;
        // Glyphs of the control bytes too (a face for 1, a heart for 3, ...); a space
        // stays the space.
        for (int b = 1; b < 256; ++b) {
            std::string_view u = host::kCp437Utf8[b];
            // Decode the one code point of the glyph.
            std::uint32_t cp = 0;
            auto c0 = static_cast<unsigned char>(u[0]);
            if (c0 < 0x80)
                cp = c0;
            else if (c0 < 0xE0)
                cp = ((c0 & 0x1F) << 6) | (u[1] & 0x3F);
            else
                cp = ((c0 & 0x0F) << 12) | ((u[1] & 0x3F) << 6) | (u[2] & 0x3F);
            if (cp != ' ' || b == ' ') t.emplace(cp, static_cast<char>(b));
        }
        return t;
    }();
    return table;
}

// The control bytes a BBS caller's CP437 terminal carries out; it shows every other one
// below 20h, and 7Fh, as its glyph (art draws with hearts, faces and arrows), where a
// VT100 would drop them. NUL and BEL show nothing.
bool ActsAsControl(unsigned char b) {
    switch (b) {
        case 0:
        case 7:
        case 8:
        case 9:
        case 10:
        case 13:
        case 27:
            return true;
        default:
            return false;
    }
}

}  // namespace

CallerScreen::CallerScreen(int rows, Kind kind, int columns)
    : rows_(rows), columns_(columns), kind_(kind) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    static const VTermScreenCallbacks kCallbacks = [] {
        VTermScreenCallbacks c{};
        c.sb_pushline = [](int, const VTermScreenCell*, void* user) {
            ++static_cast<CallerScreen*>(user)->scrolled_;
            return 1;
        };
        return c;
    }();
    vterm_screen_set_callbacks(screen_, &kCallbacks, this);
    vterm_screen_reset(screen_, 1);
}

CallerScreen::~CallerScreen() { vterm_free(vt_); }

void CallerScreen::Feed(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        const bool glyph_esc = b == 0x1B && kind_ == Kind::kCp437Plain;
        if (kind_ == Kind::kUtf8 || (b >= 0x20 && b < 0x7F) || (ActsAsControl(b) && !glyph_esc)) {
            Filter(c, out);
        } else {
            for (char g : host::kCp437Utf8[b]) Filter(g, out);
        }
    }
    Write(out);
}

void CallerScreen::Write(std::string& out) {
    vterm_input_write(vt_, out.data(), out.size());
    vterm_screen_flush_damage(screen_);
    out.clear();
}

// The states and their changes are those of libvterm's parser (0.1): NUL and DEL are
// passed over anywhere, CAN and SUB end any sequence, an ESC starts one even inside
// another, other control bytes act at once without ending a sequence, and an ESC (with any
// intermediate bytes) followed by "[" starts a control sequence.
void CallerScreen::Filter(char ch, std::string& out) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == 0x00 || c == 0x7F) {
        (held_.empty() ? out : held_) += ch;
        return;
    }
    if (c == 0x18 || c == 0x1A || c == 0x1B) {
        // A sequence cut short goes to libvterm as it came, which drops it.
        out += held_;
        held_.clear();
        parse_ = c == 0x1B ? Parse::kEscape : Parse::kText;
        (c == 0x1B ? held_ : out) += ch;
        return;
    }
    if (c < 0x20) {
        // Carried out where it stands, the sequence around it going on: ahead of the held
        // bytes it acts the same.
        out += ch;
        return;
    }
    switch (parse_) {
        case Parse::kText:
            out += ch;
            return;
        case Parse::kEscape:
            held_ += ch;
            if (c == '[') {
                parse_ = Parse::kCsiLeader;
                separators_ = 0;
                dropping_ = leader_ = first_done_ = intermediate_ = false;
                first_param_ = -1;
            } else if (c >= 0x30 && c < 0x7F) {
                // The escape's final byte (intermediate bytes and bytes from 80h up keep
                // it open).
                parse_ = Parse::kText;
                out += held_;
                held_.clear();
            }
            return;
        case Parse::kCsiLeader:
            if (c >= 0x3C && c <= 0x3F) {
                leader_ = true;
                held_ += ch;
                return;
            }
            parse_ = Parse::kCsiArgs;
            [[fallthrough]];
        case Parse::kCsiArgs:
            if (c >= '0' && c <= '9') {
                if (dropping_) return;
                held_ += ch;
                if (!first_done_ && first_param_ < 100000)
                    first_param_ = (first_param_ < 0 ? 0 : first_param_ * 10) + (c - '0');
                return;
            }
            if (c == ';' || c == ':') {
                if (dropping_) return;
                if (separators_ == kMaxParams - 1) {
                    dropping_ = true;
                    return;
                }
                ++separators_;
                first_done_ = true;
                held_ += ch;
                return;
            }
            parse_ = Parse::kCsiIntermed;
            [[fallthrough]];
        case Parse::kCsiIntermed:
            if (c >= 0x20 && c <= 0x2F) {
                intermediate_ = true;
                held_ += ch;
                return;
            }
            parse_ = Parse::kText;
            if (c >= 0x40 && c <= 0x7E) {
                EndSequence(ch, out);
                return;
            }
            // Not a sequence after all: libvterm drops it.
            out += held_;
            held_.clear();
            out += ch;
            return;
    }
}

void CallerScreen::EndSequence(char final_byte, std::string& out) {
    const bool plain = !leader_ && !intermediate_;
    if (plain && final_byte == 's') {
        // libvterm takes ESC [s for a margin setting (and homes the cursor): the position
        // is kept here instead, where the bytes before it have put the cursor.
        held_.clear();
        Write(out);
        saved_ = true;
        saved_row_ = CursorRow();
        saved_column_ = CursorColumn();
        return;
    }
    if (plain && final_byte == 'u') {
        held_.clear();
        // Before any ESC [s there is no position to go back to: the cursor stays.
        if (saved_)
            out += "\x1b[" + std::to_string(saved_row_) + ";" + std::to_string(saved_column_) + "H";
        return;
    }
    out += held_;
    out += final_byte;
    held_.clear();
    if (plain && final_byte == 'J' && first_param_ == 2) out += "\x1b[H";
}

char CallerScreen::Char(int row, int column) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    if (cell.chars[0] == 0) return ' ';
    auto it = GlyphToCp437().find(cell.chars[0]);
    return it == GlyphToCp437().end() ? '?' : it->second;
}

std::uint8_t CallerScreen::Attr(int row, int column) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    // The PC colours (0-15) of the cell's foreground and background, from the terminal's
    // defaults, grey on black, when it has none.
    int fg = 7, bg = 0;
    if (!VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) fg = PcColour(cell.fg);
    if (!VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) bg = PcColour(cell.bg);
    const bool bright = cell.attrs.bold || fg >= 8;
    // A PC background has no bright colours: the bright ones show as their dark ones.
    std::uint8_t f = static_cast<std::uint8_t>(fg & 7), k = static_cast<std::uint8_t>(bg & 7);
    if (cell.attrs.reverse) std::swap(f, k);
    return static_cast<std::uint8_t>((cell.attrs.blink ? 0x80 : 0) | (k << 4) | f |
                                     (bright ? 8 : 0));
}

std::string CallerScreen::Row(int row) const {
    std::string s;
    for (int c = 1; c <= columns_; ++c) s += Char(row, c);
    return s;
}

int CallerScreen::CursorRow() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.row + 1;
}

int CallerScreen::CursorColumn() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col + 1;
}

}  // namespace spintest
