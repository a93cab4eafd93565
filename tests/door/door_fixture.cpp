#include "tests/door/door_fixture.h"

#include <fstream>
#include <random>

#include "door/ansi.h"
#include "door/display.h"
#include "door/input.h"
#include "door/output.h"
#include "door/port.h"
#include "door/records.h"
#include "door/state.h"
#include "door/util.h"
#include "platform/host/board.h"
#include "platform/host/pc/dosfs.h"
#include "platform/host/pc/pc.h"
#include "platform/runtime.h"
#include "platform/uart_regs.h"
#include "serial/ops.h"
#include "serial/serial.h"
#include "video/screen.h"

namespace spintest {

char LocalChar(int row, int column) {
    return static_cast<char>(*host::ThePc().Linear(
        video::ScreenSegment, static_cast<std::uint16_t>(((row - 1) * 80 + column - 1) * 2)));
}

std::uint8_t LocalAttr(int row, int column) {
    return *host::ThePc().Linear(video::ScreenSegment,
                                 static_cast<std::uint16_t>(((row - 1) * 80 + column - 1) * 2 + 1));
}

std::string LocalRow(int row) {
    std::string s;
    for (int c = 1; c <= 80; ++c) s += LocalChar(row, c);
    return s;
}

std::string Printable(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        if (c == 0x1B)
            out += "\\e";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (static_cast<unsigned char>(c) < 32)
            out += "\\x" + std::to_string(static_cast<int>(c));
        else
            out += c;
    }
    return out;
}

void DoorTest::SetUp() {
    std::random_device rd;
    root_ = std::filesystem::temp_directory_path() /
            ("spin-display-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(root_);
    settings_.drives['C'] = root_.string();
    settings_.virtual_clock = true;
    settings_.ticks = 0;
    settings_.com[0] = "file:" + (root_ / "caller.out").string();
    Configure(settings_);
    host::SetUpPc(settings_);
    platform::RuntimeInit();
    video::DetectScreen();
}

void DoorTest::TearDown() {
    if (door::CaptureFile.mode != platform::TextMode::kClosed)
        ExitCode([] { platform::CloseText(door::CaptureFile); });
    if (door::DoorPort != nullptr) serial::ClosePort(door::DoorPort);
    door::ResetDoorState();
    host::CloseDosFiles();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

void DoorTest::StartDoor(bool ansi, Caller caller, bool status_line) {
    caller_ = caller;
    if (door::CaptureFile.mode != platform::TextMode::kClosed)
        platform::CloseText(door::CaptureFile);
    door::ResetDoorState();
    door::DoorInfo.SetByte(door::info::kPageLength, 23);
    door::DoorInfo.SetFlag(door::info::kStatusLineOn, status_line);
    // The caller's time runs from now, as the door's start-up starts it: a screen ends at
    // the time limit.
    door::DoorInfo.SetSecondsAllowed(3600);
    door::DoorStartTick = door::StartCallClock();
    if (ansi) __builtin_memcpy(door::GraphicsMode, "ANS", 4);
    platform::SetTextAttr(0x07);
    platform::Window(1, status_line ? 3 : 1, 80, 25);
    platform::ClrScr();
    if (status_line) door::CurRow = 3;
    if (caller == Caller::kCapture) {
        door::DoorInfo.SetFlag(door::info::kLocalMode, true);
        door::DoorInfo.SetFlag(door::info::kCaptureOn, true);
        platform::AssignText(door::CaptureFile, "C:\\CAP.TXT");
        platform::RewriteText(door::CaptureFile);
    } else {
        serial::StartPortOps();
        serial::StartUartDriver();
        serial::OpenPort(door::DoorPort, 0, 1000, 1000);
        ASSERT_EQ(serial::PortStatus, 0) << "COM1 did not open";
        serial::SetLine(door::DoorPort, 115200, 'N', 8, 1);
    }
}

std::string DoorTest::CallerBytes() {
    if (caller_ == Caller::kCapture) {
        platform::FlushText(door::CaptureFile);
        return ReadFile("CAP.TXT");
    }
    door::DrainDoorPort(door::DoorPort, 1000);
    // The UART's FIFO may still hold bytes after the buffer empties, and the last
    // character leaves one character time after the UART does.
    for (int ms = 0; ms < 1000 && door::DoorPort != nullptr &&
                     !(serial::PortOps.GetLineStatus(door::DoorPort) & uart::kLsrTemt);
         ++ms)
        host::ThePc().Advance(host::kNanosPerSecond / 1000);
    host::ThePc().Advance(host::kNanosPerSecond / 100);
    return ReadFile("caller.out");
}

void DoorTest::WriteFile(const std::string& relative, const std::string& bytes) {
    auto p = root_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string DoorTest::ReadFile(const std::string& relative) {
    std::ifstream in(root_ / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int DoorTest::ExitCode(const std::function<void()>& f) {
    try {
        f();
    } catch (const host::ProgramEnd& end) {
        return end.exit_code;
    }
    return -1;
}

}  // namespace spintest
