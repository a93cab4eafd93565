// The idle wait: the host sleeps on the lines' handles while the door only polls, and
// wakes for the caller's byte.
#include "platform/host/lines/idle.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/lines/scripted.h"
#include "platform/host/lines/stream_line.h"
#include "platform/host/pc/install.h"
#include "platform/host/pc/uart.h"
#include "platform/machine.h"
#include "platform/uart_regs.h"

namespace {

using namespace std::chrono_literals;

TEST(IdleWait, CallersByteEndsTheSleepBeforeTheNextEvent) {
    host::ResetPc();
    host::Pc& pc = host::ThePc();
    pc.SetVirtualClock(false);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    auto line = host::MakeSocketLine(pc, os::Handle(sv[0]));
    ASSERT_TRUE(pc.idle_wait) << "a live line installs the idle wait";
    std::thread caller([fd = sv[1]] {
        std::this_thread::sleep_for(100ms);
        (void)!write(fd, "k", 1);
    });
    auto start = std::chrono::steady_clock::now();
    pc.idle_wait(pc.Now() + 30 * host::kNanosPerSecond);  // the machine's next event, far off
    auto slept = std::chrono::steady_clock::now() - start;
    caller.join();
    EXPECT_LT(slept, 10s);  // woken by the byte, not by the deadline
    std::uint8_t b = 0, e = 0;
    EXPECT_TRUE(line->Receive(pc.Now(), b, e));
    EXPECT_EQ(b, 'k');
    line.reset();
    close(sv[1]);
    host::ResetPc();
}

TEST(IdleWait, BusyMachineStillCollectsBytesAtItsServicePoints) {
    host::ResetPc();
    host::Pc& pc = host::ThePc();
    pc.SetVirtualClock(true);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    auto line = host::MakeSocketLine(pc, os::Handle(sv[0]));
    ASSERT_EQ(write(sv[1], "xy", 2), 2);
    // A door that keeps the machine busy: service points with activity, never idle.
    std::string got;
    for (int i = 0; i < 5000 && got.size() < 2; ++i) {
        pc.ServicePoint(true);
        std::uint8_t b = 0, e = 0;
        while (line->Receive(pc.Now(), b, e)) got += static_cast<char>(b);
    }
    EXPECT_EQ(got, "xy");
    line.reset();
    close(sv[1]);
    host::ResetPc();
}

TEST(IdleWait, HostHeldUpDoesNotOverrunTheUart) {
    // A UART without FIFO at 38400 bit/s on the real clock, read by polling as a door's
    // handler would. The caller's burst is read from the socket, then the host is held up
    // (as when it draws the sysop's screen) for the time of many characters.
    host::ResetPc();
    host::Pc& pc = host::ThePc();
    pc.SetVirtualClock(false);
    host::InstallPics(pc);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    pc.Own<host::Uart>(pc, host::UartConfig{host::UartKind::k16450, 0x3F8, 4, false},
                       host::MakeSocketLine(pc, os::Handle(sv[0])));
    platform::PortOut(0x3FB, 0x83);
    platform::PortOut(0x3F8, 3);
    platform::PortOut(0x3F9, 0);
    platform::PortOut(0x3FB, 0x03);
    const std::string burst = "abcdefghijklmnop";
    ASSERT_EQ(write(sv[1], burst.data(), burst.size()), static_cast<ssize_t>(burst.size()));
    std::string got;
    int overruns = 0;
    auto poll_for = [&](std::chrono::milliseconds how_long) {
        auto end = std::chrono::steady_clock::now() + how_long;
        while (std::chrono::steady_clock::now() < end && got.size() < burst.size()) {
            std::uint8_t lsr = platform::PortIn(0x3FD);
            if (lsr & 0x02) ++overruns;
            if (lsr & 0x01) got += static_cast<char>(platform::PortIn(0x3F8));
        }
    };
    poll_for(2ms);                      // the burst is read and the first bytes taken
    std::this_thread::sleep_for(20ms);  // about 75 character times without a service point
    poll_for(2s);
    EXPECT_EQ(got, burst);
    EXPECT_EQ(overruns, 0);
    close(sv[1]);
    host::ResetPc();
}

// The machine (just reset) on the real clock with a 16450 at 3F8h, IRQ 4, behind `line`,
// at 115200 bit/s.
void RealClockUartAt115200(std::unique_ptr<host::Line> line) {
    host::Pc& pc = host::ThePc();
    pc.SetVirtualClock(false);
    host::InstallPics(pc);
    pc.Own<host::Uart>(pc, host::UartConfig{host::UartKind::k16450, 0x3F8, 4, false},
                       std::move(line));
    platform::PortOut(0x3FB, 0x83);
    platform::PortOut(0x3F8, 1);
    platform::PortOut(0x3F9, 0);
    platform::PortOut(0x3FB, 0x03);
}

// The host is held up between a polled UART's status read and its data read, each time a
// byte is there. A PC's program would read the byte well within a character time; the
// machine behind real time therefore moves on a step a service point, and the next byte
// cannot land on the unread one.
TEST(IdleWait, HostHeldUpBetweenStatusAndDataReadLosesNothing) {
    host::ResetPc();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    RealClockUartAt115200(
        host::MakeSocketLine(host::ThePc(), os::Handle(sv[0])));  // 87 us a character
    const std::string burst = "abcdefghijklmnop";
    ASSERT_EQ(write(sv[1], burst.data(), burst.size()), static_cast<ssize_t>(burst.size()));
    std::string got;
    int overruns = 0;
    auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end && got.size() < burst.size()) {
        std::uint8_t lsr = platform::PortIn(0x3FD);
        if (lsr & 0x02) ++overruns;
        if (!(lsr & 0x01)) continue;
        std::this_thread::sleep_for(1ms);  // more than ten character times
        got += static_cast<char>(platform::PortIn(0x3F8));
    }
    EXPECT_EQ(got, burst);
    EXPECT_EQ(overruns, 0);
    close(sv[1]);
    host::ResetPc();
}

// A door's interrupt handler on the UART of RealClockUartAt115200 sends `text`, a
// character at each THRE interrupt (`next` counts them), and then turns THRE off; it
// starts at once.
void SendByHandler(const std::string& text, std::size_t& next) {
    platform::FarPtr entry = host::ThePc().AddHostHandler([&text, &next] {
        while (!(platform::PortIn(0x3FA) & 0x01)) {  // the causes, until none is left
            if (next < text.size()) {
                platform::PortOut(0x3F8, static_cast<std::uint8_t>(text[next++]));
            } else {
                platform::PortOut(0x3F9, 0);  // nothing more: THRE interrupts off
            }
        }
        platform::PortOut(0x20, 0x20);
    });
    platform::SetVector(0x0C, entry);
    platform::PortOut(0x21, static_cast<std::uint8_t>(platform::PortIn(0x21) & ~0x10));
    platform::PortOut(0x3FC, 0x08);  // OUT2: the interrupt reaches the bus
    platform::PortOut(0x3F9, 0x02);  // THRE interrupt on: the handler starts sending
}

// While the door's handler sends, the foreground is busy (drawing its screen): the
// characters the UART finishes meanwhile reach the caller in a few writes, not one each,
// and none is left behind when the host then sleeps. Each write is one packet on the
// other side.
TEST(IdleWait, BusyDoorsOutputGoesOutInFewWritesAndNothingWaitsThroughASleep) {
    host::ResetPc();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
    RealClockUartAt115200(
        host::MakeSocketLine(host::ThePc(), os::Handle(sv[0])));  // 87 us a character
    std::string text;
    for (int i = 0; i < 200; ++i) text += static_cast<char>('a' + i % 26);
    std::size_t next = 0;
    SendByHandler(text, next);
    host::Pc& pc = host::ThePc();
    auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end &&
           (next < text.size() || !(platform::PortIn(0x3FD) & uart::kLsrTemt)))
        platform::PokeByte(0xB800, 0, 'x');  // busy: a service point with activity
    pc.AdvanceTo(pc.Now() + 2'000'000);      // the host sleeps
    std::string got;
    int writes = 0;
    char buf[4096];
    for (ssize_t n; (n = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT)) > 0; ++writes)
        got.append(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(got, text);
    EXPECT_LE(writes, 40) << "about one write a character";
    close(sv[1]);
    host::ResetPc();
}

// A screen streaming to a quiet caller while the door only waits: the host wakes seldom
// and writes once a wake, so 52 ms of line time reach the caller in a few writes, not one
// a character (600), and nothing is lost. The bound leaves room for a loaded machine's late
// wakes; how often the host wakes is bench/realclock.py's to measure. The door
// waits either by halting, or by polling with interrupts held off for a moment in each
// pass, as a driver reading its counts does.
TEST(IdleWait, QuietCallersScreenGoesOutInFewWakesAndWrites) {
    const std::pair<const char*, void (*)()> waits[] = {
        {"halting", [] { host::ThePc().WaitForEvent(); }},
        {"polling",
         [] {
             {
                 platform::InterruptsOff off;
                 (void)platform::PortIn(0x3FD);
                 (void)platform::PortIn(0x3FD);
             }
             (void)platform::PeekByte(0x40, 0x6C);
         }},
    };
    for (auto [name, wait] : waits) {
        host::ResetPc();
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
        RealClockUartAt115200(host::MakeSocketLine(host::ThePc(), os::Handle(sv[0])));
        std::string text;
        for (int i = 0; i < 600; ++i) text += static_cast<char>('a' + i % 26);
        std::size_t next = 0;
        SendByHandler(text, next);
        host::Pc& pc = host::ThePc();
        auto end = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < end &&
               (next < text.size() || !(platform::PortIn(0x3FD) & uart::kLsrTemt)))
            wait();
        pc.AdvanceTo(pc.Now() + 2'000'000);
        std::string got;
        int writes = 0;
        char buf[4096];
        for (ssize_t n; (n = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT)) > 0; ++writes)
            got.append(buf, static_cast<std::size_t>(n));
        EXPECT_EQ(got, text) << name;
        EXPECT_LE(writes, 40) << name;
        close(sv[1]);
    }
    host::ResetPc();
}

// A door's handler feeds the transmitter a character at each THRE interrupt while the host
// is held up: the machine takes the interrupts at their own times when it catches up, so
// the line carries the characters back to back with no gap for the stall.
TEST(IdleWait, HostHeldUpStillFeedsTheTransmitterAtEachCharactersEnd) {
    host::ResetPc();
    auto owned = std::make_unique<host::ScriptedLine>();
    host::ScriptedLine* line = owned.get();
    RealClockUartAt115200(std::move(owned));
    const std::string text = "the quick brown fox jumps over the lazy dog";
    std::size_t next = 0;
    SendByHandler(text, next);
    std::this_thread::sleep_for(2ms);  // the host is held up for about 23 character times
    auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end && line->Received().size() < text.size())
        (void)platform::PeekByte(0x40, 0x6C);
    ASSERT_EQ(line->Received(), text);
    std::vector<host::Nanos> times = line->ByteTimes();
    host::Nanos char_time = 10 * host::kNanosPerSecond / 115200 + 1;
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_LE(times[i] - times[i - 1], char_time) << "gap before character " << i;
    host::ResetPc();
}

}  // namespace
