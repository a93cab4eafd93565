// StreamLine: the byte queues between a host handle and the emulated UART.
#include "platform/host/lines/stream_line.h"

#include <algorithm>

#include "platform/host/lines/idle.h"
#include "platform/host/lines/kinds.h"
#include "platform/host/os/clock.h"
#include "platform/host/os/process.h"
#include "platform/host/os/socket.h"

namespace host {

StreamLine::StreamLine(Pc& pc, os::Handle in, os::Handle out, bool connected)
    : pc_(pc), in_(in), out_(out), connected_(connected) {
    // The handles may share their open file with the program that handed the caller
    // over (a BBS's socket, its standard streams): the file status flags and the socket
    // options set here are the BBS's too, so what they were is kept and put back at every
    // end, on a fatal signal as well. Both are read before either is changed, since the
    // two may be one open file.
    saved_[0] = os::Borrow(in_);
    saved_[1] = os::Borrow(out_ != in_ ? out_ : os::kNoHandle);
    restore_id_ = os::AddRestoreStep([saved = saved_] {
        for (const os::Borrowed& b : saved) os::GiveBack(b);
    });
    UseNonBlocking();
    // Keys and screen bytes go out as the UART sends them, not gathered by Nagle.
    if (os::GathersSmallWrites(saved_[0])) os::SendAtOnce(in_);
    Watch w;
    w.handle = [this] { return ended_ ? os::kNoHandle : in_; };
    w.events = [this] {
        // The handle is read whatever the input queue holds, so the caller's end (the
        // stream's end, a reset, kPeerClosed) shows at once behind any flood; what does not
        // fit in the queue is dropped as it is read.
        os::Events e = connected_ ? os::kReadable | os::kPeerClosed : 0;
        if (out_ == in_ && tx_head_ < tx_.size()) e |= os::kWritable;
        return e;
    };
    w.ready = [this](os::Events ready) { OnReady(ready); };
    watch_id_ = AddWatch(pc_, std::move(w));
    flush_id_ = pc_.AddServiceEnd([this] {
        // (The wake's time may be ahead of a machine that is still catching up.)
        if (PendingOutput() > 0 &&
            (pc_.VirtualClock() || pc_.Now() >= std::max(tx_since_, LastWake()) + kOutputHold))
            Flush();
    });
    // What the hold kept back goes out before the host sleeps, so no byte waits a sleep.
    sleep_id_ = AddBeforeSleep(pc_, [this] {
        if (PendingOutput() > 0) Flush();
    });
    if (out_ != in_) {
        // Standard output apart from standard input: only its writing is watched.
        Watch out;
        out.handle = [this] { return tx_head_ < tx_.size() ? out_ : os::kNoHandle; };
        out.events = [] { return os::kWritable; };
        out.ready = [this](os::Events) { Flush(); };
        out_watch_id_ = AddWatch(pc_, std::move(out));
    }
}

StreamLine::~StreamLine() {
    RemoveWatch(watch_id_);
    pc_.RemoveServiceEnd(flush_id_);
    RemoveBeforeSleep(sleep_id_);
    if (out_watch_id_) RemoveWatch(out_watch_id_);
    if (out_.Valid()) {
        // What the caller has not taken yet goes out before the line closes, as a modem
        // sends what is in its buffer: as long as the caller keeps taking it, and five
        // seconds for a caller that takes nothing (a minute in all at most).
        // The restore steps may have run already (an exit() before the machine went away):
        // the writes must not block on a caller that reads nothing.
        UseNonBlocking();
        const std::uint64_t start = os::MonotonicNanos();
        std::uint64_t last_taken = start;
        while (PendingOutput() > 0) {
            const std::size_t before = PendingOutput();
            WriteQueued();
            const std::uint64_t now = os::MonotonicNanos();
            if (PendingOutput() < before) last_taken = now;
            if (PendingOutput() == 0 || now - last_taken > 5'000'000'000 ||
                now - start > 60'000'000'000)
                break;
            os::Waiting out{out_, os::kWritable};
            if (os::WaitOn(&out, 1, 10'000'000) < 0 || (out.ready & (os::kError | os::kHangUp)))
                break;
        }
    }
    for (const os::Borrowed& b : saved_) os::GiveBack(b);
    os::RemoveRestoreStep(restore_id_);
    os::Close(in_);
    if (out_ != in_) os::Close(out_);
}

void StreamLine::UseNonBlocking() {
    for (const os::Borrowed& b : saved_) os::UseNonBlocking(b);
}

void StreamLine::Transmit(std::uint8_t byte, Nanos when) {
    (void)when;
    // With the carrier down nobody listens: the bytes go nowhere, as on a dead line.
    if (!connected_ || !out_.Valid()) return;
    // No bound here: the UART sends nothing while the line holds its transmitter.
    if (PendingOutput() == 0) tx_since_ = pc_.Now();
    raw_.push_back(byte);
    HandOver();
}

void StreamLine::ToFarSide(const std::uint8_t* data, std::size_t size) { Send(data, size); }

void StreamLine::Encode() {
    if (raw_.empty() || encoding_) return;
    std::vector<std::uint8_t> raw;
    raw.swap(raw_);
    encoding_ = true;
    ToFarSide(raw.data(), raw.size());
    encoding_ = false;
    raw.clear();
    if (raw_.empty()) raw_.swap(raw);  // keeps the buffer for the next bytes
}

void StreamLine::Send(const std::uint8_t* data, std::size_t size) {
    if (!connected_ || !out_.Valid()) return;
    if (!encoding_) {
        Encode();
        // The UART's bytes were counted against the bound as they came; these are new.
        if (PendingOutput() + size > kDropAbove) return;
        if (PendingOutput() == 0) tx_since_ = pc_.Now();
    }
    tx_.insert(tx_.end(), data, data + size);
    if (!encoding_) HandOver();
}

void StreamLine::HandOver() {
    // Characters the UART finishes while the machine catches up (and replays the interrupt
    // handler after a sleep) are handed over together, at the end of the service point;
    // what the line answers while it decodes a read (telnet's replies) goes out once the
    // read is done.
    if (pc_.Inside()) {
        pc_.WantServiceEnd();
    } else if (!reading_) {
        Flush();
    }
}

void StreamLine::Flush() {
    const bool held = HoldsTransmitter();
    WriteQueued();
    if (held && !HoldsTransmitter()) pc_.NoteActivity();  // the UART's catch-up goes on
}

void StreamLine::WriteQueued() {
    Encode();
    while (tx_head_ < tx_.size() && out_.Valid()) {
        os::IoResult w = os::Write(out_, tx_.data() + tx_head_, tx_.size() - tx_head_);
        // A handle with a little room takes no large write at all (a local socket takes a
        // write whole or not): a small one goes in meanwhile.
        if (w.status == os::Io::kWouldBlock && tx_.size() - tx_head_ > kSmallWrite)
            w = os::Write(out_, tx_.data() + tx_head_, kSmallWrite);
        if (w.status == os::Io::kDone && w.count > 0) {
            CountHandedOn(w.count);
            tx_head_ += w.count;
            if (tx_head_ == tx_.size()) {
                tx_.clear();
                tx_head_ = 0;
            }
            continue;
        }
        if (w.status == os::Io::kWouldBlock) {
            // The handle is full: what it took goes from the front once it is a good
            // part of the queue, so the queue neither grows nor moves for every write.
            if (tx_head_ > 0 && tx_head_ >= tx_.size() / 2) {
                tx_.erase(tx_.begin(), tx_.begin() + static_cast<std::ptrdiff_t>(tx_head_));
                tx_head_ = 0;
            }
            return;
        }
        // A broken pipe, a reset, an I/O error: the far side is gone.
        tx_.clear();
        tx_head_ = 0;
        if (connected_) ReadEnded(w.error);
        return;
    }
}

bool StreamLine::Receive(Nanos now, std::uint8_t& byte, std::uint8_t& errors) {
    if (rx_.empty() || rx_.front().when > now) return false;
    byte = rx_.front().byte;
    errors = rx_.front().errors;
    rx_.pop_front();
    return true;
}

// A byte never enters the UART before the machine time at which the UART looks for it.
// On the real clock a host that was held up (drawing the sysop's screen, scheduled out)
// catches the machine up in one step; bytes stamped before that would all be due at once
// and enter the UART back to back within that one step, overrunning it with no service
// point for the door's interrupt handler in between, which a real PC never lacks. From
// the time the UART looks, they follow one another at the line's pace, and none is lost.
Nanos StreamLine::NextReceive() const {
    return rx_.empty() ? kNever : std::max(rx_.front().when, pc_.Now());
}

void StreamLine::SetModemControl(bool dtr, bool rts, Nanos when) {
    // A network caller has no modem to hang up: the connection ends with the program.
    (void)dtr;
    (void)rts;
    (void)when;
}

ModemInputs StreamLine::Inputs(Nanos now) {
    // The carrier stays up until the bytes the caller sent before hanging up have reached
    // the UART, as they did on a real line before the modem lost the carrier.
    // At most kCarrierAfterHangUp of them, though: a modem's carrier does not outlast the
    // call by more than a moment whatever its buffer holds.
    if (!connected_ && !rx_.empty() && now >= hung_up_at_ + kCarrierAfterHangUp) rx_.clear();
    bool up = connected_ || !rx_.empty();
    ModemInputs in;
    in.dcd = up;
    in.dsr = up;
    in.cts = up && PendingOutput() <= kCtsOffAbove;
    return in;
}

void StreamLine::Deliver(std::uint8_t byte, std::uint8_t errors) {
    if (rx_.size() >= rx_limit_) {  // past the bound: lost, as in a modem's full buffer
        ++dropped_input_;
        return;
    }
    rx_.push_back({byte, errors, ArrivalTime(pc_)});
    pc_.NoteActivity();
}

Nanos StreamLine::NextInputChange() const {
    return !connected_ && !rx_.empty() ? hung_up_at_ + kCarrierAfterHangUp : kNever;
}

void StreamLine::SetConnected(bool connected) {
    if (connected_ != connected) pc_.NoteActivity();
    if (connected_ && !connected) hung_up_at_ = ArrivalTime(pc_);
    connected_ = connected;
    if (!connected) {
        tx_.clear();
        tx_head_ = 0;
        raw_.clear();
    }
}

void StreamLine::Service() {
    if (connected_ && !ended_) ReadAvailable();
    Flush();
}

void StreamLine::OnReady(os::Events ready) {
    constexpr os::Events kGone = os::kHangUp | os::kError | os::kPeerClosed;
    if (ready & (os::kReadable | kGone)) ReadAvailable();
    if (PendingOutput() > 0) Flush();
}

void StreamLine::SetFormat(const LineFormat& format, Nanos when) {
    (void)when;
    // Ten bits a character: start, eight data bits, stop.
    rx_limit_ = format.bits_per_second
                    ? std::max(kInputLeast, std::size_t{format.bits_per_second} / 10)
                    : kInputDefault;
}

void StreamLine::ReadAvailable() {
    // A caller who sends faster than the host reads cannot keep it here: what is left
    // waits for the next look, a millisecond later.
    for (std::size_t taken = 0; taken < kReadAtMost;) {
        std::uint8_t buf[4096];
        os::IoResult n = os::Read(in_, buf, sizeof buf);
        if (n.status == os::Io::kDone) {
            taken += n.count;
            reading_ = true;
            FromFarSide(buf, n.count);
            reading_ = false;
            continue;
        }
        if (n.status == os::Io::kWouldBlock) return;
        ReadEnded(n.error);
        return;
    }
}

void StreamLine::ReadEnded(os::SystemError error) {
    (void)error;
    ended_ = true;
    SetConnected(false);
}

void StreamLine::FromFarSide(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) Deliver(data[i]);
}

}  // namespace host
