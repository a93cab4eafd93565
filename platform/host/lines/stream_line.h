// Live lines: the far side of an emulated UART is a real host handle (a TCP socket, a
// telnet connection, a pseudo-terminal, a serial device, standard input and output).
//
// The UART paces every character at its bit rate in machine time; a live line only hands
// bytes over. What the caller sends is read by the idle wait's watcher (idle.h) into a queue
// and taken by the UART's receiver one character at a time; what the UART finishes sending
// is written to the handle at once, or queued while the handle is full.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/os/serial.h"
#include "platform/host/os/stream.h"
#include "platform/host/os/wait.h"
#include "platform/host/pc/line.h"

namespace host {

class StreamLine : public Line {
public:
    // Reads from `in`, writes to `out` (the same handle for a socket); both are owned and
    // closed by the line (once when they are the same). `connected`: the caller is there.
    StreamLine(Pc& pc, os::Handle in, os::Handle out, bool connected);
    ~StreamLine() override;
    StreamLine(const StreamLine&) = delete;
    StreamLine& operator=(const StreamLine&) = delete;

    void Transmit(std::uint8_t byte, Nanos when) override;
    bool Receive(Nanos now, std::uint8_t& byte, std::uint8_t& errors) override;
    Nanos NextReceive() const override;
    void SetModemControl(bool dtr, bool rts, Nanos when) override;
    ModemInputs Inputs(Nanos now) override;

    bool Connected() const { return connected_; }
    // Bytes the handle has not taken yet.
    std::size_t PendingOutput() const { return tx_.size() - tx_head_ + raw_.size(); }
    // Reads what is there and writes what is queued, without waiting (tests; the idle
    // wait does the same through its watcher).
    void Service();

    // Output waiting for a slow caller above this holds CTS low, as a modem's full buffer
    // does, and the door waits for room. From kHoldAt bytes on (a door that does not watch
    // CTS) the line holds the UART's transmitter until the caller has taken some: no byte
    // the UART sends is dropped while the caller is there. The line's own answers (telnet's
    // replies) beyond kDropAbove are dropped, as they would grow without bound for a caller
    // who sends requests and reads nothing.
    static constexpr std::size_t kCtsOffAbove = 16 * 1024;
    static constexpr std::size_t kHoldAt = 64 * 1024;
    static constexpr std::size_t kSmallWrite = 512;
    static constexpr std::size_t kDropAbove = 1024 * 1024;
    bool HoldsTransmitter() const override {
        return connected_ && out_.Valid() && PendingOutput() >= kHoldAt;
    }
    // What the caller sent and the UART has not taken yet: at most about a second of line
    // time, as a modem's buffer holds; what the caller sends beyond it is dropped (after
    // telnet's decoding), so the handle is always read and a hang-up behind a flood shows
    // at once. kInputDefault holds while the UART runs at no bit rate.
    static constexpr std::size_t kInputDefault = 11520;
    static constexpr std::size_t kInputLeast = 64;
    // After a hang-up what is queued still reaches the UART, but the carrier drops this long
    // after it at the latest.
    static constexpr Nanos kCarrierAfterHangUp = 500'000'000;
    // The most one look at the handle reads.
    static constexpr std::size_t kReadAtMost = 256 * 1024;
    // Caller bytes dropped because the input queue was full.
    std::uint64_t DroppedInput() const { return dropped_input_; }
    Nanos NextInputChange() const override;
    // On the real clock, characters the UART finishes while the door runs are written
    // together once the oldest has waited this long in machine time (about eleven
    // characters at 115200 bit/s), and before every sleep: one write a millisecond instead
    // of one a character. The UART's timing is not touched, only when the host hands over.
    static constexpr Nanos kOutputHold = 1'000'000;
    std::size_t QueuedInput() const { return rx_.size(); }
    std::size_t InputLimit() const { return rx_limit_; }
    void SetFormat(const LineFormat& format, Nanos when) override;

protected:
    // Bytes as read from the handle; the default hands each to the UART. Telnet and
    // the serial device decode them first.
    virtual void FromFarSide(const std::uint8_t* data, std::size_t size);
    // Bytes the UART sent, handed over together when they are written; the default
    // queues them as they are.
    virtual void ToFarSide(const std::uint8_t* data, std::size_t size);
    // Hands the bytes the UART sent so far to ToFarSide (before anything else is queued
    // or a received byte may change how they are encoded).
    void Encode();
    // Reading met the stream's end or an error: the caller hung up. A pseudo-terminal's
    // other side may come back, so it overrides this.
    virtual void ReadEnded(os::SystemError error);

    void Deliver(std::uint8_t byte, std::uint8_t errors = 0);
    // Queues encoded bytes for the handle (after those the UART sent before them).
    void Send(const std::uint8_t* data, std::size_t size);
    // Writes what is queued, as far as the handle takes it, and lets the UART's held
    // transmitter go on once there is room.
    void Flush();
    void SetConnected(bool connected);
    os::Handle ReadHandle() const { return in_; }
    Pc& Machine() { return pc_; }

private:
    void UseNonBlocking();
    void OnReady(os::Events ready);
    void ReadAvailable();
    void WriteQueued();

    struct RxByte {
        std::uint8_t byte, errors;
        Nanos when;
    };
    Pc& pc_;
    os::Handle in_, out_;
    bool connected_;
    bool ended_ = false;  // end of file seen: this caller is gone for good
    Nanos hung_up_at_ = 0;
    std::uint64_t dropped_input_ = 0;
    std::deque<RxByte> rx_;
    std::size_t rx_limit_ = kInputDefault;
    void HandOver();                 // writes now, or at the end of the service point
    std::vector<std::uint8_t> raw_;  // sent by the UART, not yet given to ToFarSide
    std::vector<std::uint8_t> tx_;   // for the handle, from tx_head_ on
    std::size_t tx_head_ = 0;
    bool encoding_ = false;
    bool reading_ = false;  // FromFarSide runs: what it sends is written after the read
    Nanos tx_since_ = 0;    // machine time of the oldest byte waiting
    int watch_id_ = 0;
    int out_watch_id_ = 0;
    int flush_id_ = 0;
    int sleep_id_ = 0;
    // What the line changes on handles it may share with another program, as it was: the
    // reading and, when it is another, the writing handle.
    std::array<os::Borrowed, 2> saved_;
    int restore_id_ = 0;
};

// ---- the kinds of live line (tcp_line.cpp, pty_line.cpp, tty_line.cpp, stdio_line.cpp) ----

// Listens on "PORT" or "ADDRESS:PORT" (loopback when no address is named) and waits for
// one caller; returns the connected socket, or no handle with error set. The listening
// address is reported on stderr, with the port the system chose for port 0.
os::Handle AcceptCaller(const std::string& where, std::string& error);
// A listening socket alone (tests connect to it from another thread); the bound port is
// stored in *port.
os::Handle ListenOn(const std::string& where, std::uint16_t* port, std::string& error);
os::Handle AcceptOn(os::Handle listening, std::string& error);
// Connects to "PORT" (on loopback) or "HOST:PORT"; returns the connected socket, or no
// handle with error set.
os::Handle ConnectTo(const std::string& where, std::string& error);

// Raw bytes over a connected socket; carrier while it is connected.
std::unique_ptr<Line> MakeSocketLine(Pc& pc, os::Handle socket);
// The same through telnet: binary both ways, go-ahead suppressed, the door echoing; the
// IAC byte FFh doubled both ways; every other option refused.
std::unique_ptr<Line> MakeTelnetLine(Pc& pc, os::Handle socket);

// Whether MakePtyLine returns at once or only once a terminal program has opened the other
// side.
enum class PtyOpen { kAtOnce, kWaitForTerminal };
// A pseudo-terminal; its other side's name is stored in slave_name.
std::unique_ptr<Line> MakePtyLine(Pc& pc, PtyOpen opening, std::string& slave_name,
                                  std::string& error);

// A serial device (os/serial.h). The modem lines go through ModemPort, so a test can
// stand in for hardware that a pseudo-terminal pair does not have.
class ModemPort {
public:
    virtual ~ModemPort() = default;
    // os::kDtr, kRts, kCarrier, ... bits; false when the device has no modem lines.
    virtual bool Get(os::Handle device, os::ModemLines& lines) = 0;
    virtual bool Set(os::Handle device, os::ModemLines lines, bool on) = 0;
    virtual bool Break(os::Handle device, bool on) = 0;
};
std::unique_ptr<ModemPort> DeviceModemPort();
std::unique_ptr<Line> MakeTtyLine(Pc& pc, const std::string& device,
                                  std::unique_ptr<ModemPort> modem, std::string& error);

// The caller on standard input and output; the process's standard streams read and write
// the null device afterwards, so nothing else in the process writes into the caller's
// stream.
std::unique_ptr<Line> MakeStdioLine(Pc& pc, std::string& error);
// True once a stdio line was made in this process (the sysop's terminal then stays off
// standard output).
bool StdioLineInUse();

}  // namespace host
