// The status panel: two rows at the top of the local screen, written straight into the
// text segment the door's video writes use (B000h on a monochrome adapter), cell by cell.
// It never moves the console cursor nor scrolls.
#include "door/status.h"

#include "door/input.h"
#include "door/state.h"
#include "door/util.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "video/screen.h"

namespace door {

namespace {

constexpr std::uint16_t kRowBytes = 160;
constexpr std::uint16_t kPageBytes = 25 * kRowBytes;
constexpr std::uint8_t kBlink = 0x80;

// Where each field of the panel starts: column, row.
struct Field {
    std::uint8_t column, row;
};
namespace at {
constexpr Field kName{1, 1}, kSecurity{30, 1}, kTimeLeft{43, 1}, kSwitches{61, 1}, kMemory{76, 1};
constexpr Field kUserInfo{1, 2}, kConfAccess{30, 2}, kUploads{43, 2}, kDownloads{62, 2};
constexpr Field kRow1{1, 1}, kRow2{1, 2};  // the whole rows, for the blanks
}  // namespace at

platform::Text Blanks() {
    platform::Text t;
    for (int i = 0; i < 80; ++i) t += ' ';
    return t;
}

// A real of the door record as a whole number: rounded half away from zero, no decimal
// point, no padding. It works on the IEEE 754 bits with integer arithmetic only, so the DOS
// programs run without a maths coprocessor; figures beyond 32 bits are shown in full, up
// to 45 digits (larger values and infinities show as 45 nines, not a number as 0).
platform::Text WholeNumber(std::uint64_t bits) {
    constexpr std::uint32_t kGroup = 1000000000;  // nine decimal digits a group
    constexpr int kGroups = 5;
    bool negative = (bits >> 63) != 0;
    int exponent = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    std::uint32_t groups[kGroups] = {};  // least significant first
    int count = 1;
    bool overflow = false;
    if (exponent == 0x7FF) {
        if (fraction != 0) return "0";
        overflow = true;
    } else if (exponent != 0) {  // a subnormal number rounds to 0
        std::uint64_t mantissa = fraction | (std::uint64_t{1} << 52);
        int shift = exponent - 1075;  // the value is mantissa x 2^shift
        std::uint64_t whole = 0;
        if (shift < 0) {
            // Keep one bit below the point, add it, and drop it: rounds half away from 0.
            if (shift >= -53) whole = ((mantissa >> (-shift - 1)) + 1) >> 1;
            shift = 0;
        } else {
            whole = mantissa;
        }
        // The groups take the whole number bit by bit from the top and are then doubled
        // once per remaining power of two: 32-bit steps only, no 64-bit division.
        count = 1;
        auto twice_plus = [&](std::uint32_t bit) {
            std::uint32_t carry = bit;
            for (int g = 0; g < count; ++g) {
                std::uint32_t d = groups[g] * 2 + carry;
                carry = d >= kGroup ? 1 : 0;
                groups[g] = d - carry * kGroup;
            }
            if (carry) {
                if (count == kGroups) overflow = true;
                else groups[count++] = carry;
            }
        };
        for (int b = 53; b >= 0; --b) twice_plus(static_cast<std::uint32_t>((whole >> b) & 1));
        for (; shift > 0 && !overflow; --shift) twice_plus(0);
    }
    if (overflow) {
        count = kGroups;
        for (std::uint32_t& g : groups) g = kGroup - 1;
    }
    platform::Text t;
    if (negative && (count > 1 || groups[0] != 0)) t += '-';
    t += LongToText(static_cast<std::int32_t>(groups[count - 1]));
    for (int g = count - 2; g >= 0; --g) {
        platform::Text digits = LongToText(static_cast<std::int32_t>(groups[g]));
        for (std::size_t pad = digits.Size(); pad < 9; ++pad) t += '0';
        t += digits;
    }
    return t;
}

std::uint8_t NormalFore() { return BbsConfig.StatusFore(); }
std::uint8_t NormalBack() { return BbsConfig.StatusBack(); }

void Put(Field at, const platform::Text& text) { StatusWrite(at.column, at.row, text, NormalFore(), NormalBack()); }

platform::Text Figures(std::uint64_t total, std::int32_t count) {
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

// The fields only the full panel shows. Out of line: their texts would otherwise take
// room in DrawStatus's frame, which sits on the stack under every poll of a display.
[[gnu::noinline]] void DrawFullPanelFields() {
    Put(at::kSecurity, platform::Text("SecLvl:[") + PadRight(LongToText(DoorInfo.SecurityLevel()), 3) + "]");
    Put(at::kUploads, platform::Text("UL:") + Figures(DoorInfo.UploadTotalBits(), DoorInfo.UploadCount()));
    Put(at::kDownloads, platform::Text("DL:") + Figures(DoorInfo.DownloadTotalBits(), DoorInfo.DownloadCount()));
    Put(at::kConfAccess, platform::Text("CnfAxs:[") + PadRight(UpperCase(DoorInfo.ConfAccess()), 3) + "]");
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
        platform::PokeByte(video::ScreenSegment, static_cast<std::uint16_t>(off + 1), attr);
        platform::PokeByte(video::ScreenSegment, static_cast<std::uint16_t>(off),
                           static_cast<std::uint8_t>(text[i]));
    }
}

void DrawStatus(StatusMode mode) {
    using enum StatusMode;
    bool named = !DoorInfo.UserName().Empty();
    if (mode == kAll || mode == kNames) {
        platform::Text name = PadRight(DoorInfo.UserName(), 28);
        if (DoorInfo.PagePending()) {
            StatusWrite(at::kName.column, at::kName.row, name,
                        static_cast<std::uint8_t>(BbsConfig.StatusPageFore() + kBlink), NormalBack());
        } else {
            Put(at::kName, name);
        }
        Put(at::kUserInfo, PadRight(DoorInfo.UserInfo(), 28));
    }
    if (mode == kAll || (mode == kTimeLeft && named)) {
        Put(at::kTimeLeft, platform::Text("Left: ") + PadRight(LongToText(SecondsLeft() / 60), 11));
    }
    if (mode == kAll || mode == kSwitches) Put(at::kSwitches, Switches());
    if (mode == kOff) {
        StatusWrite(at::kRow1.column, at::kRow1.row, Blanks(), 0, 0);
        StatusWrite(at::kRow2.column, at::kRow2.row, Blanks(), 0, 0);
    }
    if (mode == kBlank) {
        Put(at::kRow1, Blanks());
        Put(at::kRow2, Blanks());
    }
    if (mode == kAll) DrawFullPanelFields();
    if (mode == kAll || mode == kTimeLeft) {
        auto kilobytes = static_cast<std::int32_t>(platform::MemAvail() / 1000u);
        Put(at::kMemory, PadLeft(LongToText(kilobytes) + "kb", 5));
    }
}

void RestoreWindow() {
    std::uint8_t x = platform::WhereX();
    std::uint8_t y = platform::WhereY();
    platform::Window(1, DoorInfo.StatusLineOn() ? 3 : 1, 80, WindowBottom);
    platform::GotoXY(x, y);
}

}  // namespace door
