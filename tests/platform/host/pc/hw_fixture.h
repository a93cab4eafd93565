// A machine with only the parts a hardware test needs: the controller pair and UARTs
// on scripted lines, driven through platform::PortIn/PortOut like a DOS program.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/host/lines/scripted.h"
#include "platform/host/pc/install.h"
#include "platform/host/pc/pc.h"
#include "platform/host/pc/pic.h"
#include "platform/host/pc/uart.h"
#include "platform/machine.h"
#include "platform/pic_regs.h"
#include "platform/uart_regs.h"

namespace hwtest {

using host::Nanos;

// Everything a line's far side hands the UART up to machine time `until`, asked every `step`.
inline std::string DrainLine(host::Line& line, Nanos until, Nanos step = 1'000'000) {
    std::string got;
    std::uint8_t b = 0, e = 0;
    for (Nanos t = 0; t <= until; t += step)
        while (line.Receive(t, b, e)) got += static_cast<char>(b);
    return got;
}

class Machine : public ::testing::Test {
protected:
    void SetUp() override {
        host::ResetPc();
        pc = &host::ThePc();
        pc->SetVirtualClock(true);
        host::InstallPics(*pc);
    }
    void TearDown() override { host::ResetPc(); }

    // A UART at `base` on IRQ `irq` with a scripted caller; returns the caller.
    host::ScriptedLine& AddUart(host::UartKind kind, std::uint16_t base = 0x3F8,
                                std::uint8_t irq = 4, bool unlimited = false) {
        auto line = std::make_unique<host::ScriptedLine>();
        host::ScriptedLine& ref = *line;
        host::UartConfig config{kind, base, irq, unlimited};
        uart = &pc->Own<host::Uart>(*pc, config, std::move(line));
        base_ = base;
        return ref;
    }

    std::uint8_t In(std::uint16_t reg) {
        return platform::PortIn(static_cast<std::uint16_t>(base_ + reg));
    }
    void Out(std::uint16_t reg, std::uint8_t v) {
        platform::PortOut(static_cast<std::uint16_t>(base_ + reg), v);
    }
    void SetDivisor(std::uint16_t divisor, std::uint8_t lcr = 0x03) {
        Out(uart::kLcr, uart::kLcrDlab);
        Out(uart::kDll, static_cast<std::uint8_t>(divisor));
        Out(uart::kDlm, static_cast<std::uint8_t>(divisor >> 8));
        Out(uart::kLcr, lcr);
    }
    void Run(Nanos delta) { pc->Advance(delta); }
    // Machine time for n characters of 10 bits at `divisor`.
    static Nanos Chars(double n, unsigned divisor) {
        return static_cast<Nanos>(n * 10.0 * divisor * 1e9 / 115200.0);
    }

    host::Pc* pc = nullptr;
    host::Uart* uart = nullptr;
    std::uint16_t base_ = 0x3F8;
};

}  // namespace hwtest
