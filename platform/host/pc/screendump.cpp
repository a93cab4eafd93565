// The local screen dumped as text, attributes and colour.
#include "platform/host/pc/screendump.h"

#include <cstdio>
#include <fstream>

#include "platform/host/pc/pc.h"

namespace host {

using namespace std::string_view_literals;

// Each entry is its own literal so that a hex escape never runs into the next byte.
const std::array<std::string_view, 256> kCp437Utf8 = {
    " ",
    "\xe2\x98\xba",
    "\xe2\x98\xbb",
    "\xe2\x99\xa5",
    "\xe2\x99\xa6",
    "\xe2\x99\xa3",
    "\xe2\x99\xa0",
    "\xe2\x80\xa2",
    "\xe2\x97\x98",
    "\xe2\x97\x8b",
    "\xe2\x97\x99",
    "\xe2\x99\x82",
    "\xe2\x99\x80",
    "\xe2\x99\xaa",
    "\xe2\x99\xab",
    "\xe2\x98\xbc",
    "\xe2\x96\xba",
    "\xe2\x97\x84",
    "\xe2\x86\x95",
    "\xe2\x80\xbc",
    "\xc2\xb6",
    "\xc2\xa7",
    "\xe2\x96\xac",
    "\xe2\x86\xa8",
    "\xe2\x86\x91",
    "\xe2\x86\x93",
    "\xe2\x86\x92",
    "\xe2\x86\x90",
    "\xe2\x88\x9f",
    "\xe2\x86\x94",
    "\xe2\x96\xb2",
    "\xe2\x96\xbc",
    " ",
    "!",
    "\"",
    "#",
    "$",
    "%",
    "&",
    "'",
    "(",
    ")",
    "*",
    "+",
    ",",
    "-",
    ".",
    "/",
    "0",
    "1",
    "2",
    "3",
    "4",
    "5",
    "6",
    "7",
    "8",
    "9",
    ":",
    ";",
    "<",
    "=",
    ">",
    "?",
    "@",
    "A",
    "B",
    "C",
    "D",
    "E",
    "F",
    "G",
    "H",
    "I",
    "J",
    "K",
    "L",
    "M",
    "N",
    "O",
    "P",
    "Q",
    "R",
    "S",
    "T",
    "U",
    "V",
    "W",
    "X",
    "Y",
    "Z",
    "[",
    "\\",
    "]",
    "^",
    "_",
    "`",
    "a",
    "b",
    "c",
    "d",
    "e",
    "f",
    "g",
    "h",
    "i",
    "j",
    "k",
    "l",
    "m",
    "n",
    "o",
    "p",
    "q",
    "r",
    "s",
    "t",
    "u",
    "v",
    "w",
    "x",
    "y",
    "z",
    "{",
    "|",
    "}",
    "~",
    "\xe2\x8c\x82",
    "\xc3\x87",
    "\xc3\xbc",
    "\xc3\xa9",
    "\xc3\xa2",
    "\xc3\xa4",
    "\xc3\xa0",
    "\xc3\xa5",
    "\xc3\xa7",
    "\xc3\xaa",
    "\xc3\xab",
    "\xc3\xa8",
    "\xc3\xaf",
    "\xc3\xae",
    "\xc3\xac",
    "\xc3\x84",
    "\xc3\x85",
    "\xc3\x89",
    "\xc3\xa6",
    "\xc3\x86",
    "\xc3\xb4",
    "\xc3\xb6",
    "\xc3\xb2",
    "\xc3\xbb",
    "\xc3\xb9",
    "\xc3\xbf",
    "\xc3\x96",
    "\xc3\x9c",
    "\xc2\xa2",
    "\xc2\xa3",
    "\xc2\xa5",
    "\xe2\x82\xa7",
    "\xc6\x92",
    "\xc3\xa1",
    "\xc3\xad",
    "\xc3\xb3",
    "\xc3\xba",
    "\xc3\xb1",
    "\xc3\x91",
    "\xc2\xaa",
    "\xc2\xba",
    "\xc2\xbf",
    "\xe2\x8c\x90",
    "\xc2\xac",
    "\xc2\xbd",
    "\xc2\xbc",
    "\xc2\xa1",
    "\xc2\xab",
    "\xc2\xbb",
    "\xe2\x96\x91",
    "\xe2\x96\x92",
    "\xe2\x96\x93",
    "\xe2\x94\x82",
    "\xe2\x94\xa4",
    "\xe2\x95\xa1",
    "\xe2\x95\xa2",
    "\xe2\x95\x96",
    "\xe2\x95\x95",
    "\xe2\x95\xa3",
    "\xe2\x95\x91",
    "\xe2\x95\x97",
    "\xe2\x95\x9d",
    "\xe2\x95\x9c",
    "\xe2\x95\x9b",
    "\xe2\x94\x90",
    "\xe2\x94\x94",
    "\xe2\x94\xb4",
    "\xe2\x94\xac",
    "\xe2\x94\x9c",
    "\xe2\x94\x80",
    "\xe2\x94\xbc",
    "\xe2\x95\x9e",
    "\xe2\x95\x9f",
    "\xe2\x95\x9a",
    "\xe2\x95\x94",
    "\xe2\x95\xa9",
    "\xe2\x95\xa6",
    "\xe2\x95\xa0",
    "\xe2\x95\x90",
    "\xe2\x95\xac",
    "\xe2\x95\xa7",
    "\xe2\x95\xa8",
    "\xe2\x95\xa4",
    "\xe2\x95\xa5",
    "\xe2\x95\x99",
    "\xe2\x95\x98",
    "\xe2\x95\x92",
    "\xe2\x95\x93",
    "\xe2\x95\xab",
    "\xe2\x95\xaa",
    "\xe2\x94\x98",
    "\xe2\x94\x8c",
    "\xe2\x96\x88",
    "\xe2\x96\x84",
    "\xe2\x96\x8c",
    "\xe2\x96\x90",
    "\xe2\x96\x80",
    "\xce\xb1",
    "\xc3\x9f",
    "\xce\x93",
    "\xcf\x80",
    "\xce\xa3",
    "\xcf\x83",
    "\xc2\xb5",
    "\xcf\x84",
    "\xce\xa6",
    "\xce\x98",
    "\xce\xa9",
    "\xce\xb4",
    "\xe2\x88\x9e",
    "\xcf\x86",
    "\xce\xb5",
    "\xe2\x88\xa9",
    "\xe2\x89\xa1",
    "\xc2\xb1",
    "\xe2\x89\xa5",
    "\xe2\x89\xa4",
    "\xe2\x8c\xa0",
    "\xe2\x8c\xa1",
    "\xc3\xb7",
    "\xe2\x89\x88",
    "\xc2\xb0",
    "\xe2\x88\x99",
    "\xc2\xb7",
    "\xe2\x88\x9a",
    "\xe2\x81\xbf",
    "\xc2\xb2",
    "\xe2\x96\xa0",
    "\xc2\xa0",
};

namespace {

bool g_live_view = false;

const std::uint8_t* VideoMemory() {
    Pc& pc = ThePc();
    std::uint8_t mode = *pc.Linear(platform::kBiosDataSeg, platform::kBdaVideoMode) & 0x7F;
    return pc.Linear(mode == 7 ? platform::kMonoTextSeg : platform::kColourTextSeg, 0);
}

// PC colour number to ANSI colour number: the PC has blue in bit 0, ANSI red.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

std::string ScreenText() {
    const std::uint8_t* v = VideoMemory();
    std::string out;
    for (int row = 0; row < kDumpRows; ++row) {
        for (int col = 0; col < kDumpColumns; ++col)
            out += kCp437Utf8[v[(row * kDumpColumns + col) * 2]];
        out += '\n';
    }
    return out;
}

std::string ScreenAttrs() {
    const std::uint8_t* v = VideoMemory();
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (int row = 0; row < kDumpRows; ++row) {
        for (int col = 0; col < kDumpColumns; ++col) {
            std::uint8_t a = v[(row * kDumpColumns + col) * 2 + 1];
            out += kHex[a >> 4];
            out += kHex[a & 15];
        }
        out += '\n';
    }
    return out;
}

std::string ScreenAnsi() { return CellsAnsi(VideoMemory()); }

std::string CellsAnsi(const std::uint8_t* v) {
    std::string out;
    for (int row = 0; row < kDumpRows; ++row) {
        int last = -1;
        for (int col = 0; col < kDumpColumns; ++col) {
            std::uint8_t ch = v[(row * kDumpColumns + col) * 2];
            std::uint8_t a = v[(row * kDumpColumns + col) * 2 + 1];
            if (a != last) {
                int fg = a & 7, bg = (a >> 4) & 7;
                char sgr[32];
                std::snprintf(sgr, sizeof sgr, "\x1b[0;%d;%d%sm",
                              (a & 8 ? 90 : 30) + kAnsiColour[fg], 40 + kAnsiColour[bg],
                              a & 0x80 ? ";5" : "");
                out += sgr;
                last = a;
            }
            out += kCp437Utf8[ch];
        }
        out += "\x1b[0m\n";
    }
    return out;
}

bool WriteScreenFiles(const std::string& path, std::string& error) {
    std::ofstream text(path, std::ios::binary);
    std::ofstream attrs(path + ".attr", std::ios::binary);
    if (!text || !attrs) {
        error = "cannot write the screen to " + path;
        return false;
    }
    text << ScreenText();
    attrs << ScreenAttrs();
    if (!text.flush() || !attrs.flush()) {
        error = "cannot write the screen to " + path;
        return false;
    }
    return true;
}

void SetLiveView(bool active) { g_live_view = active; }
bool LiveView() { return g_live_view; }

}  // namespace host
