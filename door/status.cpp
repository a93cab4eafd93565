// The status panel: two rows at the top of the local screen, written straight into the
// colour text segment cell by cell. It never moves the console cursor nor scrolls.
#include "door/status.h"

#include "door/input.h"
#include "door/state.h"
#include "door/util.h"
#include "platform/machine.h"
#include "platform/runtime.h"

namespace door {

namespace {

constexpr std::uint16_t kColourTextSeg = 0xB800;
constexpr std::uint16_t kRowBytes = 160;
constexpr std::uint16_t kPageBytes = 25 * kRowBytes;
constexpr std::uint8_t kBlink = 0x80;

platform::Text Blanks() {
    platform::Text t;
    for (int i = 0; i < 80; ++i) t += ' ';
    return t;
}

// Drops the fraction of a finite double by clearing its fraction bits, exactly and
// without a library call.
double Truncate(double v) {
    std::uint64_t bits;
    __builtin_memcpy(&bits, &v, sizeof bits);
    int exponent = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
    if (exponent < 0) return v < 0 ? -0.0 : 0.0;
    if (exponent >= 52) return v;
    bits &= ~((std::uint64_t{1} << (52 - exponent)) - 1);
    __builtin_memcpy(&v, &bits, sizeof v);
    return v;
}

// A real as a whole number: rounded half away from zero, no decimal point, no padding.
// The digits come in groups of nine from the double itself, so figures beyond 32 bits
// are shown too.
platform::Text WholeNumber(double v) {
    if (v != v) return "0";  // not a number: nothing sensible to show
    bool negative = v < 0;
    double r = Truncate((negative ? -v : v) + 0.5);
    if (r > 1e38) r = 1e38;  // infinity and the like: keep the loop finite
    constexpr double kGroup = 1e9;
    std::int32_t groups[5] = {};
    int count = 0;
    while (count < 5) {
        double high = Truncate(r / kGroup);
        double low = r - high * kGroup;
        if (low < 0) low = 0;
        if (low >= kGroup) low = kGroup - 1;
        groups[count++] = static_cast<std::int32_t>(low);
        r = high;
        if (r < 1) break;
    }
    platform::Text t;
    if (negative && (count > 1 || groups[0] != 0)) t += '-';
    t += LongToText(groups[count - 1]);
    for (int g = count - 2; g >= 0; --g) {
        platform::Text digits = LongToText(groups[g]);
        for (std::size_t pad = digits.Size(); pad < 9; ++pad) t += '0';
        t += digits;
    }
    return t;
}

std::uint8_t NormalFore() { return BbsConfig.StatusFore(); }
std::uint8_t NormalBack() { return BbsConfig.StatusBack(); }

void Put(std::uint8_t column, std::uint8_t row, const platform::Text& text) {
    StatusWrite(column, row, text, NormalFore(), NormalBack());
}

platform::Text Figures(double total, std::int32_t count) {
    return PadRight(WholeNumber(total) + "(" + LongToText(count) + ")", 16);
}

platform::Text Switches() {
    platform::Text t("Flags:[");
    t += AnsiGraphics() ? 'A' : 'a';
    t += DoorInfo.FlagS() ? 'S' : 's';
    t += DoorInfo.FlagC() ? 'C' : 'c';
    t += DoorInfo.CaptureOn() ? 'Q' : 'q';
    t += DoorInfo.FlagF() ? 'F' : 'f';
    t += "-]";
    return t;
}

}  // namespace

void StatusWrite(std::uint8_t column, std::uint8_t row, const platform::Text& text,
                 std::uint8_t fore, std::uint8_t back) {
    if (text.Empty() || column == 0 || row == 0) return;
    auto attr = static_cast<std::uint8_t>(back * 16 + fore);
    std::uint32_t off = static_cast<std::uint32_t>(row - 1) * kRowBytes +
                        static_cast<std::uint32_t>(column - 1) * 2;
    for (std::size_t i = 0; i < text.Size(); ++i, off += 2) {
        // A text running past column 80 goes on in the next row, as the memory lies; it
        // stops at the end of the 25-row page rather than write past the screen.
        if (off >= kPageBytes) return;
        platform::PokeByte(kColourTextSeg, static_cast<std::uint16_t>(off + 1), attr);
        platform::PokeByte(kColourTextSeg, static_cast<std::uint16_t>(off),
                           static_cast<std::uint8_t>(text[i]));
    }
}

void DrawStatus(std::uint8_t mode) {
    bool named = !DoorInfo.UserName().Empty();
    if (mode == 1 || mode == 2) {
        platform::Text name = PadRight(DoorInfo.UserName(), 28);
        if (DoorInfo.PagePending()) {
            StatusWrite(1, 1, name, static_cast<std::uint8_t>(BbsConfig.StatusPageFore() + kBlink),
                        NormalBack());
        } else {
            Put(1, 1, name);
        }
        Put(1, 2, PadRight(DoorInfo.UserInfo(), 28));
    }
    if (mode == 1 || (mode == 3 && named)) {
        Put(43, 1, platform::Text("Left: ") + PadRight(LongToText(SecondsLeft() / 60), 11));
    }
    if (mode == 1 || mode == 5) Put(61, 1, Switches());
    if (mode == 6) {
        StatusWrite(1, 1, Blanks(), 0, 0);
        StatusWrite(1, 2, Blanks(), 0, 0);
    }
    if (mode == 4) {
        Put(1, 1, Blanks());
        Put(1, 2, Blanks());
    }
    if (mode == 1) {
        Put(30, 1, platform::Text("SecLvl:[") + PadRight(LongToText(DoorInfo.SecurityLevel()), 3) + "]");
        Put(43, 2, platform::Text("UL:") + Figures(DoorInfo.UploadTotal(), DoorInfo.UploadCount()));
        Put(62, 2, platform::Text("DL:") + Figures(DoorInfo.DownloadTotal(), DoorInfo.DownloadCount()));
        Put(30, 2, platform::Text("CnfAxs:[") + PadRight(UpperCase(DoorInfo.ConfAccess()), 3) + "]");
    }
    if (mode == 1 || mode == 3) {
        auto kilobytes = static_cast<std::int32_t>(platform::MemAvail() / 1000u);
        Put(76, 1, PadLeft(LongToText(kilobytes) + "kb", 5));
    }
}

void RestoreWindow() {
    std::uint8_t x = platform::WhereX();
    std::uint8_t y = platform::WhereY();
    platform::Window(1, DoorInfo.StatusLineOn() ? 3 : 1, 80, WindowBottom);
    platform::GotoXY(x, y);
}

}  // namespace door
