#include "platform/host/pc/uart.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "platform/host/pc/comports.h"
#include "platform/host/pc/pic.h"
#include "platform/host/pc/trace.h"
#include "platform/pic_regs.h"
#include "platform/uart_regs.h"

namespace host {

namespace {

using namespace uart;

constexpr std::array<UartKindInfo, 4> kKinds{{
    {.kind = UartKind::k8250B,
     .setting = "8250b",
     .alias = "8250",
     .name = "8250B",
     .scratch = false,
     .fifo_size = 0,
     .fifo_id = kIirFifoNone},
    {.kind = UartKind::k16450,
     .setting = "16450",
     .alias = "8250a",
     .name = "8250A/16450",
     .scratch = true,
     .fifo_size = 0,
     .fifo_id = kIirFifoNone},
    // The first 16550's FIFO does not work reliably; the chip says so by showing only
    // bit 7 of the FIFO state in the IIR.
    {.kind = UartKind::k16550,
     .setting = "16550",
     .alias = nullptr,
     .name = "16550",
     .scratch = true,
     .fifo_size = 16,
     .fifo_id = kIirFifo16550},
    {.kind = UartKind::k16550A,
     .setting = "16550a",
     .alias = nullptr,
     .name = "16550A",
     .scratch = true,
     .fifo_size = 16,
     .fifo_id = kIirFifo16550A},
}};

constexpr std::uint8_t kTriggerLevels[4] = {1, 4, 8, 14};
// The receiver reports a time-out after this many character times without FIFO activity.
constexpr int kTimeoutChars = 4;

}  // namespace

const UartKindInfo& KindInfo(UartKind kind) { return kKinds[static_cast<int>(kind)]; }

bool ParseUartKind(const std::string& text, UartKind& kind) {
    std::string t;
    for (char c : text) t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const UartKindInfo& info : kKinds) {
        if (t == info.setting || (info.alias && t == info.alias)) {
            kind = info.kind;
            return true;
        }
    }
    return false;
}

std::string UartKindList(const char* last) {
    std::vector<std::string> values;
    for (const UartKindInfo& info : kKinds) {
        values.push_back(info.setting);
        if (info.alias) values.push_back(info.alias);
    }
    if (last) values.push_back(last);
    std::string list;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) list += i + 1 == values.size() ? " or " : ", ";
        list += values[i];
    }
    return list;
}

Uart::Uart(Pc& pc, const UartConfig& config, std::unique_ptr<Line> line)
    : pc_(pc), config_(config), line_(std::move(line)), trace_(TraceOf(pc, kTraceUart)) {
    std::snprintf(name_, sizeof name_, "UART%X", config_.base);
    for (std::size_t n = 0; n < kComDefaults.size(); ++n)
        if (kComDefaults[n].base == config_.base)
            std::snprintf(name_, sizeof name_, "COM%zu", n + 1);
    st_.dll = static_cast<std::uint8_t>(config_.divisor & 0xFF);
    st_.dlm = static_cast<std::uint8_t>(config_.divisor >> 8);
    // A traced UART answers its ports through TracedPorts, so that the untraced one's
    // accesses carry no trace code at all.
    if (trace_) traced_ports_ = std::make_unique<TracedPorts>(*this);
    pc_.Claim(config_.base, kRegisterCount,
              traced_ports_ ? static_cast<Device*>(traced_ports_.get()) : this);
    pc_.AddTimed(this);
    if (pc_.pics) pic_source_ = pc_.pics->Connect(config_.irq);
    FormatChanged();
    if (line_) line_->PluggedInto(pc_);
    if (line_) line_->SetModemControl(false, false, pc_.Now());
    SampleInputs(pc_.Now());
    st_.msr &= kMsrInputMask;  // power-on: no changes seen yet
}

Uart::~Uart() = default;

bool Uart::Loopback() const { return (st_.mcr & kMcrLoop) != 0; }

Nanos Uart::CharTime() const {
    if (config_.unlimited) return 0;
    // A divisor of 0 makes the 16-bit baud counter run through all 65536 states.
    std::uint64_t divisor = Divisor() ? Divisor() : 65536;
    unsigned data = (st_.lcr & kLcrWordMask) + 5u;
    unsigned parity = (st_.lcr & kLcrParityEnable) ? 1u : 0u;
    // Stop bits in half bits: 1, or 2 (1.5 with 5-bit words).
    unsigned stop_half = (st_.lcr & kLcrStop2) ? (data == 5 ? 3u : 4u) : 2u;
    std::uint64_t half_bits = 2u * (1u + data + parity) + stop_half;
    return half_bits * divisor * kNanosPerSecond / (2u * kDivisorBase);
}

std::uint8_t Uart::In(std::uint16_t port) {
    if (!pc_.UpToDate()) {
        CatchUp(pc_.Now());
    } else if (st_.tsr_busy && st_.tsr_done <= pc_.Now()) [[unlikely]] {
        SettleTransmitter(pc_.Now());
    }
    std::uint8_t value = ReadRegister(static_cast<std::uint16_t>(port - config_.base));
    UpdateIrq();
    return value;
}

void Uart::Out(std::uint16_t port, std::uint8_t value) {
    if (!pc_.UpToDate()) {
        CatchUp(pc_.Now());
    } else if (st_.tsr_busy && st_.tsr_done <= pc_.Now()) {
        SettleTransmitter(pc_.Now());
    }
    WriteRegister(static_cast<std::uint16_t>(port - config_.base), value);
    UpdateIrq();
}

// In and Out of a traced UART, with the access's line: a write is named before it is
// carried out, while DLAB is what the program wrote it under; a read once it is done, after
// what it caused (the interrupt line falling with the IIR read that takes its cause).
std::uint8_t Uart::TracedIn(std::uint16_t port) {
    std::uint8_t value = In(port);
    TraceAccess(static_cast<std::uint16_t>(port - config_.base), false, value);
    return value;
}

void Uart::TracedOut(std::uint16_t port, std::uint8_t value) {
    TraceAccess(static_cast<std::uint16_t>(port - config_.base), true, value);
    Out(port, value);
}

void Uart::TraceAccess(std::uint16_t reg, bool write, std::uint8_t value) const {
    const bool dlab = (st_.lcr & kLcrDlab) != 0;
    static constexpr const char* kNames[8] = {"RBR", "IER", "IIR", "LCR",
                                              "MCR", "LSR", "MSR", "SCR"};
    const char* name = reg < 8 ? kNames[reg] : "?";
    if (reg == kThr) name = dlab ? "DLL" : write ? "THR" : "RBR";
    if (reg == kIer && dlab) name = "DLM";
    if (reg == kFcr && write) name = "FCR";
    trace_->Line(pc_.Now(), "%s %s %s %02X", name_, name, write ? "<-" : "->", value);
}

// Said before the byte goes in, while the receiver shows whether it has room.
void Uart::TraceReceived(const RxEntry& entry, Nanos when) const {
    const char* lost = st_.rx_count < RxCapacity() ? ""
                       : st_.fifo_on               ? " overrun: lost, the FIFO is full"
                                                   : " overrun: the unread byte is lost";
    trace_->Line(when, "%s received %02X%s%s%s%s%s", name_, entry.byte,
                 (entry.errors & kLsrParity) ? " parity-error" : "",
                 (entry.errors & kLsrFraming) ? " framing-error" : "",
                 (entry.errors & kLsrBreak) ? " break" : "", Loopback() ? " (loopback)" : "", lost);
}

void Uart::TraceInputs(std::uint8_t old, std::uint8_t now_in, Nanos when) const {
    char text[64] = {};
    std::size_t at = 0;
    static constexpr struct {
        std::uint8_t bit;
        const char* name;
    } kInputs[] = {{kMsrDcd, "DCD"}, {kMsrCts, "CTS"}, {kMsrDsr, "DSR"}, {kMsrRi, "RI"}};
    for (const auto& input : kInputs) {
        if (!((old ^ now_in) & input.bit)) continue;
        at += static_cast<std::size_t>(std::snprintf(text + at, sizeof text - at, " %s %s",
                                                     input.name,
                                                     (now_in & input.bit) ? "on" : "off"));
    }
    trace_->Line(when, "%s%s", name_, text);
}

std::uint8_t Uart::InterruptCause() const {
    // The common case, a transmitter at work with nothing received and no error or modem
    // change: only THRE can be the cause.
    if (st_.rx_count == 0 && !(st_.lsr_errors & kLsrErrors) && !(st_.msr & kMsrDeltaMask))
        return (st_.ier & kIerThre) && st_.thre_pending ? kIirThre : kIirNoInterrupt;
    if ((st_.ier & kIerLineStatus) && (st_.lsr_errors & kLsrErrors)) return kIirLineStatus;
    if (st_.ier & kIerRxData) {
        if (st_.fifo_on && st_.timeout && st_.rx_count > 0) return kIirCharTimeout;
        if (st_.rx_count >= (st_.fifo_on ? st_.trigger : 1)) return kIirRxData;
    }
    if ((st_.ier & kIerThre) && st_.thre_pending) return kIirThre;
    if ((st_.ier & kIerModemStatus) && (st_.msr & kMsrDeltaMask)) return kIirModemStatus;
    return kIirNoInterrupt;
}

void Uart::UpdateIrq() {
    // OUT2 drives the buffer between the chip's INTRPT pin and the bus's IRQ line. In
    // loopback the chip forces its OUT2 pin inactive (OUT2 only shows as DCD), so nothing
    // reaches the bus, whatever the chip itself has pending.
    bool out = InterruptCause() != kIirNoInterrupt && (st_.mcr & kMcrOut2) != 0 && !Loopback();
    if (out == irq_out_) return;
    irq_out_ = out;
    if (pc_.pics && pic_source_ >= 0) pc_.pics->SetSource(pic_source_, out);
}

std::uint8_t Uart::ReadRegister(std::uint16_t reg) {
    const UartKindInfo& kind = KindInfo(config_.kind);
    bool dlab = (st_.lcr & kLcrDlab) != 0;
    switch (reg) {
        case kRbr: {
            if (dlab) return st_.dll;
            if (st_.rx_count == 0) return st_.last_rx;  // an empty buffer gives its last byte again
            PopRx();
            return st_.last_rx;
        }
        case kIer:
            return dlab ? st_.dlm : st_.ier;
        case kIir: {
            std::uint8_t cause = InterruptCause();
            // Reading the IIR acknowledges THRE only when THRE is what it reports.
            if (cause == kIirThre) st_.thre_pending = false;
            return static_cast<std::uint8_t>(cause | (st_.fifo_on ? kind.fifo_id : 0));
        }
        case kLcr:
            return st_.lcr;
        case kMcr:
            return st_.mcr;
        case kLsr: {
            std::uint8_t v = st_.lsr_errors;
            if (st_.rx_count > 0) v |= kLsrDataReady;
            if (st_.tx_count == 0) v |= kLsrThre;
            if (st_.tx_count == 0 && !st_.tsr_busy) v |= kLsrTemt;
            if (st_.fifo_on) {
                for (int i = 0; i < st_.rx_count; ++i)
                    if (st_.rx[(st_.rx_head + i) % kFifoMax].errors) v |= kLsrFifoError;
                if (v & (kLsrParity | kLsrFraming | kLsrBreak)) v |= kLsrFifoError;
            }
            // Errors and break are cleared by the read; the byte at the top of the FIFO has
            // now reported its own.
            st_.lsr_errors = 0;
            if (st_.rx_count > 0) st_.rx[st_.rx_head].errors = 0;
            return v;
        }
        case kMsr: {
            SampleInputs(pc_.Now());
            std::uint8_t v = st_.msr;
            st_.msr &= kMsrInputMask;
            return v;
        }
        case kScr:
            return kind.scratch ? st_.scr : 0xFF;  // no register answers: the bus floats high
        default:
            return 0xFF;
    }
}

void Uart::WriteRegister(std::uint16_t reg, std::uint8_t value) {
    const UartKindInfo& kind = KindInfo(config_.kind);
    bool dlab = (st_.lcr & kLcrDlab) != 0;
    Nanos now = pc_.Now();
    switch (reg) {
        case kThr:
            if (dlab) {
                st_.dll = value;
                FormatChanged();
            } else {
                WriteThr(value);
            }
            break;
        case kIer:
            if (dlab) {
                st_.dlm = value;
                FormatChanged();
            } else {
                bool was = (st_.ier & kIerThre) != 0;
                st_.ier = value & kIerMask;
                bool is = (st_.ier & kIerThre) != 0;
                // Enabling the THRE interrupt while THR is empty raises it at once.
                if (is && !was) st_.thre_pending = st_.tx_count == 0;
                if (!is) st_.thre_pending = false;
            }
            break;
        case kFcr: {
            if (kind.fifo_size == 0) break;  // no FIFO control register on this kind
            bool enable = (value & kFcrEnable) != 0;
            if (enable != st_.fifo_on) {
                // Changing the FIFO enable clears both FIFOs.
                if (st_.tx_count > 0) st_.thre_pending = (st_.ier & kIerThre) != 0;
                st_.rx_count = 0;
                st_.tx_count = 0;
                st_.timeout = false;
                st_.fifo_on = enable;
            }
            if (!enable) break;  // the other bits are written only together with bit 0
            if (value & kFcrClearRx) {
                st_.rx_count = 0;
                st_.timeout = false;
            }
            if (value & kFcrClearTx) {
                if (st_.tx_count > 0) st_.thre_pending = (st_.ier & kIerThre) != 0;
                st_.tx_count = 0;
            }
            st_.trigger = kTriggerLevels[(value & kFcrTriggerMask) >> 6];
            break;
        }
        case kLcr: {
            bool brk = (value & kLcrBreak) != 0;
            st_.lcr = value;
            if (brk != st_.break_out) {
                st_.break_out = brk;
                if (line_ && !Loopback()) line_->SetBreak(brk, now);
            }
            FormatChanged();
            break;
        }
        case kMcr: {
            std::uint8_t old = st_.mcr;
            st_.mcr = value & 0x1F;
            bool loop = Loopback();
            bool was_loop = (old & kMcrLoop) != 0;
            if (line_) {
                if (loop && !was_loop) {
                    line_->SetModemControl(false, false, now);  // outputs held inactive
                } else if (!loop && (was_loop || ((old ^ st_.mcr) & (kMcrDtr | kMcrRts)))) {
                    line_->SetModemControl((st_.mcr & kMcrDtr) != 0, (st_.mcr & kMcrRts) != 0, now);
                }
            }
            SampleInputs(now);
            break;
        }
        case kScr:
            if (kind.scratch) st_.scr = value;
            break;
        default:  // LSR and MSR: factory test registers, writes ignored
            break;
    }
}

void Uart::WriteThr(std::uint8_t value) {
    st_.thre_pending = false;
    if (st_.tx_count < TxCapacity()) {
        st_.tx[(st_.tx_head + st_.tx_count) % kFifoMax] = value;
        ++st_.tx_count;
    } else if (!st_.fifo_on) {
        st_.tx[st_.tx_head] = value;  // a write to a full THR replaces its byte
    }                                 // a full transmit FIFO loses the byte
    if (!st_.tsr_busy) StartTransmitter(pc_.Now());
}

void Uart::StartTransmitter(Nanos when) {
    if (st_.tsr_busy || st_.tx_count == 0) return;
    // A held line: the next character waits in THR or the FIFO (CatchUp starts it).
    if (line_ && !Loopback() && line_->HoldsTransmitter()) return;
    // A burst starts after the transmitter was idle a while: not when a driver refills its
    // buffer at once after the drain that emptied it.
    if (st_.burst == kNever || when > st_.tsr_done + kBurstWakeLeast) st_.burst = when;
    st_.tsr = st_.tx[st_.tx_head];
    st_.tx_head = (st_.tx_head + 1) % kFifoMax;
    --st_.tx_count;
    st_.tsr_busy = true;
    st_.tsr_done = when + char_time_;
    if (st_.tx_count == 0) st_.thre_pending = (st_.ier & kIerThre) != 0;
}

// The characters of the FIFO that finished since the last catch-up, each at its own time:
// between the machine's catch-ups only their line sees them (Next), but a write may
// fill the room they left.
void Uart::SettleTransmitter(Nanos now) {
    while (st_.tsr_busy && st_.tsr_done <= now) TransmitDone();
}

void Uart::TransmitDone() {
    Nanos when = st_.tsr_done;
    st_.tsr_busy = false;
    if (Loopback()) {
        ReceiveByte({st_.tsr, 0}, when);
    } else if (line_ && !st_.break_out) {
        // While the break bit holds the output spacing, the far side sees only the break.
        line_->Transmit(st_.tsr, when);
    }
    StartTransmitter(when);
    if (!st_.tsr_busy && line_ && !Loopback()) line_->TransmitterStopped(when);
}

void Uart::ReceiveByte(RxEntry entry, Nanos when) {
    st_.rx_activity = when;
    st_.timeout = false;
    if (trace_) [[unlikely]]
        TraceReceived(entry, when);
    if (st_.rx_count < RxCapacity()) {
        st_.rx[(st_.rx_head + st_.rx_count) % kFifoMax] = entry;
        if (st_.rx_count == 0) st_.lsr_errors |= entry.errors;
        ++st_.rx_count;
    } else if (!st_.fifo_on) {
        // The new byte replaces the unread one in the receive buffer.
        st_.rx[st_.rx_head] = entry;
        st_.lsr_errors |= static_cast<std::uint8_t>(kLsrOverrun | entry.errors);
    } else {
        // Receive overruns do not overwrite FIFO contents: the new byte is lost.
        st_.lsr_errors |= kLsrOverrun;
    }
    pc_.NoteActivity();
}

void Uart::PopRx() {
    st_.last_rx = st_.rx[st_.rx_head].byte;
    st_.rx_head = (st_.rx_head + 1) % kFifoMax;
    --st_.rx_count;
    st_.rx_activity = pc_.Now();
    st_.timeout = false;
    if (st_.rx_count > 0) st_.lsr_errors |= st_.rx[st_.rx_head].errors;
    if (config_.unlimited) pc_.Reschedule();  // the room may let the next character in
}

void Uart::SampleInputs(Nanos now) {
    bool cts, dsr, ri, dcd;
    if (Loopback()) {
        cts = (st_.mcr & kMcrRts) != 0;
        dsr = (st_.mcr & kMcrDtr) != 0;
        ri = (st_.mcr & kMcrOut1) != 0;
        dcd = (st_.mcr & kMcrOut2) != 0;
    } else if (line_) {
        ModemInputs in = line_->Inputs(now);
        cts = in.cts;
        dsr = in.dsr;
        ri = in.ri;
        dcd = in.dcd;
    } else {
        cts = dsr = ri = dcd = false;
    }
    std::uint8_t old = st_.msr;
    std::uint8_t lines = static_cast<std::uint8_t>((cts ? kMsrCts : 0) | (dsr ? kMsrDsr : 0) |
                                                   (ri ? kMsrRi : 0) | (dcd ? kMsrDcd : 0));
    std::uint8_t delta = old & kMsrDeltaMask;
    std::uint8_t changed = (old ^ lines) & kMsrInputMask;
    if (changed & kMsrCts) delta |= kMsrDeltaCts;
    if (changed & kMsrDsr) delta |= kMsrDeltaDsr;
    if (changed & kMsrDcd) delta |= kMsrDeltaDcd;
    if ((changed & kMsrRi) && !ri) delta |= kMsrTrailingRi;  // only the end of a ring
    st_.msr = lines | delta;
    if (changed) {
        pc_.NoteActivity();
        if (trace_) [[unlikely]]
            TraceInputs(old, lines, now);
    }
}

void Uart::FormatChanged() {
    char_time_ = CharTime();
    if (!line_) return;
    LineFormat f;
    f.bits_per_second = (Divisor() && !config_.unlimited) ? kDivisorBase / Divisor() : 0;
    f.data_bits = static_cast<std::uint8_t>((st_.lcr & kLcrWordMask) + 5);
    static constexpr char kParity[8] = {'N', 'O', 'N', 'E', 'N', 'M', 'N', 'S'};
    f.parity = kParity[(st_.lcr & kLcrParityMask) >> 3];
    f.stop_bits = (st_.lcr & kLcrStop2) ? 2 : 1;
    line_->SetFormat(f, pc_.Now());
}

void Uart::CatchUp(Nanos now) {
    // A transmitter held by its line goes on once the line has room.
    if (!st_.tsr_busy && st_.tx_count > 0) StartTransmitter(now);
    for (;;) {
        // Start receiving the far side's next character once it waits and the receiver
        // is free; inputs on the line are not connected during loopback and are lost.
        if (!st_.rx_busy && line_) {
            Nanos ready = line_->NextReceive();
            Nanos start = std::max(ready, st_.rx_free_at);
            bool room = !config_.unlimited || st_.rx_count < RxCapacity();
            if (ready != kNever && start <= now && room) {
                std::uint8_t byte = 0, errors = 0;
                if (line_->Receive(start, byte, errors)) {
                    if (!Loopback()) {
                        st_.rx_busy = true;
                        st_.rx_shift = {byte, errors};
                        st_.rx_done = start + char_time_;
                    }
                    continue;
                }
            }
        }
        Nanos t_tx = st_.tsr_busy ? st_.tsr_done : kNever;
        Nanos t_rx = st_.rx_busy ? st_.rx_done : kNever;
        Nanos t = std::min(t_tx, t_rx);
        if (t > now) break;
        if (t_tx <= t_rx) {
            TransmitDone();
        } else {
            st_.rx_busy = false;
            st_.rx_free_at = st_.rx_done;
            st_.heard = st_.rx_done;
            ReceiveByte(st_.rx_shift, st_.rx_done);
        }
    }
    if (st_.fifo_on && st_.rx_count > 0 && !st_.timeout &&
        now >= st_.rx_activity + kTimeoutChars * char_time_) {
        st_.timeout = true;
        pc_.NoteActivity();
    }
    SampleInputs(now);
    UpdateIrq();
}

Nanos Uart::NextEvent() const { return Next(true); }

// While the transmit FIFO holds characters behind the one being sent, the end of each
// changes nothing a program reads: THRE and TEMT stay off, and no interrupt is raised. The
// next change is the FIFO running empty, when its last character enters the shift
// register (THRE and its interrupt), so the machine catches up only then, and the
// characters before it reach the line in that catch-up, each with its own time. In
// loopback each character is received as it ends, so each end is an event.
Nanos Uart::TransmitEvent() const {
    if (!st_.tsr_busy) return kNever;
    if (st_.tx_count > 1 && !Loopback())
        return st_.tsr_done + static_cast<Nanos>(st_.tx_count - 1) * char_time_;
    return st_.tsr_done;
}

// A character written to THR can only start the transmitter or join the FIFO: the
// transmitter's next event is the one new event. IER and the scratch register change no
// timing (only which causes interrupt).
Nanos Uart::NextEventAfterOut(std::uint16_t port) const {
    unsigned reg = static_cast<std::uint16_t>(port - config_.base);
    bool dlab = (st_.lcr & kLcrDlab) != 0;
    if (reg == kThr && !dlab) return TransmitEvent();
    if ((reg == kIer && !dlab) || reg == kScr) return kNever;
    return Next(true);
}

// While THRE interrupts reach the processor, the handler feeds the transmitter at the end
// of each character, so a host sleeping through a send needs to wake only now and then to
// hand the finished characters to the line; the machine then runs the handler at each
// character's own time. Anything else the foreground may see (a character received, the
// modem lines, the handler no longer feeding) wakes it at its time.
//
// A driver that said how much it still holds for the transmitter (ExpectSend, at the start
// of a drain) gets a wake when that has gone too, so that the last bytes reach the line as
// soon as they are sent, not at the next quiet wake. The wakes before it are spread evenly
// over the drain, as few as keep them at most the FedWake period apart: none falls just
// before the drain's end (at 115200 bit/s a drain of the door's 1000 bytes takes 87 ms,
// two wakes of 45 ms).
Nanos Uart::NextWake() const {
    if (!HandlerFeedsTransmitter()) return Next(true);
    const Nanos now = pc_.Now();
    Nanos queue_end = st_.tsr_done + static_cast<Nanos>(st_.tx_count) * char_time_;
    Nanos wake = FedWake(now, st_.tsr_done, queue_end, st_.heard, st_.burst);
    if (drain_end_ > now) {
        if (drain_end_ > wake && wake > now) {
            const Nanos left = drain_end_ - now, period = wake - now;
            wake = now + left / ((left + period - 1) / period);
        }
        wake = std::min(wake, drain_end_);
    }
    return std::min(Next(false), wake);
}

bool Uart::ForegroundDrains() const { return drain_end_ > pc_.Now() && HandlerFeedsTransmitter(); }

void Uart::ExpectSend(std::uint16_t queued) {
    Nanos queue_end = st_.tsr_busy ? st_.tsr_done + static_cast<Nanos>(st_.tx_count) * char_time_
                                   : pc_.Now() + static_cast<Nanos>(st_.tx_count) * char_time_;
    drain_end_ = queue_end + static_cast<Nanos>(queued) * char_time_;
}

bool Uart::HandlerFeedsTransmitter() const {
    if (!st_.tsr_busy || !(st_.ier & kIerThre) || !(st_.mcr & kMcrOut2) || Loopback()) return false;
    if (!pc_.pics || !pc_.InterruptFlag()) return false;
    int irq = config_.irq & 15;
    if (irq < 8) return !(pc_.pics->Imr(0) & (1u << irq));
    return !(pc_.pics->Imr(1) & (1u << (irq - 8))) &&
           !(pc_.pics->Imr(0) & (1u << pic::kCascadeIrq));
}

Nanos Uart::Next(bool transmitter) const {
    Nanos next = kNever;
    if (transmitter) next = std::min(next, TransmitEvent());
    if (st_.rx_busy) {
        next = std::min(next, st_.rx_done);
    } else if (line_) {
        // The caller's next character starts then: the machine must be there to start
        // it, as a line never hands over a character before the present.
        Nanos ready = line_->NextReceive();
        bool room = !config_.unlimited || st_.rx_count < RxCapacity();
        if (ready != kNever && room) next = std::min(next, std::max(ready, st_.rx_free_at));
    }
    if (st_.fifo_on && st_.rx_count > 0 && !st_.timeout)
        next = std::min(next, st_.rx_activity + kTimeoutChars * char_time_);
    if (line_ && !Loopback()) next = std::min(next, line_->NextInputChange());
    return next;
}

}  // namespace host
