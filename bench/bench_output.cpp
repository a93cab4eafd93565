// Output channel throughput: WriteColor turning screen text with colour codes into the
// caller's bytes and direct video writes, and the local ANSI interpreter, in bytes of
// input per second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "door/ansi.h"
#include "door/colorcode.h"
#include "door/state.h"
#include "door/util.h"
#include "platform/host/board.h"
#include "platform/host/pc/config.h"
#include "platform/host/pc/pc.h"
#include "platform/runtime.h"
#include "serial/serial.h"
#include "video/screen.h"

namespace {

// A line of a typical .PCB screen: a colour code every few characters, under 80 columns.
std::string PcbLine(int n) {
    std::string s;
    const char fg[] = "0123456789ABCDE";
    for (int k = 0; k < 10; ++k) {
        s += "@X";
        s += static_cast<char>('0' + (n + k) % 8);
        s += fg[(n * 3 + k) % 15];
        s += "ab\xdb\xb2 ";
    }
    return s + "\r\n";
}

std::string AnsLine(int n) {
    std::string s;
    for (int k = 0; k < 8; ++k)
        s += "\x1b[1;3" + std::to_string((n + k) % 8) + ";4" + std::to_string(k % 8) + "mxy\xdb ";
    return s + "\x1b[K\r\n";
}

void StartMachine(bool port) {
    host::MachineConfig settings;
    auto dir = std::filesystem::temp_directory_path() / "spin-bench-output";
    std::filesystem::create_directories(dir);
    settings.drives['C'] = dir.string();
    settings.virtual_clock = true;
    settings.ticks = 0;
    if (port) settings.com[0] = "file:/dev/null";
    host::SetUpPc(settings);
    platform::RuntimeInit();
    video::DetectScreen();
    door::DoorInfo = {};
    door::DoorInfo.SetFlag(door::info::kLocalMode, !port);
    __builtin_memcpy(door::GraphicsMode, "ANS", 4);
    door::CurCol = door::CurRow = 1;
    door::WindowBottom = 25;
    if (port) {
        serial::StartPortOps();
        serial::StartUartDriver();
        serial::OpenPort(door::DoorPort, 0, 1000, 1000);
        serial::SetLine(door::DoorPort, 115200, 'N', 8, 1);
    }
}

void StopMachine() {
    if (door::DoorPort != nullptr) serial::ClosePort(door::DoorPort);
}

void BM_WriteColor(benchmark::State& state, bool port) {
    StartMachine(port);
    std::vector<platform::Text> lines;
    std::size_t bytes = 0;
    for (int i = 0; i < 50; ++i) {
        lines.emplace_back(PcbLine(i));
        bytes += lines.back().Size();
    }
    for (auto _ : state)
        for (const auto& line : lines) door::WriteColor(line);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    StopMachine();
}
BENCHMARK_CAPTURE(BM_WriteColor, screen_to_video_only, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WriteColor, screen_to_video_and_port, true)->Unit(benchmark::kMicrosecond);

void BM_AnsiChar(benchmark::State& state) {
    StartMachine(false);
    std::string text;
    for (int i = 0; i < 50; ++i) text += AnsLine(i);
    for (auto _ : state)
        for (char c : text) door::AnsiChar(c);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_AnsiChar)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
