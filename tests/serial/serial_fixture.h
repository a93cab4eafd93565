// A machine with the interrupt controllers, a heap and the serial library started, and
// UARTs with scripted callers added per test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host/lines/scripted.h"
#include "platform/host/pc/install.h"
#include "platform/host/pc/pc.h"
#include "platform/host/pc/pic.h"
#include "platform/host/pc/uart.h"
#include "platform/machine.h"
#include "platform/pic_regs.h"
#include "platform/runtime.h"
#include "platform/uart_regs.h"
#include "serial/driver.h"
#include "serial/serial.h"

namespace serialtest {

using host::Nanos;
using serial::PortRec;

constexpr Nanos kTickNanos = static_cast<Nanos>(1e9 / host::kTicksPerSecond);

class SerialMachine : public ::testing::Test {
protected:
    void SetUp() override {
        host::ResetPc();
        pc = &host::ThePc();
        pc->SetVirtualClock(true);
        host::InstallPics(*pc);
        platform::HeapInit();
        ResetTables();
        // The library's start-up adds its exit step; a test that sets up again replaces it,
        // and the tear-down leaves the list as the test found it.
        if (exit_steps_ < 0) exit_steps_ = platform::ExitStepCount();
        platform::DropExitSteps(exit_steps_);
        serial::StartPortOps();
        serial::StartUartDriver();
        serial::PortStatus = 0;
        heap_free_ = platform::MemAvail();
    }
    void TearDown() override {
        for (PortRec*& entry : serial::OpenPorts)
            if (entry) serial::driver::ClosePort(entry);
        ResetTables();
        platform::DropExitSteps(exit_steps_);
        host::ResetPc();
    }

    static void ResetTables() {
        const std::uint16_t bases[8] = {0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x4220, 0x4228, 0x5220, 0x5228};
        const std::uint8_t irqs[8] = {4, 3, 4, 3, 3, 3, 3, 3};
        const std::uint8_t vectors[8] = {0x0C, 0x0B, 0x0C, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B};
        for (int i = 0; i < 8; ++i) {
            serial::ComBaseTable[i] = bases[i];
            serial::ComIrqTable[i] = irqs[i];
            serial::ComVectorTable[i] = vectors[i];
            serial::ComConfigured[i] = 0;
        }
        serial::Com34Mode = 2;
    }

    // Queues each byte of s through PutChar.
    static void Put(PortRec* port, std::string_view s) {
        for (char c : s) serial::PutChar(port, static_cast<std::uint8_t>(c));
    }
    // How often a byte reached the caller on a line.
    static int CountOf(const host::ScriptedLine& line, std::uint8_t byte) {
        int n = 0;
        for (char c : line.Received()) n += static_cast<std::uint8_t>(c) == byte;
        return n;
    }

    // A UART with a connected caller (DCD, CTS, DSR up).
    host::ScriptedLine& AddUart(host::UartKind kind = host::UartKind::k16550A,
                                std::uint16_t base = 0x3F8, std::uint8_t irq = 4,
                                bool unlimited = false) {
        auto line = std::make_unique<host::ScriptedLine>(host::ModemInputs{true, true, true, false},
                                                         pc->Now());
        host::ScriptedLine& ref = *line;
        host::UartConfig config{kind, base, irq, unlimited};
        pc->Own<host::Uart>(*pc, config, std::move(line));
        return ref;
    }

    // Opens COM index com with the given buffers and expects success.
    PortRec* Open(std::uint8_t com = 0, std::uint16_t rx = 1000, std::uint16_t tx = 1000) {
        PortRec* port = nullptr;
        serial::OpenPort(port, com, rx, tx);
        EXPECT_EQ(serial::PortStatus, 0);
        EXPECT_NE(port, nullptr);
        return port;
    }

    static std::uint8_t Reg(std::uint16_t base, std::uint16_t reg) {
        return platform::PortIn(static_cast<std::uint16_t>(base + reg));
    }
    static void SetReg(std::uint16_t base, std::uint16_t reg, std::uint8_t v) {
        platform::PortOut(static_cast<std::uint16_t>(base + reg), v);
    }
    static std::uint16_t Divisor(std::uint16_t base) {
        std::uint8_t lcr = Reg(base, uart::kLcr);
        SetReg(base, uart::kLcr, static_cast<std::uint8_t>(lcr | uart::kLcrDlab));
        std::uint16_t d =
            static_cast<std::uint16_t>(Reg(base, uart::kDll) | (Reg(base, uart::kDlm) << 8));
        SetReg(base, uart::kLcr, lcr);
        return d;
    }
    static void SetDivisor(std::uint16_t base, std::uint16_t divisor, std::uint8_t lcr) {
        SetReg(base, uart::kLcr, uart::kLcrDlab);
        SetReg(base, uart::kDll, static_cast<std::uint8_t>(divisor));
        SetReg(base, uart::kDlm, static_cast<std::uint8_t>(divisor >> 8));
        SetReg(base, uart::kLcr, lcr);
    }

    // Runs the machine (interrupts are delivered at its service points).
    void Run(Nanos delta) {
        Nanos until = pc->Now() + delta;
        while (pc->Now() < until) platform::PortIn(0x80);  // an unclaimed port: a plain poll
    }
    void RunTicks(double ticks) { Run(static_cast<Nanos>(ticks * 1e9 / host::kTicksPerSecond)); }
    // Runs until pred holds or the limit passes; true when it held.
    template <class Pred>
    bool RunUntil(Pred pred, Nanos limit = 2 * host::kNanosPerSecond) {
        Nanos until = pc->Now() + limit;
        while (!pred()) {
            if (pc->Now() >= until) return false;
            platform::PortIn(0x80);
        }
        return true;
    }
    // Machine time for n 10-bit characters at bit rate bps.
    static Nanos Chars(double n, double bps) { return static_cast<Nanos>(n * 10.0 * 1e9 / bps); }

    bool NothingTaken() const {
        for (PortRec* entry : serial::OpenPorts)
            if (entry) return false;
        for (bool used : serial::IrqInUse)
            if (used) return false;
        return platform::MemAvail() == heap_free_;
    }

    host::Pc* pc = nullptr;
    std::uint32_t heap_free_ = 0;
    int exit_steps_ = -1;  // the list's length before the first set-up
};

}  // namespace serialtest
