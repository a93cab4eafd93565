#include "platform/host/pc/fossil.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <stdexcept>

#include "platform/fossil_calls.h"
#include "platform/host/pc/comports.h"
#include "platform/host/pc/install.h"
#include "platform/host/pc/trace.h"
#include "platform/host/pc/uart.h"
#include "platform/uart_regs.h"

namespace host {

namespace {

// Where the resident driver's int 14h handler lies (its signature and highest function
// at their offsets in it).
constexpr std::uint16_t kHandlerSeg = 0x8000;
constexpr std::uint16_t kHandlerOff = 0x0000;
constexpr std::uint8_t kRevision = 5;
// AH of 01h when the byte could not be sent (the line status' time-out bit).
constexpr std::uint8_t kTimedOut = 0x80;

// A function as the trace names it, and the register it takes its argument in.
struct FunctionName {
    std::uint8_t ah;
    const char* name;
    enum Argument : std::uint8_t { kNone, kAl, kCx } argument;
};
constexpr FunctionName kFunctionNames[] = {
    {fossil::kSetSpeed, "set speed", FunctionName::kAl},
    {fossil::kSendWait, "send", FunctionName::kAl},
    {fossil::kReceiveWait, "receive", FunctionName::kNone},
    {fossil::kStatus, "status", FunctionName::kNone},
    {fossil::kInit, "init", FunctionName::kNone},
    {fossil::kDeinit, "deinit", FunctionName::kNone},
    {fossil::kDtr, "DTR", FunctionName::kAl},
    {fossil::kPurgeOutput, "purge output", FunctionName::kNone},
    {fossil::kPurgeInput, "purge input", FunctionName::kNone},
    {fossil::kSendNoWait, "send no wait", FunctionName::kAl},
    {fossil::kPeek, "peek", FunctionName::kNone},
    {fossil::kFlowControl, "flow control", FunctionName::kAl},
    {fossil::kBlockRead, "block read", FunctionName::kCx},
    {fossil::kBlockWrite, "block write", FunctionName::kCx},
    {fossil::kBreak, "break", FunctionName::kAl},
    {fossil::kDriverInfo, "driver info", FunctionName::kCx},
};

// The driver proper: the int 14h entry and its ports, owned by the machine.
class FossilBios : public Device {
public:
    explicit FossilBios(Pc& pc) : trace_(TraceOf(pc, kTraceFossil)), pc_(pc) {
        std::uint8_t* ivt = pc.Linear(0, fossil::kInterrupt * 4);
        ivt[0] = static_cast<std::uint8_t>(kHandlerOff);
        ivt[1] = static_cast<std::uint8_t>(kHandlerOff >> 8);
        ivt[2] = static_cast<std::uint8_t>(kHandlerSeg);
        ivt[3] = static_cast<std::uint8_t>(kHandlerSeg >> 8);
        std::uint8_t* code = pc.Linear(kHandlerSeg, kHandlerOff);
        code[fossil::kSignatureOffset] = static_cast<std::uint8_t>(fossil::kSignature);
        code[fossil::kSignatureOffset + 1] = static_cast<std::uint8_t>(fossil::kSignature >> 8);
        code[fossil::kHighestFunctionOffset] = FossilConfig{}.highest;
        pc.SetBios(fossil::kInterrupt, [this](platform::Regs& r) { Call(r); });
        current_ = this;
    }
    ~FossilBios() override {
        if (current_ == this) current_ = nullptr;
    }
    std::uint8_t In(std::uint16_t) override { return 0xFF; }
    void Out(std::uint16_t, std::uint8_t) override {}

    // The handler's byte after the signature: the highest function served.
    void SetHighest(std::uint8_t highest) {
        pc_.Linear(kHandlerSeg, kHandlerOff)[fossil::kHighestFunctionOffset] = highest;
    }
    static FossilBios& Of(Pc& pc) {
        if (current_ && &current_->pc_ == &pc) return *current_;
        return pc.Own<FossilBios>(pc);
    }
    std::array<FossilPort*, 8> ports{};

private:
    void Call(platform::Regs& r) {
        FossilPort* port = r.dx < ports.size() ? ports[r.dx] : nullptr;
        const platform::Regs in = r;
        // A port the driver does not serve: no signature from 04h, and nothing done.
        if (!port) {
            r.carry = true;
        } else {
            port->Call(r);
        }
        if (trace_) [[unlikely]]
            TraceCall(in, r, port != nullptr);
    }
    // The trace's line of a call: the port, the function and its argument, what came back.
    void TraceCall(const platform::Regs& in, const platform::Regs& out, bool served) const {
        const FunctionName* function = nullptr;
        for (const FunctionName& f : kFunctionNames)
            if (f.ah == in.ah()) function = &f;
        char argument[16] = "";
        if (function && function->argument == FunctionName::kAl)
            std::snprintf(argument, sizeof argument, " AL=%02X", in.al());
        if (function && function->argument == FunctionName::kCx)
            std::snprintf(argument, sizeof argument, " CX=%04X", in.cx);
        char result[32] = "not served";
        if (served)
            std::snprintf(result, sizeof result, "AX=%04X%s", out.ax, out.carry ? " CF" : "");
        trace_->Line(pc_.Now(), "FOSSIL COM%u %02Xh %s%s -> %s", in.dx + 1u, in.ah(),
                     function ? function->name : "unknown", argument, result);
    }
    Trace* trace_;  // null unless the FOSSIL is traced
    static inline FossilBios* current_ = nullptr;
    Pc& pc_;
};

}  // namespace

FossilPort::FossilPort(Pc& pc, std::unique_ptr<Line> line, const FossilConfig& config)
    : pc_(pc), line_(std::move(line)), config_(config) {
    pc_.AddTimed(this);
    if (line_) {
        line_->PluggedInto(pc_);
        line_->SetModemControl(false, false, pc_.Now());
    }
    FormatChanged();
}

LineFormat FossilPort::Format() const {
    LineFormat f;
    f.bits_per_second = fossil::kSpeedCodes[line_code_ >> fossil::kSpeedShift];
    f.data_bits = static_cast<std::uint8_t>((line_code_ & fossil::kDataMask) + 5);
    std::uint8_t parity = line_code_ & fossil::kParityMask;
    f.parity = parity == fossil::kParityEven ? 'E' : parity == fossil::kParityOdd ? 'O' : 'N';
    f.stop_bits = (line_code_ & fossil::kStop2) ? 2 : 1;
    return f;
}

Nanos FossilPort::CharTime() const {
    LineFormat f = Format();
    unsigned bits = 1u + f.data_bits + (f.parity != 'N' ? 1u : 0u) + f.stop_bits;
    return bits * kNanosPerSecond / f.bits_per_second;
}

void FossilPort::FormatChanged() {
    if (line_) line_->SetFormat(Format(), pc_.Now());
}

void FossilPort::StartTransmitter(Nanos when) {
    if (tsr_busy_ || tx_.empty()) return;
    // With CTS/RTS flow on, a character starts only while the caller's side allows it.
    if ((flow_ & fossil::kFlowCtsRts) && line_ && !line_->Inputs(when).cts) return;
    if (burst_ == kNever || when > tsr_done_) burst_ = when;  // not back to back
    tsr_ = tx_.front();
    tx_.pop_front();
    tsr_busy_ = true;
    tsr_done_ = when + CharTime();
}

void FossilPort::CatchUp(Nanos now) {
    for (;;) {
        // The caller's next character starts once it waits and there is room for it.
        if (!rx_busy_ && line_ && rx_.size() < config_.rx_size) {
            Nanos ready = line_->NextReceive();
            Nanos start = std::max(ready == kNever ? now : ready, rx_done_);
            std::uint8_t byte = 0, errors = 0;
            if (start <= now && line_->Receive(start, byte, errors)) {
                rx_busy_ = true;
                rx_shift_ = byte;
                rx_done_ = start + CharTime();
                continue;
            }
        }
        Nanos t_tx = tsr_busy_ ? tsr_done_ : kNever;
        Nanos t_rx = rx_busy_ ? rx_done_ : kNever;
        Nanos t = std::min(t_tx, t_rx);
        if (t > now) break;
        if (t_tx <= t_rx) {
            tsr_busy_ = false;
            if (line_) line_->Transmit(tsr_, t_tx);
            StartTransmitter(t_tx);
        } else {
            rx_busy_ = false;
            heard_ = rx_done_;
            rx_.push_back(rx_shift_);
            pc_.NoteActivity();
        }
    }
    StartTransmitter(now);  // a character held by flow control goes once CTS is back
}

Nanos FossilPort::Next(bool transmitter) const {
    Nanos next = kNever;
    if (tsr_busy_ && transmitter) next = tsr_done_;
    if (rx_busy_) {
        next = std::min(next, rx_done_);
    } else if (line_ && rx_.size() < config_.rx_size) {
        Nanos ready = line_->NextReceive();
        if (ready != kNever) next = std::min(next, std::max(ready, rx_done_));
    }
    if (line_) next = std::min(next, line_->NextInputChange());
    return next;
}

// While bytes go out the foreground has nothing to see at each one's end; a host that
// sleeps through a send wakes now and then to hand the line what went out, and at any
// other change.
Nanos FossilPort::NextWake() const {
    if (!tsr_busy_) return Next(true);
    Nanos queue_end = tsr_done_ + static_cast<Nanos>(tx_.size()) * CharTime();
    return std::min(Next(false), FedWake(pc_.Now(), tsr_done_, queue_end, heard_, burst_));
}

std::uint16_t FossilPort::Status() {
    std::uint8_t ah = 0;
    if (!rx_.empty()) ah |= fossil::kDataReady;
    if (overrun_) ah |= fossil::kOverrun;
    if (tx_.size() < config_.tx_size) ah |= fossil::kRoom;
    if (tx_.empty() && !tsr_busy_) ah |= fossil::kOutputEmpty;
    std::uint8_t al = fossil::kAlwaysSet;
    if (line_) {
        ModemInputs in = line_->Inputs(pc_.Now());
        if (in.cts) al |= uart::kMsrCts;
        if (in.dsr) al |= uart::kMsrDsr;
        if (in.ri) al |= uart::kMsrRi;
        if (in.dcd) al |= fossil::kCarrier;
    }
    return platform::Regs::Pair(ah, al);
}

void FossilPort::WaitForEvent() {
    Nanos next = Next(true);
    if (next == kNever) next = pc_.Now() + 1'000'000;
    pc_.AdvanceTo(next);
}

void FossilPort::Call(platform::Regs& r) {
    ++calls_;
    if (!pc_.UpToDate()) CatchUp(pc_.Now());
    Nanos now = pc_.Now();
    std::uint8_t al = r.al();
    if (r.ah() > config_.highest) {
        ++missing_calls_;
        return;
    }
    // Whether the call changed anything: a loop of calls that only ask is a program
    // waiting, which lets the machine go idle to its next event.
    bool changed = true;
    auto mem = [&](std::uint16_t i) {
        return pc_.Linear(r.es, static_cast<std::uint16_t>(r.di + i));
    };
    switch (r.ah()) {
        case fossil::kSetSpeed:
            line_code_ = al;
            FormatChanged();
            r.ax = Status();
            break;
        case fossil::kSendWait:
            for (int i = 0; i < 1000 && tx_.size() >= config_.tx_size; ++i) WaitForEvent();
            if (tx_.size() >= config_.tx_size) {
                r.ax = static_cast<std::uint16_t>(Status() | (kTimedOut << 8));
                break;
            }
            tx_.push_back(al);
            StartTransmitter(pc_.Now());
            r.ax = Status();
            break;
        case fossil::kReceiveWait:
            while (rx_.empty()) WaitForEvent();
            r.ax = rx_.front();
            rx_.pop_front();
            break;
        case fossil::kStatus:
            r.ax = Status();
            changed = overrun_;
            overrun_ = false;
            break;
        case fossil::kInit:
            initialised_ = true;
            dtr_ = true;
            if (line_) line_->SetModemControl(true, true, now);
            r.ax = fossil::kSignature;
            if (config_.init_tells_highest) r.bx = platform::Regs::Pair(kRevision, config_.highest);
            break;
        case fossil::kDeinit:
            // DTR stays as it is: the BBS keeps its caller after the program.
            initialised_ = false;
            break;
        case fossil::kDtr:
            dtr_ = al != 0;
            if (line_) line_->SetModemControl(dtr_, true, now);
            break;
        case fossil::kPurgeOutput:
            tx_.clear();
            break;
        case fossil::kPurgeInput:
            rx_.clear();
            break;
        case fossil::kSendNoWait:
            r.ax = tx_.size() < config_.tx_size ? 1 : 0;
            changed = r.ax != 0;
            if (r.ax) {
                tx_.push_back(al);
                StartTransmitter(now);
            }
            break;
        case fossil::kPeek:
            r.ax = rx_.empty() ? fossil::kNothing : rx_.front();
            changed = false;
            break;
        case fossil::kFlowControl:
            flow_ = al & ~fossil::kFlowHigh;
            StartTransmitter(now);
            break;
        case fossil::kBlockRead: {
            std::uint16_t n = static_cast<std::uint16_t>(std::min<std::size_t>(r.cx, rx_.size()));
            for (std::uint16_t i = 0; i < n; ++i) {
                *mem(i) = rx_.front();
                rx_.pop_front();
            }
            r.ax = n;
            changed = n != 0;
            break;
        }
        case fossil::kBlockWrite: {
            std::size_t room = config_.tx_size - std::min<std::size_t>(tx_.size(), config_.tx_size);
            std::uint16_t n = static_cast<std::uint16_t>(std::min<std::size_t>(r.cx, room));
            for (std::uint16_t i = 0; i < n; ++i) tx_.push_back(*mem(i));
            StartTransmitter(now);
            r.ax = n;
            changed = n != 0;
            break;
        }
        case fossil::kBreak:
            if (line_) line_->SetBreak(al != 0, now);
            break;
        case fossil::kDriverInfo: {
            fossil::DriverInfo info{};
            info.size = fossil::kDriverInfoBytes;
            info.fossil_revision = kRevision;
            info.driver_revision = 1;
            info.ident = platform::MakeFar(kHandlerSeg, kHandlerOff + 16);
            info.rx_size = config_.rx_size;
            info.rx_free = static_cast<std::uint16_t>(config_.rx_size - rx_.size());
            info.tx_size = config_.tx_size;
            info.tx_free = static_cast<std::uint16_t>(config_.tx_size - tx_.size());
            info.screen_width = 80;
            info.screen_height = 25;
            info.speed = line_code_;
            std::uint16_t n = std::min<std::uint16_t>(r.cx, fossil::kDriverInfoBytes);
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(&info);
            for (std::uint16_t i = 0; i < n; ++i) *mem(i) = bytes[i];
            r.ax = n;
            changed = false;
            break;
        }
        default:
            r.carry = true;  // not a revision-5 function this driver serves
            changed = false;
            break;
    }
    // A change may have brought an event forward (a character started).
    if (changed) pc_.NoteActivity();
}

FossilPort& AddFossilPort(Pc& pc, int com, std::unique_ptr<Line> line, const FossilConfig& config) {
    FossilBios& bios = FossilBios::Of(pc);
    FossilPort& port = pc.Own<FossilPort>(pc, std::move(line), config);
    bios.ports.at(static_cast<std::size_t>(com)) = &port;
    bios.SetHighest(config.highest);
    return port;
}

void InstallFossil(Pc& pc, const MachineConfig& settings, const ComLineMaker& make_line) {
    if (!settings.fossil) return;
    FossilBios::Of(pc);
    for (std::size_t n = 0; n < settings.com.size(); ++n) {
        if (settings.com_uart[n] != "none" || settings.com[n].empty()) continue;
        AddFossilPort(pc, static_cast<int>(n), make_line(n).line);
    }
}

}  // namespace host
