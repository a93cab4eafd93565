// Throughput of the serial library's transmit path: PutChar, the interrupt handler and the
// emulated UART, at 115200 bit/s (machine time) and with characters taking no line time
// (host time), and how much of the line's capacity stays busy while a screen goes out; and
// the same screen through the FOSSIL driver at 38400 bit/s, with the int 14h calls it costs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/host/lines/scripted.h"
#include "platform/host/pc/fossil.h"
#include "platform/host/pc/install.h"
#include "platform/host/pc/pc.h"
#include "platform/host/pc/uart.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "serial/serial.h"

namespace {

struct Machine {
    host::ScriptedLine* line = nullptr;
    serial::PortRec* port = nullptr;

    host::FossilPort* fossil = nullptr;
    std::int32_t speed = 115200;

    // fossil: COM1 has no UART, only the emulated FOSSIL, at the fastest speed it has a
    // code for.
    explicit Machine(bool unlimited, bool on_fossil = false) {
        host::ResetPc();
        host::Pc& pc = host::ThePc();
        pc.SetVirtualClock(true);
        host::InstallPics(pc);
        // A fresh heap and exit-step list each time: every start-up adds the serial
        // library's exit step, and the list holds 32.
        platform::RuntimeInit();
        serial::StartPortOps();
        serial::StartUartDriver();
        auto l = std::make_unique<host::ScriptedLine>();
        l->SetKeepBytes(!unlimited);
        line = l.get();
        if (on_fossil) {
            fossil = &host::AddFossilPort(pc, 0, std::move(l));
            speed = 38400;
        } else {
            pc.Own<host::Uart>(pc, host::UartConfig{host::UartKind::k16550A, 0x3F8, 4, unlimited},
                               std::move(l));
        }
        serial::OpenPort(port, 0, 1000, 1000);
        serial::ClearPortOptions(port, 0x30);
        serial::SetDtr(port, true);
        serial::SetRts(port, true);
        serial::SetLine(port, speed, 0, 8, 1);
    }
    ~Machine() {
        serial::ClosePort(port);
        host::ResetPc();
    }
    // As the door's output sends: wait for room with DrainOutput when the buffer is full.
    void Send(const std::string& bytes) {
        for (char c : bytes) {
            if (serial::OutputFree(port) == 0) serial::DrainOutput(port, 100);
            serial::PutChar(port, static_cast<std::uint8_t>(c));
        }
        serial::DrainOutput(port, 100);
    }
    void Settle() {
        host::Pc& pc = host::ThePc();
        pc.Advance(static_cast<host::Nanos>(3 * 10 * 1e9 / speed));
    }
};

std::string Screen() {
    const char* candidates[] = {
        "/work/shared/screens/bbs-screen-menu-creator/display/bbsdispansi/hello1.ans",
    };
    for (const char* path : candidates) {
        std::ifstream in(path, std::ios::binary);
        if (in) return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string s;
    for (int row = 0; row < 24; ++row)
        s += "\x1b[1;3" + std::to_string(row % 8) + "m" + std::string(70, 'A' + row) + "\r\n";
    return s;
}

// Bytes a second on the line, in machine time, at the line's speed (115200 bit/s on the
// UART, 38400 on the FOSSIL); and the share of the line's capacity (a tenth of the bit rate
// in characters a second at 8N1) kept busy from the first start bit to the last stop bit.
void LineFigures(benchmark::State& state, bool on_fossil) {
    const std::string screen = Screen();
    double rate = 0, busy = 0, calls = 0;
    for (auto _ : state) {
        Machine m(false, on_fossil);
        host::Nanos start = host::ThePc().Now();
        std::uint64_t calls_before = m.fossil ? m.fossil->Calls() : 0;
        m.Send(screen);
        m.Settle();
        if (m.fossil) calls = static_cast<double>(m.fossil->Calls() - calls_before);
        const auto times = m.line->ByteTimes();
        if (times.size() != screen.size()) state.SkipWithError("bytes lost");
        double char_ns = 10 * 1e9 / m.speed;
        double span = static_cast<double>(times.back() - start);
        rate = static_cast<double>(times.size()) / (span / 1e9);
        double first_start = static_cast<double>(times.front()) - char_ns;
        busy = static_cast<double>(times.size()) * char_ns /
               (static_cast<double>(times.back()) - first_start);
    }
    state.counters["line_bytes_per_s"] = rate;
    state.counters["line_busy_pct"] = busy * 100;
    state.counters["screen_bytes"] = static_cast<double>(screen.size());
    if (on_fossil) state.counters["int14_calls"] = calls;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * screen.size()));
}
void BM_Line115200(benchmark::State& state) { LineFigures(state, false); }
BENCHMARK(BM_Line115200)->Unit(benchmark::kMillisecond);
void BM_Fossil38400(benchmark::State& state) { LineFigures(state, true); }
BENCHMARK(BM_Fossil38400)->Unit(benchmark::kMillisecond);

// Characters that take no line time: how fast the library itself moves bytes, host time.
void BM_Unlimited(benchmark::State& state) {
    Machine m(true);
    const std::string block(64 * 1024, 'x');
    for (auto _ : state) m.Send(block);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
}
BENCHMARK(BM_Unlimited)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
