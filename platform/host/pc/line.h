// The far side of an emulated UART: a line endpoint. The UART paces characters at its own
// bit rate in machine time; an endpoint only hands bytes over and reports the modem lines.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/host/pc/pc.h"

namespace host {

struct LineFormat {
    std::uint32_t bits_per_second = 0;  // from the divisor; 0 when the divisor is 0 or the
                                        // UART runs at an unlimited rate
    std::uint8_t data_bits = 8;
    char parity = 'N';  // N, O, E, M, S
    std::uint8_t stop_bits = 1;
};

struct ModemInputs {
    bool dcd = false, cts = false, dsr = false, ri = false;
};

class Line {
public:
    virtual ~Line() = default;
    // A character the UART's transmitter finished sending (its stop bit out) at `when`.
    virtual void Transmit(std::uint8_t byte, Nanos when) = 0;
    // True while the far side cannot take another character (a caller who does not read
    // what a host line has queued): the UART's transmitter then waits with what its holding
    // register or FIFO holds, THRE off, as a transmitter does on a held line. A line that
    // holds it calls Pc::NoteActivity when it has room again, so the UART goes on. A line
    // that takes every character (a file, a script) never holds it.
    virtual bool HoldsTransmitter() const { return false; }
    // The caller's next character if one is waiting at `now`; `errors` holds the LSR bits
    // to report with it (uart::kLsrParity, kLsrFraming, kLsrBreak).
    virtual bool Receive(Nanos now, std::uint8_t& byte, std::uint8_t& errors) = 0;
    // When the caller's next character will be waiting; kNever while none is queued (a
    // live line's arrival wakes the machine through Pc::idle_wait). The UART asks Receive
    // only when this is not kNever.
    virtual Nanos NextReceive() const { return kNever; }
    // The UART's modem control outputs. Entering loopback holds both inactive (one call
    // with false, false); no further calls until loopback ends.
    virtual void SetModemControl(bool dtr, bool rts, Nanos when) = 0;
    virtual ModemInputs Inputs(Nanos now) = 0;
    virtual Nanos NextInputChange() const { return kNever; }
    virtual void SetFormat(const LineFormat& format, Nanos when) {
        (void)format;
        (void)when;
    }
    virtual void SetBreak(bool on, Nanos when) {
        (void)on;
        (void)when;
    }
    // The machine of the UART the line is plugged into, told once by the UART.
    virtual void PluggedInto(const Pc& pc) { (void)pc; }
};

}  // namespace host
