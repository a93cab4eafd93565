// The status panel: two rows at the top of the local screen, written straight into the
// text segment the door's video writes use (B000h on a monochrome adapter), cell by cell.
// It never moves the console cursor nor scrolls.
#include "door/status.h"

#include "door/input.h"
#include "door/state.h"
#include "door/util.h"
#include "door/wholenumber.h"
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
}  // namespace at

std::uint8_t NormalFore() { return BbsConfig.StatusFore(); }
std::uint8_t NormalBack() { return BbsConfig.StatusBack(); }

void Put(std::uint8_t column, std::uint8_t row, const platform::Text& text) {
    StatusWrite(column, row, text, NormalFore(), NormalBack());
}

// The panel's fields are drawn by the out-of-line helpers below, each building its text in
// place: DrawStatus sits on the stack under every poll of a display, so no field's texts
// may take room in its frame, and each helper keeps as few 256-byte texts as it can.

// Writes label, then value padded with blanks or cut to width, then tail, as one field.
[[gnu::noinline]] void PutField(std::uint8_t column, std::uint8_t row, std::string_view label,
                                std::string_view value, std::uint8_t width,
                                std::string_view tail = {}) {
    platform::Text t(label);
    t += PadRight(value, width);
    t += tail;
    Put(column, row, t);
}

[[gnu::noinline]] void PutNumber(std::uint8_t column, std::uint8_t row, std::string_view label,
                                 std::int32_t value, std::uint8_t width,
                                 std::string_view tail = {}) {
    PutField(column, row, label, LongToText(value), width, tail);
}

// A transfer total and count: "UL:" 1234(5) in a 16-character field.
[[gnu::noinline]] void PutFigures(std::uint8_t column, std::uint8_t row, std::string_view label,
                                  std::uint64_t total, std::int32_t count) {
    platform::Text figures;
    AppendWholeNumber(figures, total);
    figures += '(';
    figures += LongToText(count);
    figures += ')';
    PutField(column, row, label, figures, 16);
}

[[gnu::noinline]] void PutSwitches() {
    platform::Text t("Flags:[");
    t += AnsiGraphics() ? 'A' : 'a';
    t += DoorInfo.FlagS() ? 'S' : 's';
    t += DoorInfo.FlagC() ? 'C' : 'c';
    t += DoorInfo.CaptureOn() ? 'Q' : 'q';
    t += DoorInfo.FlagF() ? 'F' : 'f';
    t += "-]";
    Put(at::kSwitches.column, at::kSwitches.row, t);
}

// The caller's name (blinking while a page waits) and information.
[[gnu::noinline]] void PutCaller() {
    platform::Text name = PadRight(DoorInfo.UserName(), 28);
    if (DoorInfo.PagePending()) {
        StatusWrite(at::kName.column, at::kName.row, name,
                    static_cast<std::uint8_t>(BbsConfig.StatusPageFore() + kBlink), NormalBack());
    } else {
        Put(at::kName.column, at::kName.row, name);
    }
    Put(at::kUserInfo.column, at::kUserInfo.row, PadRight(DoorInfo.UserInfo(), 28));
}

[[gnu::noinline]] void PutMemory() {
    auto kilobytes = static_cast<std::int32_t>(platform::MemAvail() / 1000u);
    platform::Text t = LongToText(kilobytes);
    t += "kb";
    Put(at::kMemory.column, at::kMemory.row, PadLeft(t, 5));
}

[[gnu::noinline]] void Clear(std::uint8_t fore, std::uint8_t back) {
    platform::Text blanks;
    for (int i = 0; i < 80; ++i) blanks += ' ';
    StatusWrite(1, 1, blanks, fore, back);
    StatusWrite(1, 2, blanks, fore, back);
}

[[gnu::noinline]] bool Named() { return !DoorInfo.UserName().Empty(); }

// The fields only the full panel shows.
[[gnu::noinline]] void DrawFullPanelFields() {
    PutNumber(at::kSecurity.column, at::kSecurity.row, "SecLvl:[", DoorInfo.SecurityLevel(), 3,
              "]");
    PutFigures(at::kUploads.column, at::kUploads.row, "UL:", DoorInfo.UploadTotalBits(),
               DoorInfo.UploadCount());
    PutFigures(at::kDownloads.column, at::kDownloads.row, "DL:", DoorInfo.DownloadTotalBits(),
               DoorInfo.DownloadCount());
    PutField(at::kConfAccess.column, at::kConfAccess.row, "CnfAxs:[",
             UpperCase(DoorInfo.ConfAccess()), 3, "]");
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
    if (mode == kAll || mode == kNames) PutCaller();
    if (mode == kAll || (mode == kTimeLeft && Named())) {
        PutNumber(at::kTimeLeft.column, at::kTimeLeft.row, "Left: ", SecondsLeft() / 60, 11);
    }
    if (mode == kAll || mode == kSwitches) PutSwitches();
    if (mode == kOff) Clear(0, 0);
    if (mode == kBlank) Clear(NormalFore(), NormalBack());
    if (mode == kAll) DrawFullPanelFields();
    if (mode == kAll || mode == kTimeLeft) PutMemory();
}

void RestoreWindow() {
    std::uint8_t x = platform::WhereX();
    std::uint8_t y = platform::WhereY();
    platform::Window(1, DoorInfo.StatusLineOn() ? 3 : 1, 80, WindowBottom);
    platform::GotoXY(x, y);
}

}  // namespace door
