// 8250-family UARTs: 8250B, 8250A/16450, 16550 and 16550A at any base and IRQ, with the
// far side of the line behind a Line endpoint (line.h).
//
// The model follows the data sheets of the chips, register by register:
// - DLAB (LCR bit 7) maps offsets 0 and 1 to the divisor latch; IER keeps its low 4 bits.
// - IIR reports the highest priority cause: receiver line status, then (FIFO mode) the
//   character time-out, then received data (at the trigger level in FIFO mode), then
//   transmit holding register empty, then modem status. Bits 7-6 show the FIFO state as
//   the kind identifies it (10b on a 16550, 11b on a 16550A).
// - THRE as an interrupt cause is cleared by a read of the IIR that reports it or by a
//   write to THR, and raised again when ETBEI goes from 0 to 1 while THR is empty.
// - FCR: enable, receive and transmit FIFO resets, trigger levels 1/4/8/14; 16-byte FIFOs;
//   in FIFO mode THRE means the whole transmit FIFO is empty. A receive overrun in FIFO
//   mode keeps the FIFO's bytes and loses the new one; without FIFO the new byte replaces
//   the one in the receive buffer. The character time-out is raised after four character
//   times without a byte entering or leaving a non-empty receive FIFO.
// - LSR errors and break are cleared by reading LSR; MSR delta bits by reading MSR; TERI
//   is set when RI goes from 1 to 0.
// - MCR OUT2 gates the interrupt output onto the bus, as the PC's serial adapter wires it;
//   loopback connects DTR->DSR, RTS->CTS, OUT1->RI, OUT2->DCD and TX->RX, the outside
//   inputs being ignored and the outside outputs held inactive.
// - Each character takes its real time on the line: start, data, parity and stop bits at
//   the bit rate of the divisor (115200 / divisor bits a second), in machine time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/host/pc/line.h"
#include "platform/host/pc/pc.h"

namespace host {

class Trace;

enum class UartKind : std::uint8_t { k8250B, k16450, k16550, k16550A };

// What each kind can do; the model asks this table wherever the kinds differ.
struct UartKindInfo {
    UartKind kind;
    const char* setting;     // the PC_COMn_UART value
    const char* alias;       // another value naming the same chip
    const char* name;        // as a detection routine names it
    bool scratch;            // has the scratch register at offset 7
    std::uint8_t fifo_size;  // 0: no FIFO (FCR writes are ignored)
    std::uint8_t fifo_id;    // IIR bits 7-6 while the FIFO is enabled
};
const UartKindInfo& KindInfo(UartKind kind);
// A kind's setting or alias, in any case; false if unknown.
bool ParseUartKind(const std::string& text, UartKind& kind);
// The values ParseUartKind takes, "8250b, 8250, 16450, ... or 16550a", for a message;
// `last` ends the list ("none" where the setting takes it as well).
std::string UartKindList(const char* last = nullptr);

struct UartConfig {
    UartKind kind = UartKind::k16550A;
    std::uint16_t base = 0x3F8;
    std::uint8_t irq = 4;
    // Benchmarks: characters take no line time at all, and the receiver takes the far
    // side's next byte only when there is room for it, so nothing is ever overrun.
    bool unlimited = false;
    // The divisor latch at power-on, the line's rate until a program sets one:
    // 12 is the 9600 bit/s a PC's BIOS leaves.
    std::uint16_t divisor = 12;
};

class Uart : public Device {
public:
    // `line` may be null: nothing plugged in (inputs low, transmitted bytes lost).
    Uart(Pc& pc, const UartConfig& config, std::unique_ptr<Line> line);
    ~Uart() override;

    std::uint8_t In(std::uint16_t port) override;
    void Out(std::uint16_t port, std::uint8_t value) override;
    void CatchUp(Nanos now) override;
    Nanos NextEvent() const override;
    Nanos NextEventAfterOut(std::uint16_t port) const override;
    Nanos NextWake() const override;
    bool ForegroundDrains() const override;

    // The program's driver holds `queued` more bytes for the transmitter and waits for
    // them to go (platform::ExpectSend): a host sleeping while the handler sends them
    // wakes when they have.
    void ExpectSend(std::uint16_t queued);
    const UartConfig& Config() const { return config_; }
    Line* GetLine() { return line_.get(); }
    // The interrupt output as the bus sees it (after OUT2).
    bool IrqOutput() const { return irq_out_; }
    // Machine time one character takes at the current divisor and format.
    Nanos CharTime() const;

private:
    static constexpr int kFifoMax = 16;
    struct RxEntry {
        std::uint8_t byte;
        std::uint8_t errors;  // LSR parity, framing, break bits
    };
    struct State {
        std::uint8_t ier = 0, lcr = 0x03, mcr = 0, scr = 0;
        std::uint8_t dll = 0x0C, dlm = 0;  // as the BIOS leaves them: 9600 bit/s
        bool fifo_on = false;
        std::uint8_t trigger = 1;
        // receiver
        std::array<RxEntry, kFifoMax> rx{};
        int rx_head = 0, rx_count = 0;
        std::uint8_t last_rx = 0;
        std::uint8_t lsr_errors = 0;  // OE, PE, FE, BI as LSR shows them
        bool timeout = false;         // character time-out pending
        Nanos rx_activity = 0;        // last byte into or out of the receive FIFO
        bool rx_busy = false;         // a character is in the receive shift register
        RxEntry rx_shift{};
        Nanos rx_done = 0;
        Nanos rx_free_at = 0;  // the receiver is free for the next character
        Nanos heard = kNever;  // the last character from the line was in (Device::FedWake)
        // transmitter
        std::array<std::uint8_t, kFifoMax> tx{};
        int tx_head = 0, tx_count = 0;
        bool tsr_busy = false;
        std::uint8_t tsr = 0;
        Nanos tsr_done = 0;
        Nanos burst = kNever;       // the transmitter last started after being idle (FedWake)
        bool thre_pending = false;  // THRE interrupt latch
        // modem status: inputs as last seen, and the delta bits
        std::uint8_t msr = 0;
        bool break_out = false;
    };

    // The next event, with or without the transmitter's.
    Nanos Next(bool transmitter) const;
    // The transmitter's next event that a program may see (kNever: idle).
    Nanos TransmitEvent() const;
    void SettleTransmitter(Nanos now);
    bool HandlerFeedsTransmitter() const;
    std::uint8_t ReadRegister(std::uint16_t reg);
    void WriteRegister(std::uint16_t reg, std::uint8_t value);
    // The cause IIR reports now, as its bits 3-1 plus bit 0 (kIirNoInterrupt when none).
    std::uint8_t InterruptCause() const;
    // Recomputes the interrupt output after every change of state; the controller sees
    // a request on a rising edge of the gated output.
    void UpdateIrq();
    void SampleInputs(Nanos now);
    void ReceiveByte(RxEntry entry, Nanos when);
    void PopRx();
    void StartTransmitter(Nanos when);
    void TransmitDone();
    void WriteThr(std::uint8_t value);
    void FormatChanged();
    bool Loopback() const;
    int RxCapacity() const { return st_.fifo_on ? KindInfo(config_.kind).fifo_size : 1; }
    int TxCapacity() const { return st_.fifo_on ? KindInfo(config_.kind).fifo_size : 1; }
    std::uint16_t Divisor() const { return static_cast<std::uint16_t>(st_.dll | (st_.dlm << 8)); }
    // The trace's lines (PC_TRACE=uart), called only while trace_ is set: an access of
    // register `reg` with the value written or read, a character in from the line, a
    // change of the modem inputs from `old` to `now_in` (MSR bits). Kept out of line and
    // cold, so that the code they are called from stays as small as it is without them.
    [[gnu::cold, gnu::noinline]] void TraceAccess(std::uint16_t reg, bool write,
                                                  std::uint8_t value) const;
    [[gnu::cold, gnu::noinline]] void TraceReceived(const RxEntry& entry, Nanos when) const;
    [[gnu::cold, gnu::noinline]] void TraceInputs(std::uint8_t old, std::uint8_t now_in,
                                                  Nanos when) const;

    Pc& pc_;
    UartConfig config_;
    std::unique_ptr<Line> line_;
    State st_;
    Nanos char_time_ = 0;  // CharTime() at the current divisor and format
    Nanos drain_end_ = 0;  // when what ExpectSend was told of has gone
    int pic_source_ = -1;
    bool irq_out_ = false;
    Trace* trace_ = nullptr;  // null unless the UARTs are traced
    char name_[12] = {};      // COM1.., as the trace names the port

    // The ports of a traced UART: each access is In or Out with its trace line.
    class TracedPorts : public Device {
    public:
        explicit TracedPorts(Uart& uart) : uart_(uart) {}
        std::uint8_t In(std::uint16_t port) override { return uart_.TracedIn(port); }
        void Out(std::uint16_t port, std::uint8_t value) override { uart_.TracedOut(port, value); }
        Nanos NextEventAfterOut(std::uint16_t port) const override {
            return uart_.NextEventAfterOut(port);
        }

    private:
        Uart& uart_;
    };
    [[gnu::cold, gnu::noinline]] std::uint8_t TracedIn(std::uint16_t port);
    [[gnu::cold, gnu::noinline]] void TracedOut(std::uint16_t port, std::uint8_t value);
    std::unique_ptr<TracedPorts> traced_ports_;
};

}  // namespace host
