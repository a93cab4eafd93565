// Throughput of the serial library's transmit path: PutChar, the interrupt handler and the
// emulated UART, at 115200 bit/s (machine time) and with characters taking no line time
// (host time), and how much of the line's capacity stays busy while a screen goes out.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/host/install.h"
#include "platform/host/lines/scripted.h"
#include "platform/host/pc/pc.h"
#include "platform/host/pc/uart.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "serial/serial.h"

namespace {

struct Machine {
    host::ScriptedLine* line = nullptr;
    serial::PortRec* port = nullptr;

    explicit Machine(bool unlimited) {
        host::ResetPc();
        host::Pc& pc = host::ThePc();
        pc.SetVirtualClock(true);
        host::InstallPics(pc);
        platform::HeapInit();
        serial::StartPortOps();
        serial::StartUartDriver();
        auto l = std::make_unique<host::ScriptedLine>();
        l->SetKeepBytes(!unlimited);
        line = l.get();
        pc.Own<host::Uart>(pc, host::UartConfig{host::UartKind::k16550A, 0x3F8, 4, unlimited},
                           std::move(l));
        serial::OpenPort(port, 0, 1000, 1000);
        serial::ClearPortOptions(port, 0x30);
        serial::SetDtr(port, true);
        serial::SetRts(port, true);
        serial::SetLine(port, 115200, 0, 8, 1);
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
        pc.Advance(static_cast<host::Nanos>(3 * 10 * 1e9 / 115200));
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

// Bytes a second on the line, in machine time, at 115200 bit/s; and the share of the
// line's capacity (11520 characters a second at 8N1) kept busy from the first start bit to
// the last stop bit.
void BM_Line115200(benchmark::State& state) {
    const std::string screen = Screen();
    double rate = 0, busy = 0;
    for (auto _ : state) {
        Machine m(false);
        host::Nanos start = host::ThePc().Now();
        m.Send(screen);
        m.Settle();
        const auto times = m.line->ByteTimes();
        if (times.size() != screen.size()) state.SkipWithError("bytes lost");
        double char_ns = 10 * 1e9 / 115200;
        double span = static_cast<double>(times.back() - start);
        rate = static_cast<double>(times.size()) / (span / 1e9);
        double first_start = static_cast<double>(times.front()) - char_ns;
        busy = static_cast<double>(times.size()) * char_ns /
               (static_cast<double>(times.back()) - first_start);
    }
    state.counters["line_bytes_per_s"] = rate;
    state.counters["line_busy_pct"] = busy * 100;
    state.counters["screen_bytes"] = static_cast<double>(screen.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * screen.size()));
}
BENCHMARK(BM_Line115200)->Unit(benchmark::kMillisecond);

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
