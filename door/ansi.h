// The local ANSI interpreter: renders echoed text, and a screen file's ANSI sequences, on the
// console as the caller's terminal does.
#pragma once

#include <cstdint>
#include <string_view>

#include "door/state.h"
#include "platform/text.h"

namespace door {

void AnsiChar(char ch);
std::uint16_t NextAnsiParam();
void AnsiReset();

// The scroll region's first and last rows in the console window: the whole window unless
// ESC [t;br narrowed it.
std::uint8_t RegionTop();
std::uint8_t RegionBottom();
// What a line feed on the region's last row does: the region's rows move up one, its last
// row blank in the current colours.
void ScrollRegionUp();

// PC colour number (bits 0-2) of ANSI colour n (30 + n or 40 + n): the ANSI order is
// black, red, green, yellow, blue, magenta, cyan, white; the PC's is black, blue, green,
// cyan, red, magenta, brown, grey.
inline constexpr std::uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// What colour parameters do to the colours, taken together: all back to grey on black
// first or not, then each part of the pen set (-1 where it is kept).
struct ColorChange {
    bool reset = false;
    std::int8_t fore = -1, back = -1, bold = -1, blink = -1, reverse = -1;

    // One parameter more, as a caller's terminal takes it.
    constexpr void Add(std::uint8_t p) {
        if (p == 0) *this = ColorChange{true};
        if (p == 1 || p == 22) bold = p == 1;
        if (p == 5 || p == 25) blink = p == 5;
        if (p == 7 || p == 27) reverse = p == 7;
        if (p >= 30 && p <= 37) fore = static_cast<std::int8_t>(kAnsiToPc[p - 30]);
        if (p >= 90 && p <= 97) fore = static_cast<std::int8_t>(kAnsiToPc[p - 90] | 8);
        if (p == 39) fore = 7;  // the terminal's default foreground, grey
        if (p >= 40 && p <= 47) back = static_cast<std::int8_t>(kAnsiToPc[p - 40]);
        // The bright backgrounds show as the dark ones.
        if (p >= 100 && p <= 107) back = static_cast<std::int8_t>(kAnsiToPc[p - 100]);
        if (p == 49) back = 0;  // and its default background, black
    }
    // Another change after this one.
    constexpr void Then(const ColorChange& next) {
        if (next.reset) *this = ColorChange{true};
        if (next.fore >= 0) fore = next.fore;
        if (next.back >= 0) back = next.back;
        if (next.bold >= 0) bold = next.bold;
        if (next.blink >= 0) blink = next.blink;
        if (next.reverse >= 0) reverse = next.reverse;
    }
};

// The change colour sequences the door writes itself make (ESC [0;34;44m ESC [1;33m for a
// colour code), read as the interpreter reads them.
constexpr ColorChange ColorChangeOf(std::string_view sequences) {
    ColorChange change;
    unsigned value = 0;
    for (char c : sequences) {
        if (c >= '0' && c <= '9') value = value * 10 + static_cast<unsigned>(c - '0');
        if (c == ';' || c == 'm') {
            change.Add(static_cast<std::uint8_t>(value));
            value = 0;
        }
    }
    return change;
}

// A pen after a change.
constexpr AnsiPen Changed(AnsiPen pen, const ColorChange& change) {
    if (change.reset) pen = kDefaultPen;
    if (change.fore >= 0) pen.fore = static_cast<std::uint8_t>(change.fore);
    if (change.back >= 0) pen.back = static_cast<std::uint8_t>(change.back);
    if (change.bold >= 0) pen.bold = change.bold != 0;
    if (change.blink >= 0) pen.blink = change.blink != 0;
    if (change.reverse >= 0) pen.reverse = change.reverse != 0;
    return pen;
}

// The pen the console's colours stand for: the interpreter's own (Pen) while it set them
// last, else read afresh from the console's attribute. ShowPen makes Pen the console's
// colours, as the caller's terminal shows it.
AnsiPen& ConsolePen();
void ShowPen();

}  // namespace door
