// A FOSSIL driver resident in the emulated PC (PC_FOSSIL=1): int 14h's revision-5 services
// over the COM lines that have no UART (PC_COMn_UART=none), as an emulator's built-in
// FOSSIL or a network FOSSIL gives a DOS program a port it cannot reach by I/O.
//
// Each port keeps a receive and a transmit buffer of its own on the line endpoint and
// moves the bytes at the line's own pace: a character takes its start, data, parity and
// stop bits at the speed set with function 00h, in machine time, as the UART model's do.
// A full receive buffer takes no more from the line, so the caller is held back rather
// than overrun.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "platform/host/pc/line.h"
#include "platform/host/pc/pc.h"

namespace host {

struct FossilConfig {
    std::uint16_t rx_size = 1024;
    std::uint16_t tx_size = 1024;
    // The highest function served; above it a call hands its registers back unchanged,
    // as an older or smaller FOSSIL's does. The byte after the signature says it, and so
    // does BL of function 04h unless init_tells_highest is false (BX then comes back as
    // it went in).
    std::uint8_t highest = 0x1B;
    bool init_tells_highest = true;
};

class FossilPort : public Device {
public:
    FossilPort(Pc& pc, std::unique_ptr<Line> line, const FossilConfig& config = {});

    // Not on the I/O bus: the port is reached through int 14h only.
    std::uint8_t In(std::uint16_t) override { return 0xFF; }
    void Out(std::uint16_t, std::uint8_t) override {}
    void CatchUp(Nanos now) override;
    Nanos NextEvent() const override { return Next(true); }
    Nanos NextWake() const override;

    // One int 14h function for this port (AH in regs, DX already checked).
    void Call(platform::Regs& regs);

    Line* GetLine() { return line_.get(); }
    // Between function 04h and 05h.
    bool Initialised() const { return initialised_; }
    std::size_t RxWaiting() const { return rx_.size(); }
    std::size_t TxWaiting() const { return tx_.size() + (tsr_busy_ ? 1 : 0); }
    // int 14h calls served so far (benchmarks count what a screen costs).
    std::uint64_t Calls() const { return calls_; }
    // Calls of functions above the highest served (a program that did not ask first).
    std::uint64_t MissingCalls() const { return missing_calls_; }
    Nanos CharTime() const;

private:
    Nanos Next(bool transmitter) const;
    std::uint16_t Status();
    void StartTransmitter(Nanos when);
    LineFormat Format() const;  // the speed and format of line_code_
    void FormatChanged();
    // Waits for the machine's next event (functions 01h and 02h wait for room or a byte).
    void WaitForEvent();

    Pc& pc_;
    std::unique_ptr<Line> line_;
    FossilConfig config_;
    std::deque<std::uint8_t> rx_, tx_;
    bool initialised_ = false;
    bool overrun_ = false;
    std::uint8_t line_code_ = 0xE3;  // 9600 bit/s, 8 data bits, no parity, 1 stop bit
    std::uint8_t flow_ = 0;
    bool dtr_ = false;
    bool tsr_busy_ = false;
    std::uint8_t tsr_ = 0;
    Nanos tsr_done_ = 0;
    bool rx_busy_ = false;
    std::uint8_t rx_shift_ = 0;
    Nanos rx_done_ = 0;
    Nanos heard_ = kNever;  // the last character from the line was in (Device::FedWake)
    Nanos burst_ = kNever;  // the transmitter last started after being idle (FedWake)
    std::uint64_t calls_ = 0;
    std::uint64_t missing_calls_ = 0;
};

// Puts the FOSSIL on int 14h, with its signature where its handler lies, and returns the
// port of COM index com (0..7). Ports it does not serve do not answer function 04h.
FossilPort& AddFossilPort(Pc& pc, int com, std::unique_ptr<Line> line,
                          const FossilConfig& config = {});

}  // namespace host
