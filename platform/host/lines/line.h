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

// A kind of line a PC_COMn value names. The kinds are listed once, in lines.cpp; the
// messages that name them and the settings that tell them apart come from that list.
struct LineKind {
    const char* prefix;     // a value of this kind starts with it ("tcp-listen:"), or, without
                            // a colon at its end, is it ("pty")
    const char* usage;      // the value as a message shows it ("tcp-listen:PORT")
    bool waits_for_caller;  // the line takes its call before the door runs
    bool connection;        // a connection (a socket, standard I/O): no modem rate of its own
};
// The kind `value` names; null for a value of no kind.
const LineKind* FindLineKind(const std::string& value);
// Every kind's usage, "file:PATH, tcp-listen:PORT, ... or stdio", for a message.
std::string LineKindList();

// Makes the line a PC_COMn value names, with the caller script of PC_COMn_INPUT for a
// file: line. Returns nullptr and sets error for a value it does not know.
std::unique_ptr<Line> MakeLine(const std::string& value, const std::string& input_script,
                               std::string& error);

// The live lines, every kind but file:, made by live_lines.cpp.
std::unique_ptr<Line> MakeLiveLine(const std::string& value, std::string& error);

}  // namespace host
