// The runtime's hot paths on the emulated PC: console output into video memory (with and
// without scrolling), line reading of a screen file through a 10000-byte buffer, and the
// heap's allocate/free pair.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host/board.h"
#include "platform/host/pc/config.h"
#include "platform/host/pc/dosfs.h"
#include "platform/host/pc/pc.h"
#include "platform/runtime.h"

namespace {

void SetUp(const std::string& drive = ".") {
    host::MachineConfig s;
    s.virtual_clock = true;
    s.ticks = 0;
    s.drives['C'] = drive;
    host::SetUpPc(s);
    platform::RuntimeInit();
}

// A line of 79 characters written at the top of the screen: the cost of drawing.
void BM_ConWriteLine(benchmark::State& state) {
    SetUp();
    const std::string line(79, 'x');
    for (auto _ : state) {
        platform::GotoXY(1, 1);
        platform::ConWrite(line);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 79);
}
BENCHMARK(BM_ConWriteLine);

// A line written on the window's last row: drawing plus a scroll of 22 rows.
void BM_ConWriteLineScrolling(benchmark::State& state) {
    SetUp();
    platform::Window(1, 3, 80, 25);
    platform::GotoXY(1, 23);
    const std::string line(79, 'x');
    for (auto _ : state) platform::ConWriteLn(line);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 81);
}
BENCHMARK(BM_ConWriteLineScrolling);

// A 10000-byte screen file of 80-character lines read line by line.
void BM_ReadLines(benchmark::State& state) {
    auto dir = std::filesystem::temp_directory_path() / "spin-bench-rt";
    std::filesystem::create_directories(dir);
    {
        std::ofstream f(dir / "SCREEN.ANS", std::ios::binary);
        for (int i = 0; i < 125; ++i) f << std::string(78, 'a' + i % 26) << "\r\n";
    }
    SetUp(dir.string());
    static char buffer[10000];
    for (auto _ : state) {
        platform::TextFile f;
        platform::AssignText(f, "C:\\SCREEN.ANS");
        platform::SetTextBuf(f, buffer, sizeof buffer);
        platform::ResetText(f);
        platform::Text line;
        while (!platform::EofText(f)) platform::ReadLine(f, line);
        platform::CloseText(f);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 10000);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ReadLines);

void BM_AllocFree(benchmark::State& state) {
    SetUp();
    void* keep[8];
    for (int i = 0; i < 8; ++i)
        keep[i] = platform::AllocBlock(static_cast<std::uint16_t>(100 + i * 300));
    for (int i = 0; i < 8; i += 2)
        platform::FreeBlock(keep[i], static_cast<std::uint16_t>(100 + i * 300));
    for (auto _ : state) {
        void* a = platform::AllocBlock(4096);
        void* b = platform::AllocBlock(1000);
        benchmark::DoNotOptimize(a);
        platform::FreeBlock(a, 4096);
        platform::FreeBlock(b, 1000);
    }
}
BENCHMARK(BM_AllocFree);

}  // namespace

BENCHMARK_MAIN();
