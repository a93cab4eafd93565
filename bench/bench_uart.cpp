// Cost of moving one byte through an emulated UART at an unlimited line rate, as a DOS
// program drives it: polled transmit to the caller, polled receive from the caller, and
// interrupt-driven both ways through the FIFO with a handler hooked in the vector table.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/host/lines/scripted.h"
#include "platform/host/pc/install.h"
#include "platform/host/pc/pc.h"
#include "platform/host/pc/uart.h"
#include "platform/machine.h"
#include "platform/pic_regs.h"
#include "platform/uart_regs.h"

namespace {

using namespace uart;
constexpr std::uint16_t kBase = 0x3F8;
constexpr std::uint8_t kIrq = 4;

host::ScriptedLine& FreshMachine(host::UartKind kind) {
    host::ResetPc();
    host::Pc& pc = host::ThePc();
    pc.SetVirtualClock(true);
    host::InstallPics(pc);
    auto line = std::make_unique<host::ScriptedLine>();
    line->SetKeepBytes(false);
    host::ScriptedLine& ref = *line;
    pc.Own<host::Uart>(pc, host::UartConfig{kind, kBase, kIrq, /*unlimited=*/true},
                       std::move(line));
    return ref;
}

void PolledTransmit(benchmark::State& state) {
    FreshMachine(static_cast<host::UartKind>(state.range(0)));
    std::int64_t bytes = 0;
    for (auto _ : state) {
        while (!(platform::PortIn(kBase + kLsr) & kLsrThre)) {
        }
        platform::PortOut(kBase + kThr, static_cast<std::uint8_t>(bytes++));
    }
    state.SetItemsProcessed(bytes);
    host::ResetPc();
}
BENCHMARK(PolledTransmit)
    ->Arg(static_cast<int>(host::UartKind::k16450))
    ->Arg(static_cast<int>(host::UartKind::k16550A));

void PolledReceive(benchmark::State& state) {
    host::ScriptedLine& caller = FreshMachine(host::UartKind::k16550A);
    platform::PortOut(kBase + kFcr, kFcrEnable);
    const std::string chunk(4096, 'x');
    std::int64_t bytes = 0;
    for (auto _ : state) {
        if (caller.ScriptDone()) caller.Send(chunk);
        while (!(platform::PortIn(kBase + kLsr) & kLsrDataReady)) {
        }
        benchmark::DoNotOptimize(platform::PortIn(kBase + kRbr));
        ++bytes;
    }
    state.SetItemsProcessed(bytes);
    host::ResetPc();
}
BENCHMARK(PolledReceive);

// The handler serves every cause as a serial driver's does; the foreground refills a
// software queue of bytes to send while the caller sends as many, and counts what came in.
// (Loopback would not do: it holds the UART's OUT2 pin, and so its interrupt, inactive.)
void InterruptBothWays(benchmark::State& state) {
    host::ScriptedLine& caller = FreshMachine(host::UartKind::k16550A);
    const std::string round(256, 'x');
    std::int64_t sent = 0, received = 0;
    std::int64_t queued = 0;  // bytes the foreground asked for
    auto handler = [&] {
        for (std::uint8_t iir = platform::PortIn(kBase + kIir); !(iir & kIirNoInterrupt);
             iir = platform::PortIn(kBase + kIir)) {
            switch (iir & kIirIdMask) {
                case kIirRxData:
                case kIirCharTimeout:
                    do {
                        platform::PortIn(kBase + kRbr);
                        ++received;
                    } while (platform::PortIn(kBase + kLsr) & kLsrDataReady);
                    break;
                case kIirThre:
                    for (int k = 0; k < 16 && sent < queued; ++k, ++sent)
                        platform::PortOut(kBase + kThr, static_cast<std::uint8_t>(sent));
                    if (sent == queued) platform::PortOut(kBase + kIer, kIerRxData);
                    break;
                default:
                    platform::PortIn(kBase + kLsr);
                    platform::PortIn(kBase + kMsr);
                    break;
            }
        }
        platform::PortOut(pic::kMasterCommand, pic::kNonSpecificEoi);
    };
    host::Pc& pc = host::ThePc();
    platform::SetVector(pic::kMasterVectorBase + kIrq, pc.AddHostHandler(handler));
    {
        platform::InterruptsOff off;
        platform::PortOut(kBase + kFcr, kFcrEnable | kFcrTrigger14);
        platform::PortOut(kBase + kMcr, kMcrDtr | kMcrRts | kMcrOut2);
        platform::PortOut(
            pic::kMasterMask,
            static_cast<std::uint8_t>(platform::PortIn(pic::kMasterMask) & ~(1u << kIrq)));
    }
    for (auto _ : state) {
        // 256 bytes each way per round, the transmitter restarted as a driver's
        // StartTransmit does.
        queued += 256;
        caller.Send(round);
        {
            platform::InterruptsOff off;
            platform::PortOut(kBase + kIer, kIerRxData | kIerThre);
        }
        while (received < queued || sent < queued) platform::PeekByte(0x40, 0x6C);
    }
    state.SetItemsProcessed(received + sent);
    host::ResetPc();
}
BENCHMARK(InterruptBothWays);

}  // namespace

BENCHMARK_MAIN();
