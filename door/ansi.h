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

// One colour parameter, as a caller's terminal takes it.
constexpr void ApplyColor(AnsiPen& pen, std::uint8_t p) {
    if (p >= 30 && p <= 37) pen.fore = kAnsiToPc[p - 30];
    if (p >= 90 && p <= 97) pen.fore = static_cast<std::uint8_t>(kAnsiToPc[p - 90] | 8);
    if (p >= 40 && p <= 47) pen.back = kAnsiToPc[p - 40];
    // The bright backgrounds show as the dark ones.
    if (p >= 100 && p <= 107) pen.back = kAnsiToPc[p - 100];
    switch (p) {
        case 0:
            pen = kDefaultPen;
            break;
        case 1:
        case 22:
            pen.bold = p == 1;
            break;
        case 5:
        case 25:
            pen.blink = p == 5;
            break;
        case 7:
        case 27:
            pen.reverse = p == 7;
            break;
        case 39:  // the terminal's default foreground, grey
            pen.fore = 7;
            break;
        case 49:  // and its default background, black
            pen.back = 0;
            break;
        default:
            break;
    }
}

// The pen after colour sequences the door writes itself (ESC [0;34;44m ESC [1;33m for a
// colour code), read as the interpreter reads them.
constexpr AnsiPen AfterColors(AnsiPen pen, std::string_view sequences) {
    unsigned value = 0;
    for (char c : sequences) {
        if (c >= '0' && c <= '9') value = value * 10 + static_cast<unsigned>(c - '0');
        if (c == ';' || c == 'm') {
            ApplyColor(pen, static_cast<std::uint8_t>(value));
            value = 0;
        }
    }
    return pen;
}

// The pen the console's colours stand for: the interpreter's own (Pen) while it set them
// last, else read afresh from the console's attribute. ShowPen makes Pen the console's
// colours, as the caller's terminal shows it.
AnsiPen& ConsolePen();
void ShowPen();

}  // namespace door
