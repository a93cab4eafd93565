#include "tests/door/input_fixture.h"

#include <memory>

#include "door/chat.h"
#include "door/input.h"
#include "door/startup.h"
#include "door/state.h"
#include "platform/host/board.h"
#include "platform/host/pc/config.h"
#include "platform/host/pc/dosfs.h"
#include "platform/host/pc/keyboard.h"
#include "platform/host/pc/uart.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "platform/uart_regs.h"
#include "serial/ops.h"
#include "serial/serial.h"

namespace inputtest {

void InputTest::SetUp() { door::ResetDoorState(); }

void InputTest::TearDown() {
    if (door::DoorPort != nullptr) serial::ClosePort(door::DoorPort);
    door::DoorPort = nullptr;
    door::ChatActive = false;
    host::CloseDosFiles();
}

void InputTest::Start(StartOptions options) {
    if (options.remote) tree.info.SetFlag(door::info::kLocalMode, false);
    tree.Write();
    host::MachineConfig s;
    s.drives['C'] = tree.root.string();
    s.virtual_clock = true;
    s.ticks = options.ticks;
    s.multitasker = options.multitasker;
    host::SetUpPc(s);
    host::Pc& pc = host::ThePc();
    if (options.remote) {
        auto line = std::make_unique<host::ScriptedLine>(options.line, pc.Now());
        caller = line.get();
        pc.Own<host::Uart>(pc, host::UartConfig{}, std::move(line));
    }
    std::vector<std::string> environment{"SYSTEM=C:\\BBS\\"};
    if (!options.spincd.empty()) environment.push_back("SPINCD=" + options.spincd);
    host::SetDosProgram("1 C:\\BBS\\TEXT1\\ 3", environment);
    platform::RuntimeInit();
    serial::StartPortOps();
    serial::StartUartDriver();
    start_seconds_ = Now();
    ASSERT_EQ(Run([] { door::DoorInit(); }), -1) << "start-up ended the program";
}

int InputTest::Run(const std::function<void()>& f) {
    try {
        f();
    } catch (const host::ProgramEnd& end) {
        return end.exit_code;
    }
    return -1;
}

int InputTest::PollUntil(const std::function<bool(char)>& stop, double seconds) {
    double until = Now() + seconds;
    return Run([&] {
        while (Now() < until) {
            if (stop(door::PollKey())) return;
        }
    });
}

int InputTest::PollFor(double seconds, std::string* keys) {
    return PollUntil(
        [keys](char k) {
            if (keys != nullptr && k != 0) *keys += k;
            return false;
        },
        seconds);
}

void InputTest::Keys(const std::string& script) {
    std::string error;
    ASSERT_TRUE(host::QueueKeyScript(script, error)) << error;
}

void InputTest::CallerScript(const std::string& script) {
    ASSERT_NE(caller, nullptr);
    std::string error;
    ASSERT_TRUE(host::ParseCallerScript(script, *caller, error)) << error;
}

void InputTest::Key(std::uint8_t scan, std::uint8_t character) { host::PushKey(scan, character); }

double InputTest::Now() { return static_cast<double>(host::ThePc().Now()) / 1e9; }

double InputTest::SinceStart() const { return Now() - start_seconds_; }

door::DoorInfoRecord InputTest::WrittenRecord() const {
    door::DoorInfoRecord rec;
    std::string bytes = tree.ReadFile(tree.NmdoorPath());
    EXPECT_EQ(bytes.size(), door::info::kSize);
    for (std::size_t i = 0; i < bytes.size() && i < rec.bytes.size(); ++i)
        rec.bytes[i] = static_cast<std::uint8_t>(bytes[i]);
    return rec;
}

std::string InputTest::CallerBytes() {
    if (caller == nullptr) return {};
    if (door::DoorPort != nullptr) serial::DrainOutput(door::DoorPort, 1000);
    // The UART's FIFO may still hold bytes after the buffer empties, and the last
    // character leaves one character time after the UART does.
    for (int ms = 0; ms < 1000 && door::DoorPort != nullptr &&
                     !(serial::PortOps.GetLineStatus(door::DoorPort) & uart::kLsrTemt);
         ++ms)
        host::ThePc().Advance(host::kNanosPerSecond / 1000);
    host::ThePc().Advance(host::kNanosPerSecond / 100);
    return caller->Received();
}

std::string InputTest::Captured() {
    if (door::DoorInfo.CaptureOn()) platform::FlushText(door::CaptureFile);
    return tree.ReadFile("BBS/NODE1/NMCAP1.CAP");
}

std::string InputTest::ScreenRow(int row) {
    std::string s;
    for (int c = 1; c <= 80; ++c)
        s += static_cast<char>(*host::ThePc().Linear(
            0xB800, static_cast<std::uint16_t>(((row - 1) * 80 + c - 1) * 2)));
    return s;
}

std::uint8_t InputTest::ScreenAttr(int row, int column) {
    return *host::ThePc().Linear(0xB800,
                                 static_cast<std::uint16_t>(((row - 1) * 80 + column - 1) * 2 + 1));
}

std::size_t Count(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1))
        ++n;
    return n;
}

}  // namespace inputtest
