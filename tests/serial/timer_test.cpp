// The tick timer on the BIOS count, across midnight, and the drain wait.
#include "serial_fixture.h"

namespace serialtest {
namespace {

class Timer : public SerialMachine {
protected:
    // Machine time 0 is now; the tick count starts at `ticks`.
    void StartAt(std::uint32_t ticks) {
        host::ResetPc();
        pc = &host::ThePc();
        pc->SetVirtualClock(true);
        host::InstallPics(*pc);
        pc->SetStartTicks(ticks);
    }
    // Advances to the moment the tick count has moved on by n (the count is read at the
    // middle of a tick, so rounding never matters).
    void AtTick(std::uint32_t start, std::int64_t n) {
        pc->AdvanceTo(
            static_cast<Nanos>((static_cast<double>(n) + 0.5) * 1e9 / host::kTicksPerSecond));
        (void)start;
    }
};

TEST_F(Timer, ExpiresAfterItsIntervalAlsoAcrossMidnight) {
    struct Case {
        std::uint32_t start;  // tick count when started
        std::int32_t interval;
        std::int64_t not_yet;  // ticks later: still running (-1: expired at once)
        std::int64_t expired;  // ticks later: expired (-1: never within a day)
    };
    const std::uint32_t day = platform::kTicksPerDay;
    const Case cases[] = {
        {1000, 0, 0, 1},    // running until the count next changes
        {1000, -5, -1, 0},  // negative: expired at once
        {1000, 100, 100, 101},
        {day - 40, 100, 100, 101},  // Expire = day + 60; runs over midnight
        {day - 1, 1, 1, 2},
        {day - 40, 20, 20, 21},                                // ends before midnight
        {5, 3 * static_cast<std::int32_t>(day), day - 6, -1},  // cut to a day: never expires
    };
    for (const Case& c : cases) {
        StartAt(c.start);
        serial::TickTimer t;
        AtTick(c.start, 0);
        serial::StartTimer(t, c.interval);
        EXPECT_EQ(t.Start, static_cast<std::int32_t>(c.start));
        if (c.interval > static_cast<std::int32_t>(day)) {
            EXPECT_EQ(t.Expire - t.Start, static_cast<std::int32_t>(day));
        }
        if (c.not_yet >= 0) {
            AtTick(c.start, c.not_yet);
            EXPECT_FALSE(serial::TimerExpired(t))
                << c.start << "+" << c.interval << " at " << c.not_yet;
        } else {
            EXPECT_TRUE(serial::TimerExpired(t)) << c.start << "+" << c.interval;
        }
        if (c.expired >= 0) {
            AtTick(c.start, c.expired);
            EXPECT_TRUE(serial::TimerExpired(t))
                << c.start << "+" << c.interval << " at " << c.expired;
        }
    }
}

bool g_abort = false;
bool AbortWhenAsked() { return g_abort; }

TEST_F(Timer, DrainOutputOnEmptyBufferReturnsAtOnce) {
    AddUart();
    PortRec* port = Open();
    int calls = 0;
    static int* counter = nullptr;
    counter = &calls;
    port->AbortCheck = [] {
        ++*counter;
        return false;
    };
    Nanos before = pc->Now();
    serial::DrainOutput(port, 100);
    EXPECT_EQ(serial::PortStatus, 0);
    EXPECT_EQ(calls, 0);  // WaitOver was never asked
    EXPECT_LT(pc->Now() - before, kTickNanos);
}

TEST_F(Timer, DrainOutputTimesOutOrAbortsWithTheDataStillQueued) {
    host::ScriptedLine& line = AddUart();
    PortRec* port = Open();
    serial::SetLine(port, 9600, 0, 8, 1);
    serial::SetHardwareFlow(port, true, 500, 100, 0x08);  // transmit only while CTS is up
    line.Cts(false);
    RunTicks(1);
    for (char c : std::string("held back")) serial::PutChar(port, static_cast<std::uint8_t>(c));
    std::int32_t start = serial::TickCount();
    serial::DrainOutput(port, 100);
    std::int32_t waited = serial::TickCount() - start;
    EXPECT_EQ(serial::PortStatus, 12923);
    EXPECT_GE(waited, 100);
    EXPECT_LE(waited, 102);
    EXPECT_EQ(port->TxCount, 9);

    g_abort = true;
    port->AbortCheck = AbortWhenAsked;
    port->PlainCodes = true;
    serial::DrainOutput(port, 100);
    EXPECT_EQ(serial::PortStatus, 2926);
    EXPECT_EQ(port->TxCount, 9);
    g_abort = false;

    line.Cts(true);
    serial::DrainOutput(port, 100);
    EXPECT_EQ(serial::PortStatus, 0);
    EXPECT_EQ(port->TxCount, 0);
    RunUntil([&] { return line.Received().size() == 9; });
    EXPECT_EQ(line.Received(), std::string("held back", 9));
    serial::ClosePort(port);
}

}  // namespace
}  // namespace serialtest
