// The transmit FIFO as an interrupt-driven driver uses it: at each transmit-empty interrupt
// the handler loads as many bytes as the FIFO takes, and the model must give it the
// interrupt in time, keep THRE, TEMT and IIR as the chip does, and hold a full FIFO on a
// line that cannot take more. Also: status reads between the machine's catch-ups answer
// what a full catch-up before each access would.
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "hw_fixture.h"

namespace hwtest {
namespace {

using namespace uart;
using host::UartKind;

// A door-like transmit handler on IRQ 4: one IIR read, one LSR read, then up to a FIFO's
// worth of THR writes (one byte without the FIFO), THRE off once all is sent.
struct Feeder {
    std::string text;
    std::size_t sent = 0;
    int interrupts = 0;
    std::vector<Nanos> at;           // the machine time of each transmit-empty interrupt
    std::vector<std::uint8_t> lsrs;  // LSR as the handler found it
    std::vector<std::uint8_t> reads;

    void Install(host::Pc& pc, std::uint16_t base) {
        platform::SetVector(pic::kMasterVectorBase + 4, pc.AddHostHandler([this, &pc, base] {
            auto rd = [base](std::uint16_t r) {
                return platform::PortIn(static_cast<std::uint16_t>(base + r));
            };
            auto wr = [base](std::uint16_t r, std::uint8_t v) {
                platform::PortOut(static_cast<std::uint16_t>(base + r), v);
            };
            std::uint8_t iir = rd(kIir);
            while (!(iir & kIirNoInterrupt)) {
                if ((iir & kIirIdMask) == kIirThre) {
                    ++interrupts;
                    at.push_back(pc.Now());
                    lsrs.push_back(rd(kLsr));
                    int room = (iir & kIirFifoMask) == kIirFifo16550A ? 16 : 1;
                    if (sent == text.size()) wr(kIer, kIerRxData);
                    for (; room > 0 && sent < text.size(); --room)
                        wr(kThr, static_cast<std::uint8_t>(text[sent++]));
                } else if ((iir & kIirIdMask) == kIirModemStatus) {
                    reads.push_back(rd(kMsr));
                } else {
                    while (rd(kLsr) & kLsrDataReady) reads.push_back(rd(kRbr));
                }
                iir = rd(kIir);
            }
            platform::PortOut(pic::kMasterCommand, pic::kNonSpecificEoi);
            std::uint8_t ier = rd(kIer);
            wr(kIer, 0);
            wr(kIer, ier);
        }));
        platform::PortOut(pic::kMasterMask, 0xEF);
    }
};

std::string Text(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('A' + i % 26);
    return s;
}

struct LoadCase {
    UartKind kind;
    bool fifo;
    int per_interrupt;  // bytes the handler loads at a transmit-empty interrupt
};

class UartFifoLoad : public Machine, public ::testing::WithParamInterface<LoadCase> {};

// 100 bytes at 115200 bit/s: the interrupt comes as the FIFO's last byte enters the shift
// register, so the next load is there a whole character time before the line would idle,
// and the bytes go out back to back.
TEST_P(UartFifoLoad, EachTransmitInterruptTakesAFifosWorth) {
    const LoadCase& c = GetParam();
    host::ScriptedLine& caller = AddUart(c.kind);
    SetDivisor(1);
    if (c.fifo) Out(kFcr, kFcrEnable | kFcrClearRx | kFcrClearTx);
    Feeder feeder;
    feeder.text = Text(100);
    feeder.Install(*pc, base_);
    Out(kMcr, kMcrOut2 | kMcrDtr | kMcrRts);
    Out(kIer, kIerRxData | kIerThre);
    In(kLsr);  // a service point: the handler takes the first interrupt
    Run(Chars(110, 1));

    EXPECT_EQ(caller.Received(), feeder.text);
    const int loads = (100 + c.per_interrupt - 1) / c.per_interrupt;
    EXPECT_EQ(feeder.interrupts, loads + 1) << "and one that finds nothing left";
    const std::vector<Nanos> times = caller.ByteTimes();
    ASSERT_EQ(times.size(), 100u);
    const Nanos char_time = uart->CharTime();
    for (std::size_t i = 1; i < times.size(); ++i)
        ASSERT_EQ(times[i] - times[i - 1], char_time) << "a gap before byte " << i;
    for (std::size_t k = 1; k < feeder.at.size(); ++k) {
        // The interrupt that takes load k comes when load k-1's last byte starts.
        const std::size_t last = std::min<std::size_t>(k * c.per_interrupt, 100) - 1;
        // (The handler's first read is a service point of its own: a microsecond later.)
        EXPECT_GE(feeder.at[k], times[last] - char_time) << "interrupt " << k;
        EXPECT_LE(feeder.at[k], times[last] - char_time + 2'000) << "interrupt " << k;
        EXPECT_EQ(feeder.lsrs[k] & (kLsrThre | kLsrTemt), kLsrThre)
            << "THRE with the last byte still on the line, interrupt " << k;
    }
    EXPECT_EQ(In(kLsr) & (kLsrThre | kLsrTemt), kLsrThre | kLsrTemt);
    EXPECT_EQ(In(kIir), c.fifo ? 0xC1 : 0x01);
}

INSTANTIATE_TEST_SUITE_P(Kinds, UartFifoLoad,
                         ::testing::Values(LoadCase{UartKind::k16450, false, 1},
                                           LoadCase{UartKind::k16550A, false, 1},
                                           LoadCase{UartKind::k16550A, true, 16}),
                         [](const auto& info) {
                             return std::string(host::KindInfo(info.param.kind).setting) +
                                    (info.param.fifo ? "_fifo" : "");
                         });

// A line that cannot take more holds the transmitter with a full FIFO behind it: THRE and
// TEMT stay off, no byte is lost or sent twice, and the rest goes once the line has room.
class HoldingLine : public host::ScriptedLine {
public:
    bool HoldsTransmitter() const override { return Received().size() >= hold_at; }
    std::size_t hold_at = 1000;
};

TEST_F(Machine, AHeldLineKeepsAFullFifoUntilItHasRoom) {
    auto line = std::make_unique<HoldingLine>();
    HoldingLine& caller = *line;
    uart = &pc->Own<host::Uart>(*pc, host::UartConfig{UartKind::k16550A}, std::move(line));
    SetDivisor(1);
    Out(kFcr, kFcrEnable);
    caller.hold_at = 5;
    Feeder feeder;
    feeder.text = Text(40);
    feeder.Install(*pc, base_);
    Out(kMcr, kMcrOut2);
    Out(kIer, kIerThre);
    In(kLsr);
    Run(Chars(40, 1));
    EXPECT_EQ(caller.Received(), feeder.text.substr(0, 5));
    EXPECT_EQ(feeder.interrupts, 1) << "the first load waits in the FIFO";
    EXPECT_EQ(In(kLsr) & (kLsrThre | kLsrTemt), 0);
    EXPECT_EQ(In(kIir), 0xC1);
    caller.hold_at = 1000;
    pc->NoteActivity();  // as a live line says it has room again
    In(kLsr);            // the next service point catches the UART up: it goes on
    Run(Chars(50, 1));
    EXPECT_EQ(caller.Received(), feeder.text);
    EXPECT_EQ(In(kLsr) & (kLsrThre | kLsrTemt), kLsrThre | kLsrTemt);
}

// A driver that starts a drain says how much it still holds: a host sleeping while the
// handler sends it wakes as the last of it leaves the UART, not at its next quiet wake.
TEST_F(Machine, ADrainWakesTheHostAsTheDriversLastByteGoes) {
    host::ScriptedLine& caller = AddUart(UartKind::k16550A);
    SetDivisor(1);
    Out(kFcr, kFcrEnable);
    Feeder feeder;
    feeder.text = Text(200);
    feeder.Install(*pc, base_);
    Out(kMcr, kMcrOut2);
    Out(kIer, kIerThre);
    In(kLsr);
    Run(Chars(100, 1));  // about half sent, the rest in the handler's "ring"
    ASSERT_LT(feeder.sent, feeder.text.size());
    const Nanos quiet = uart->NextWake();
    uart->ExpectSend(static_cast<std::uint16_t>(feeder.text.size() - feeder.sent));
    const Nanos wake = uart->NextWake();
    Run(Chars(120, 1));
    ASSERT_EQ(caller.Received(), feeder.text);
    EXPECT_EQ(wake, caller.ByteTimes().back()) << "the wake is the last byte's end";
    EXPECT_LT(wake, quiet) << "sooner than the host would wake without the hint";
}

// The machine time of the timer's first tick after `t` (18.2065 ticks a second).
Nanos TickAfter(Nanos t) {
    const double period = 65536e9 / 1193182.0;
    return static_cast<Nanos>(
        std::ceil((std::floor(static_cast<double>(t) / period) + 1) * period));
}

// A drain longer than the quiet period, the driver telling the rest at each pass of its
// wait: the host's wakes are spread evenly over it, as few as keep them at most the quiet
// period apart (none just before its end, which is the last), and the timer's ticks in
// between wake nobody, as the next wake comes before the following tick. A host that
// waits for no drain still wakes at the tick.
TEST_F(Machine, ADrainSpreadsTheHostsWakesOverItAndPassesTheTicks) {
    host::ScriptedLine& caller = AddUart(UartKind::k16550A);
    SetDivisor(1);
    Out(kFcr, kFcrEnable);
    Feeder feeder;
    feeder.text = Text(1200);  // 104 ms at 115200 bit/s
    feeder.Install(*pc, base_);
    Out(kMcr, kMcrOut2);
    Out(kIer, kIerThre);
    In(kLsr);
    Run(host::Device::kFedWakeTyping + Chars(1, 1));  // past the burst's first, early wakes
    EXPECT_LE(pc->NextWake(), TickAfter(pc->Now())) << "no drain announced: the tick wakes";
    const Nanos start = pc->Now();
    std::vector<Nanos> wakes;
    do {
        uart->ExpectSend(static_cast<std::uint16_t>(feeder.text.size() - feeder.sent));
        wakes.push_back(pc->NextWake());
        ASSERT_GT(wakes.back(), pc->Now());
        Run(wakes.back() - pc->Now());
    } while (feeder.sent < feeder.text.size() && wakes.size() < 10);
    ASSERT_EQ(caller.Received(), feeder.text);
    EXPECT_EQ(wakes.back(), caller.ByteTimes().back()) << "the last wake is the drain's end";
    const Nanos span = wakes.back() - start;
    const Nanos quiet = host::Device::kFedWakeQuiet;
    EXPECT_EQ(wakes.size(), (span + quiet - 1) / quiet) << "as few wakes as the period allows";
    ASSERT_GT(span, 60'000'000u) << "a tick falls within the drain";
    for (std::size_t i = 0; i < wakes.size(); ++i) {
        const Nanos gap = wakes[i] - (i ? wakes[i - 1] : start);
        EXPECT_LE(gap, quiet) << "wake " << i;
        EXPECT_NEAR(static_cast<double>(gap), static_cast<double>(span) / wakes.size(),
                    static_cast<double>(Chars(2, 1)))
            << "evenly spread, wake " << i;
    }
}

// A driver that refills its buffer as soon as a drain has emptied it starts no new burst:
// the host keeps its quiet wakes. After the line was idle a while, the first bytes go out
// soon (an echo, the next screen).
TEST_F(Machine, ARefillAtTheDrainsEndIsNoNewBurst) {
    AddUart(UartKind::k16550A);
    SetDivisor(1);
    Out(kFcr, kFcrEnable);
    Feeder feeder;
    feeder.Install(*pc, base_);
    Out(kMcr, kMcrOut2);
    const auto send = [&] {
        feeder.text += Text(400);
        Out(kIer, kIerThre);
        In(kLsr);
        Run(Chars(20, 1));
        const Nanos wake = uart->NextWake() - pc->Now();
        Run(Chars(370, 1));
        // Until the last byte is out, a microsecond a step (writes: the machine does not
        // take the program for one that waits and jump).
        while (!(In(kLsr) & kLsrTemt)) Out(kScr, 0);
        return wake;
    };
    send();  // the first burst
    EXPECT_GE(send(), host::Device::kFedWakeQuiet) << "refilled at once";
    Run(3'000'000);
    EXPECT_LT(send(), host::Device::kFedWakeTyping) << "after 3 ms idle";
}

// The same program twice: as it runs, and with the machine made to catch every device up
// before each access (as it did before status reads between events were answered from the
// state at hand). Every value read, the time of each read and of each byte on the line must
// be the same: a table of reads with and without events due.
struct Read {
    Nanos when;
    std::uint16_t reg;
    std::uint8_t value;
    bool operator==(const Read&) const = default;
};

struct Outcome {
    std::vector<Read> reads;
    std::vector<std::uint8_t> handler_reads;
    std::vector<Nanos> sent_at;
    std::string sent;
};

Outcome RunProgram(UartKind kind, bool fifo, bool full_catch_up) {
    host::ResetPc();
    host::Pc& pc = host::ThePc();
    pc.SetVirtualClock(true);
    host::InstallPics(pc);
    auto owned = std::make_unique<host::ScriptedLine>();
    host::ScriptedLine& caller = *owned;
    pc.Own<host::Uart>(pc, host::UartConfig{kind}, std::move(owned));
    constexpr std::uint16_t kBase = 0x3F8;
    Outcome out;
    auto rd = [&](std::uint16_t reg) {
        if (full_catch_up) pc.Reschedule();
        std::uint8_t v = platform::PortIn(static_cast<std::uint16_t>(kBase + reg));
        out.reads.push_back({pc.Now(), reg, v});
        return v;
    };
    auto wr = [&](std::uint16_t reg, std::uint8_t v) {
        if (full_catch_up) pc.Reschedule();
        platform::PortOut(static_cast<std::uint16_t>(kBase + reg), v);
    };
    wr(kLcr, kLcrDlab);
    wr(kDll, 1);
    wr(kDlm, 0);
    wr(kLcr, 0x03);
    if (fifo) wr(kFcr, kFcrEnable | kFcrTrigger4);
    // The caller types, with a parity error and a modem change, while the door sends.
    caller.Wait(host::Nanos{300'000}).Send("ab").SendByte('c', kLsrParity).Send("defgh");
    caller.Cts(false).Wait(host::Nanos{200'000}).Cts(true).Send("ij");
    Feeder feeder;
    feeder.text = Text(120);
    feeder.Install(pc, kBase);
    wr(kMcr, kMcrOut2 | kMcrDtr | kMcrRts);
    wr(kIer, kIerRxData | kIerLineStatus | kIerModemStatus | kIerThre);
    // The foreground polls the status registers, as a wait for room or a drain does.
    for (int i = 0; i < 4000; ++i) {
        rd(i % 3 == 0 ? kLsr : i % 3 == 1 ? kIir : kMsr);
        if (i % 500 == 499) pc.Advance(host::Nanos{37'000});
    }
    // Then by polling alone, the FIFO filled whenever THRE shows.
    wr(kIer, 0);
    for (int i = 0; i < 3000; ++i) {
        std::uint8_t lsr = rd(kLsr);
        if (lsr & kLsrDataReady) rd(kRbr);
        if (lsr & kLsrThre)
            for (int k = 0; k < (fifo ? 16 : 1); ++k) wr(kThr, static_cast<std::uint8_t>('0' + k));
    }
    // Then a full FIFO topped up by a byte about every character time: each write must
    // find the room the characters sent since the last catch-up left.
    while (!(rd(kLsr) & kLsrTemt)) {
    }
    for (int k = 0; k < 17; ++k) wr(kThr, static_cast<std::uint8_t>('a' + k));
    for (int i = 0; i < 40; ++i) {
        // (Writes, so that the machine does not take the foreground for one that waits.)
        for (int k = 0; k < 90; ++k) wr(kScr, static_cast<std::uint8_t>(k));
        rd(kLsr);
        wr(kThr, static_cast<std::uint8_t>('A' + i % 26));
    }
    while (!(rd(kLsr) & kLsrTemt)) {
    }
    out.handler_reads = feeder.reads;
    out.sent_at = caller.ByteTimes();
    out.sent = caller.Received();
    host::ResetPc();
    return out;
}

TEST(UartStatusReads, AnswerAsAFullCatchUpWould) {
    for (auto [kind, fifo] :
         {std::tuple{UartKind::k16450, false}, std::tuple{UartKind::k16550A, false},
          std::tuple{UartKind::k16550A, true}}) {
        SCOPED_TRACE(std::string(host::KindInfo(kind).setting) + (fifo ? " FIFO" : ""));
        const Outcome fast = RunProgram(kind, fifo, false);
        const Outcome full = RunProgram(kind, fifo, true);
        ASSERT_EQ(fast.reads.size(), full.reads.size());
        for (std::size_t i = 0; i < fast.reads.size(); ++i)
            ASSERT_EQ(fast.reads[i], full.reads[i])
                << "read " << i << " of register " << full.reads[i].reg;
        EXPECT_EQ(fast.handler_reads, full.handler_reads);
        EXPECT_EQ(fast.sent, full.sent);
        EXPECT_EQ(fast.sent_at, full.sent_at);
        EXPECT_GT(fast.sent.size(), 100u) << fast.sent;
    }
}

}  // namespace
}  // namespace hwtest
