// The local screen dumped as text, attributes and colour.
#include "platform/host/pc/screendump.h"

#include <cstdio>
#include <fstream>

#include "platform/host/pc/cp437.h"
#include "platform/host/pc/pc.h"

namespace host {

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
