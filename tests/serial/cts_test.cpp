// The transmitter and the modem's CTS: held while CTS is low on a line whose CTS was up at
// the opening (or since), free on a line that never raised it, and never waiting a whole
// wait per byte on a CTS that stays low.
#include <deque>

#include "serial_fixture.h"

namespace serialtest {
namespace {

// A modem whose port speed is locked above its connection's: it takes the UART's bytes
// into a buffer of `size` bytes, sends them on at `connect_bps`, and drops CTS while the
// buffer is full (`headroom` bytes short of it: one, as an emulator's modem does, or
// room for what a UART's FIFO still holds, as modems for FIFO UARTs do); CTS rises again
// once half of it has gone out. A byte that finds the buffer full is lost.
class LockedModem : public host::Line {
public:
    LockedModem(std::size_t size, std::uint32_t connect_bps, std::size_t headroom = 1)
        : size_(size),
          headroom_(headroom),
          char_time_(static_cast<Nanos>(10.0 * 1e9 / connect_bps)) {}

    void Transmit(std::uint8_t byte, Nanos when) override {
        SendOn(when);
        if (queue_.size() >= size_) {
            ++lost;
            return;
        }
        if (queue_.empty()) next_out_ = when + char_time_;
        queue_.push_back(byte);
        if (queue_.size() + headroom_ >= size_) cts_ = false;
    }
    bool Receive(Nanos, std::uint8_t&, std::uint8_t&) override { return false; }
    void SetModemControl(bool, bool, Nanos) override {}
    host::ModemInputs Inputs(Nanos now) override {
        SendOn(now);
        return {true, cts_, true, false};
    }
    Nanos NextInputChange() const override {
        if (cts_) return host::kNever;
        return next_out_ + static_cast<Nanos>(queue_.size() - size_ / 2 - 1) * char_time_;
    }

    std::string sent_on;  // what reached the far end of the connection
    int lost = 0;
    bool cts_dropped = false;  // CTS went low at least once

private:
    void SendOn(Nanos now) {
        while (!queue_.empty() && next_out_ <= now) {
            sent_on += static_cast<char>(queue_.front());
            queue_.pop_front();
            next_out_ += char_time_;
        }
        if (!cts_) cts_dropped = true;
        if (!cts_ && queue_.size() <= size_ / 2) cts_ = true;
    }

    std::size_t size_;
    std::size_t headroom_;
    Nanos char_time_;
    std::deque<std::uint8_t> queue_;
    Nanos next_out_ = 0;
    bool cts_ = true;
};

class Cts : public SerialMachine {
protected:
    PortRec* OpenAt115200() {
        PortRec* port = Open(0, 1000, 4096);
        serial::SetLine(port, 115200, 0, 8, 1);
        return port;
    }
    // Queues bytes as the door does: room asked before each one.
    void Send(PortRec* port, const std::string& bytes) {
        for (char c : bytes) {
            if (serial::OutputFree(port) == 0) serial::DrainOutput(port, 100);
            serial::PutChar(port, static_cast<std::uint8_t>(c));
        }
    }
};

// Without a FIFO CTS is read before each byte, so a modem that drops it one byte short of
// full loses nothing; with the 16550A's FIFO on it is read before each load of up to 16
// bytes, so the modem needs room for the FIFO's worth (and the shift register's byte) that
// may still come after its CTS drop.
TEST_F(Cts, AScreenLargerThanALockedModemsBufferReachesTheFarEndWhole) {
    struct Case {
        host::UartKind kind;
        std::size_t headroom;
    };
    const Case cases[] = {{host::UartKind::k16450, 1}, {host::UartKind::k16550A, 1 + 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(host::KindInfo(c.kind).name);
        TearDown();
        SetUp();
        auto modem = std::make_unique<LockedModem>(256, 9600, c.headroom);
        LockedModem& far = *modem;
        pc->Own<host::Uart>(*pc, host::UartConfig{c.kind, 0x3F8, 4, false}, std::move(modem));
        PortRec* port = OpenAt115200();
        std::string screen;
        for (int i = 0; i < 6000; ++i) screen += static_cast<char>(i * 31 + i / 256);
        Send(port, screen);
        serial::DrainOutput(port, 1000);
        EXPECT_EQ(serial::PortStatus, 0);
        ASSERT_TRUE(RunUntil([&] { return far.sent_on.size() >= screen.size(); },
                             10 * host::kNanosPerSecond));
        EXPECT_TRUE(far.cts_dropped);
        EXPECT_EQ(far.lost, 0);
        EXPECT_EQ(far.sent_on, screen);
        serial::ClosePort(port);
    }
}

TEST_F(Cts, OutputWaitsForCtsOnlyWhereTheLineHasRaisedIt) {
    struct Case {
        const char* what;
        bool cts_at_open;
        bool cts_up_later;  // CTS rises after the opening, before it drops
        bool flow_off;      // the client switches hardware flow control off first
        bool held;          // while CTS is low, nothing goes out
    };
    const Case cases[] = {
        {"CTS up at the opening", true, false, false, true},
        {"CTS never up: a cable without it", false, false, false, false},
        {"CTS up first after the opening", false, true, false, true},
        {"the client switched hardware flow off", true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        auto owned = std::make_unique<host::ScriptedLine>(
            host::ModemInputs{true, c.cts_at_open, true, false}, pc->Now());
        host::ScriptedLine& line = *owned;
        pc->Own<host::Uart>(*pc, host::UartConfig{host::UartKind::k16550A, 0x3F8, 4, false},
                            std::move(owned));
        PortRec* port = OpenAt115200();
        if (c.cts_up_later) {
            line.Cts(true);
            RunTicks(1);
        }
        if (c.flow_off) serial::SetHardwareFlow(port, false, 0, 0, 0);
        line.Cts(false);
        RunTicks(1);
        Send(port, "while low");
        RunTicks(5);
        EXPECT_EQ(line.Received(), c.held ? "" : "while low");
        if (c.held) {
            EXPECT_EQ(port->TxHold, serial::TxHoldModem);
            EXPECT_EQ(serial::HardwareFlowState(port), serial::FlowOff) << "no flow control set";
        }
        line.Cts(true);
        Send(port, ", then up");
        serial::DrainOutput(port, 100);
        EXPECT_EQ(serial::PortStatus, 0);
        EXPECT_TRUE(RunUntil([&] { return line.Received().size() == 18; }));
        EXPECT_EQ(line.Received(), "while low, then up");
        serial::ClosePort(port);
    }
}

TEST_F(Cts, ACtsThatStaysLowCostsOneWaitNotOnePerByte) {
    host::ScriptedLine& line = AddUart();
    PortRec* port = Open(0, 100, 100);
    serial::SetLine(port, 115200, 0, 8, 1);
    line.Cts(false);
    RunTicks(1);
    std::string queued(100, 'q');
    Send(port, queued);
    std::int32_t start = serial::TickCount();
    serial::DrainOutput(port, 100);
    EXPECT_EQ(serial::PortStatus, 12923);
    EXPECT_GE(serial::TickCount() - start, 100);
    // The door goes on: each further byte finds no room, and no wait for it.
    start = serial::TickCount();
    for (int i = 0; i < 50; ++i) {
        serial::DrainOutput(port, 100);
        EXPECT_EQ(serial::PortStatus, 12923);
        serial::PutChar(port, 'x');
        EXPECT_EQ(serial::PortStatus, 12921);
    }
    EXPECT_LT(serial::TickCount() - start, 100) << "less than one wait for all of them";
    // CTS back: what was queued goes, and waits wait again.
    line.Cts(true);
    serial::DrainOutput(port, 100);
    EXPECT_EQ(serial::PortStatus, 0);
    EXPECT_TRUE(RunUntil([&] { return line.Received().size() == queued.size(); }));
    EXPECT_EQ(line.Received(), queued);
    line.Cts(false);
    RunTicks(1);
    Send(port, "again");
    start = serial::TickCount();
    serial::DrainOutput(port, 20);
    EXPECT_EQ(serial::PortStatus, 12923);
    EXPECT_GE(serial::TickCount() - start, 20);
    serial::ClosePort(port);
}

}  // namespace
}  // namespace serialtest
