// The UART model against the 8250/16450/16550/16550A data sheets: each behaviour is a
// table of register accesses and the values the chip answers.
#include <ostream>
#include <string>
#include <vector>

#include "hw_fixture.h"

namespace hwtest {
namespace {

using namespace uart;
using host::UartKind;

constexpr unsigned kDivisor = 12;  // 9600 bit/s: one 8N1 character takes 1.0417 ms

// One access of a behaviour's table: write, read-and-compare, or let time pass.
struct Access {
    enum Op : std::uint8_t { W, R, Chars } op;
    std::uint16_t reg;
    std::uint8_t value;  // written, expected, or tenths of character times to pass
    std::uint8_t mask = 0xFF;
    const char* why = "";
};
constexpr Access W(std::uint16_t reg, std::uint8_t v) { return {Access::W, reg, v}; }
constexpr Access R(std::uint16_t reg, std::uint8_t v, const char* why = "",
                   std::uint8_t mask = 0xFF) {
    return {Access::R, reg, v, mask, why};
}
constexpr Access Wait(std::uint8_t tenths) { return {Access::Chars, 0, tenths}; }

struct Behaviour {
    const char* name;
    UartKind kind;
    std::string caller;  // what the scripted caller sends from time 0
    std::vector<Access> accesses;
    friend void PrintTo(const Behaviour& b, std::ostream* os) { *os << b.name; }
};

class UartBehaviour : public Machine, public ::testing::WithParamInterface<Behaviour> {};

TEST_P(UartBehaviour, FollowsTheDataSheet) {
    const Behaviour& b = GetParam();
    host::ScriptedLine& caller = AddUart(b.kind);
    SetDivisor(kDivisor);
    if (!b.caller.empty()) {
        caller.Wait(pc->Now());
        caller.Send(b.caller);
    }
    int i = 0;
    for (const Access& a : b.accesses) {
        ++i;
        switch (a.op) {
            case Access::W:
                Out(a.reg, a.value);
                break;
            case Access::R: {
                std::uint8_t got = In(a.reg);
                EXPECT_EQ(got & a.mask, a.value)
                    << "access " << i << " (register " << a.reg << "): " << a.why << " got 0x"
                    << std::hex << int(got);
                break;
            }
            case Access::Chars:
                Run(Chars(a.value / 10.0, kDivisor));
                break;
        }
    }
}

// clang-format off
const Behaviour kBehaviours[] = {
    {"IerKeepsLowFourBitsAndDlabMapsTheDivisor", UartKind::k16550A, "", {
        W(kIer, 0xFF), R(kIer, 0x0F, "IER bits 7-4 read 0"),
        W(kLcr, kLcrDlab | 0x03), W(kDll, 0x34), W(kDlm, 0x12),
        R(kDll, 0x34), R(kDlm, 0x12), R(kLcr, 0x83),
        W(kLcr, 0x03), R(kIer, 0x0F, "IER untouched by divisor writes"),
        W(kIer, 0x00)}},
    {"ThreIsClearedByReadingIirOrWritingThr", UartKind::k16450, "", {
        R(kIir, 0x01, "ETBEI off: nothing"),
        W(kIer, kIerThre), R(kIir, kIirThre, "ETBEI set while THR empty"),
        R(kIir, 0x01, "the IIR read that reported THRE cleared it"),
        W(kIer, 0x00), W(kIer, kIerThre), R(kIir, kIirThre, "raised again by ETBEI 0->1"),
        W(kThr, 'A'), R(kIir, kIirThre, "A went on to the shift register: THR empty again"),
        W(kThr, 'B'), R(kIir, 0x01, "B waits in THR"),
        R(kLsr, 0x00, "THRE and TEMT clear", kLsrThre | kLsrTemt),
        Wait(11), R(kLsr, kLsrThre, "B moved on after A's character time", kLsrThre | kLsrTemt),
        R(kIir, kIirThre),
        Wait(11), R(kLsr, kLsrThre | kLsrTemt, "both sent", kLsrThre | kLsrTemt)}},
    {"IirPriorityWithEveryCausePending", UartKind::k16450, "", {
        R(kMsr, 0xB0, "the caller's DCD, DSR and CTS"),
        W(kMcr, kMcrLoop | kMcrOut2 | kMcrDtr), W(kIer, 0x0F),
        W(kThr, 1), W(kThr, 2), Wait(25),
        R(kIir, kIirLineStatus, "overrun: 2 replaced 1 in the receive buffer"),
        R(kLsr, kLsrDataReady | kLsrOverrun | kLsrThre | kLsrTemt),
        R(kIir, kIirRxData), R(kRbr, 2),
        R(kIir, kIirThre), R(kIir, kIirModemStatus, "THRE went with the read that reported it"),
        R(kMsr, kMsrDcd | kMsrDsr | kMsrDeltaCts,
          "loopback: OUT2->DCD, DTR->DSR, RTS->CTS; the caller's CTS is ignored"),
        R(kIir, 0x01)}},
    {"LoopbackModemLinesAndTrailingEdgeOfRi", UartKind::k16550A, "", {
        R(kMsr, 0xB0), W(kMcr, kMcrLoop),
        R(kMsr, kMsrDeltaDcd | kMsrDeltaDsr | kMsrDeltaCts, "the outside inputs are cut off"),
        R(kMsr, 0x00, "delta bits cleared by the read"),
        W(kMcr, kMcrLoop | kMcrDtr), R(kMsr, kMsrDsr | kMsrDeltaDsr),
        W(kMcr, kMcrLoop | kMcrRts), R(kMsr, kMsrCts | kMsrDeltaCts | kMsrDeltaDsr),
        W(kMcr, kMcrLoop | kMcrOut1), R(kMsr, kMsrRi | kMsrDeltaCts, "RI rising: no TERI"),
        W(kMcr, kMcrLoop), R(kMsr, kMsrTrailingRi, "RI falling: TERI"),
        W(kMcr, kMcrLoop | kMcrOut2), R(kMsr, kMsrDcd | kMsrDeltaDcd),
        W(kMcr, 0x00), R(kMsr, 0xB0 | kMsrDeltaDsr | kMsrDeltaCts, "the caller's lines again", 0xF3)}},
    {"LineErrorsAreClearedByReadingLsr", UartKind::k16450, "xy", {
        Wait(25), R(kLsr, kLsrDataReady | kLsrOverrun, "y overran x", kLsrDataReady | kLsrErrors),
        R(kLsr, kLsrDataReady, "OE cleared by the read", kLsrDataReady | kLsrErrors),
        R(kRbr, 'y'), R(kLsr, 0x00, "", kLsrDataReady),
        R(kRbr, 'y', "an empty buffer reads its last byte again")}},
    {"FifoTriggerLevelAndCharacterTimeOut", UartKind::k16550A, "abcdef", {
        W(kFcr, kFcrEnable | 0x40), W(kIer, kIerRxData),
        Wait(35), R(kIir, 0xC1, "three bytes: below the trigger of 4"),
        Wait(10), R(kIir, 0xC0 | kIirRxData, "the fourth byte reaches the trigger"),
        R(kRbr, 'a'), R(kIir, 0xC1, "below the trigger again"),
        Wait(20), R(kIir, 0xC4, "all six in: five waiting"),
        R(kRbr, 'b'), R(kRbr, 'c'), R(kIir, 0xC1),
        Wait(38), R(kIir, 0xC1, "not yet four character times"),
        Wait(4), R(kIir, 0xC0 | kIirCharTimeout, "time-out after four quiet character times"),
        R(kRbr, 'd'), R(kIir, 0xC1, "a read clears the time-out and restarts the timer"),
        Wait(42), R(kIir, 0xCC), R(kRbr, 'e'), R(kRbr, 'f'),
        Wait(60), R(kIir, 0xC1, "an empty FIFO never times out")}},
    {"FifoOverrunKeepsTheFifoAndLosesTheNewByte", UartKind::k16550A, "0123456789ABCDEFGH", {
        W(kFcr, kFcrEnable), Wait(200),
        R(kLsr, kLsrDataReady | kLsrOverrun, "", kLsrDataReady | kLsrErrors),
        R(kRbr, '0'), R(kRbr, '1'), R(kRbr, '2'), R(kRbr, '3'), R(kRbr, '4'), R(kRbr, '5'),
        R(kRbr, '6'), R(kRbr, '7'), R(kRbr, '8'), R(kRbr, '9'), R(kRbr, 'A'), R(kRbr, 'B'),
        R(kRbr, 'C'), R(kRbr, 'D'), R(kRbr, 'E'), R(kRbr, 'F', "the sixteenth byte is the last"),
        R(kLsr, 0x00, "G and H were lost", kLsrDataReady)}},
    {"ThreInFifoModeMeansTheWholeFifoIsEmpty", UartKind::k16550A, "", {
        W(kFcr, kFcrEnable | kFcrClearRx | kFcrClearTx), W(kIer, kIerThre),
        R(kIir, 0xC0 | kIirThre), W(kThr, 'a'), W(kThr, 'b'), W(kThr, 'c'),
        R(kLsr, 0x00, "", kLsrThre | kLsrTemt), R(kIir, 0xC1),
        Wait(15), R(kLsr, 0x00, "b and c still queued", kLsrThre | kLsrTemt),
        Wait(10), R(kLsr, kLsrThre, "c is in the shift register", kLsrThre | kLsrTemt),
        R(kIir, 0xC0 | kIirThre),
        Wait(10), R(kLsr, kLsrThre | kLsrTemt, "", kLsrThre | kLsrTemt),
        W(kThr, 'd'), W(kThr, 'e'), W(kFcr, kFcrEnable | kFcrClearTx),
        R(kLsr, kLsrThre, "the reset empties the FIFO, not the shift register", kLsrThre | kLsrTemt)}},
    {"ScratchRegister", UartKind::k16450, "", {
        W(kScr, 0xF0), R(kScr, 0xF0), W(kScr, 0x5A), R(kScr, 0x5A)}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Chips, UartBehaviour, ::testing::ValuesIn(kBehaviours),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- kinds ------------------------------------------------------------------------------

struct KindCase {
    UartKind kind;
    std::uint8_t iir_after_c1;  // IIR after FCR := C1h
    bool scratch;
    friend void PrintTo(const KindCase& k, std::ostream* os) { *os << host::KindInfo(k.kind).name; }
};

class UartKinds : public Machine, public ::testing::WithParamInterface<KindCase> {};

TEST_P(UartKinds, FifoIdentificationAndScratch) {
    const KindCase& k = GetParam();
    AddUart(k.kind);
    EXPECT_EQ(In(kIir), 0x01) << "FIFO off after power-on";
    Out(kFcr, 0xC1);
    EXPECT_EQ(In(kIir), k.iir_after_c1);
    Out(kFcr, 0x00);
    EXPECT_EQ(In(kIir), 0x01);
    Out(kScr, 0xF0);
    EXPECT_EQ(In(kScr) == 0xF0, k.scratch);
    // The presence test every driver makes: IER bits 7-4, IIR bits 5-4 and MCR bits 7-5 read 0.
    Out(kIer, 0xFF);
    Out(kMcr, 0xFF);
    EXPECT_EQ(In(kIer) & 0xF0, 0);
    EXPECT_EQ(In(kIir) & 0x30, 0);
    EXPECT_EQ(In(kMcr) & 0xE0, 0);
}

INSTANTIATE_TEST_SUITE_P(Chips, UartKinds,
                         ::testing::Values(KindCase{UartKind::k8250B, 0x01, false},
                                           KindCase{UartKind::k16450, 0x01, true},
                                           KindCase{UartKind::k16550, 0x81, true},
                                           KindCase{UartKind::k16550A, 0xC1, true}));

TEST(UartKindNames, SettingValues) {
    host::UartKind k{};
    for (auto [text, kind] : {std::pair{"8250B", UartKind::k8250B},
                              {"16450", UartKind::k16450},
                              {"16550", UartKind::k16550},
                              {"16550a", UartKind::k16550A}}) {
        ASSERT_TRUE(host::ParseUartKind(text, k)) << text;
        EXPECT_EQ(k, kind);
    }
    EXPECT_FALSE(host::ParseUartKind("16750", k));
}

// ---- interrupt output --------------------------------------------------------------------

class UartIrq : public Machine {};

TEST_F(UartIrq, Out2AndLoopbackGateTheOutputAndTheControllerSeesRisingEdges) {
    AddUart(UartKind::k16550A, 0x2F8, 3);
    platform::PortOut(pic::kMasterMask, 0x00);
    int taken = 0;
    platform::SetVector(pic::kMasterVectorBase + 3, pc->AddHostHandler([&] {
        ++taken;
        platform::PortOut(pic::kMasterCommand, pic::kNonSpecificEoi);
    }));
    Out(kIer, kIerThre);  // THRE pending at once
    EXPECT_FALSE(uart->IrqOutput()) << "OUT2 low: the chip's request stays off the bus";
    In(kLsr);
    EXPECT_EQ(taken, 0);
    Out(kMcr, kMcrOut2);
    In(kLsr);
    EXPECT_EQ(taken, 1);
    EXPECT_TRUE(uart->IrqOutput()) << "the handler did not serve the cause: the line stays high";
    In(kLsr);
    EXPECT_EQ(taken, 1) << "a line that stays high is no new request";
    // The handler's IER toggle makes a new edge for a cause still pending.
    Out(kIer, 0);
    Out(kIer, kIerThre);
    In(kLsr);
    EXPECT_EQ(taken, 2);
    In(kIir);  // reporting THRE clears it; the output falls
    EXPECT_FALSE(uart->IrqOutput());
    // Loopback forces OUT2's pin inactive: the chip reports its cause, the bus sees nothing.
    Out(kMcr, kMcrLoop | kMcrOut2);
    Out(kIer, 0);
    Out(kIer, kIerThre);
    In(kLsr);
    EXPECT_EQ(taken, 2) << "no request in loopback";
    EXPECT_FALSE(uart->IrqOutput());
    EXPECT_EQ(In(kMsr) & kMsrDcd, kMsrDcd) << "OUT2 shows as DCD instead";
    Out(kIer, 0);
    Out(kIer, kIerThre);
    Out(kMcr, kMcrOut2);  // out of loopback, the pending cause reaches the bus
    In(kLsr);
    EXPECT_EQ(taken, 3);
}

// ---- timing ------------------------------------------------------------------------------

struct PaceCase {
    std::uint16_t divisor;
    std::uint8_t lcr;
    double bits;  // per character
};

class UartPace : public Machine, public ::testing::WithParamInterface<PaceCase> {};

TEST_P(UartPace, EachCharacterTakesItsTimeOnTheLine) {
    const PaceCase& p = GetParam();
    host::ScriptedLine& caller = AddUart(UartKind::k16550A);
    SetDivisor(p.divisor, p.lcr);
    Out(kFcr, kFcrEnable);
    Nanos t0 = pc->Now();
    for (char c : std::string("abcd")) Out(kThr, static_cast<std::uint8_t>(c));
    double bit_ns = p.divisor * 1e9 / 115200.0;
    Run(static_cast<Nanos>(5 * p.bits * bit_ns));
    std::vector<Nanos> times = caller.ByteTimes();
    ASSERT_EQ(times.size(), 4u);
    EXPECT_EQ(caller.Received(), "abcd");
    for (int i = 0; i < 4; ++i) {
        double expected = (i + 1) * p.bits * bit_ns;
        EXPECT_NEAR(static_cast<double>(times[i] - t0), expected, 2000.0) << "byte " << i;
    }
    EXPECT_EQ(uart->CharTime(), static_cast<Nanos>(p.bits * p.divisor * 1e9 / 115200.0 + 1e-6));
}

INSTANTIATE_TEST_SUITE_P(Formats, UartPace,
                         ::testing::Values(PaceCase{1, 0x03, 10},      // 115200 8N1
                                           PaceCase{12, 0x03, 10},     // 9600 8N1
                                           PaceCase{48, 0x1A, 10},     // 2400 7E1
                                           PaceCase{96, 0x0F, 12},     // 1200 8O2
                                           PaceCase{1047, 0x04, 7.5},  // 110 5N1.5
                                           PaceCase{3, 0x3B, 11}));    // 38400 8S1

TEST_F(UartPace, ReceiverPacesTheCallersBytes) {
    host::ScriptedLine& caller = AddUart(UartKind::k16450);
    SetDivisor(kDivisor);
    caller.Wait(pc->Now() + 1'000'000).Send("hi");
    Nanos start = pc->Now() + 1'000'000;
    pc->AdvanceTo(start + Chars(1, kDivisor) - 20'000);
    EXPECT_EQ(In(kLsr) & kLsrDataReady, 0) << "h is still on the line";
    pc->AdvanceTo(start + Chars(1, kDivisor));
    EXPECT_EQ(In(kLsr) & kLsrDataReady, kLsrDataReady);
    EXPECT_EQ(In(kRbr), 'h');
    pc->AdvanceTo(start + Chars(2, kDivisor) - 20'000);
    EXPECT_EQ(In(kLsr) & kLsrDataReady, 0) << "i follows h back to back";
    pc->AdvanceTo(start + Chars(2, kDivisor));
    EXPECT_EQ(In(kRbr), 'i');
}

TEST_F(UartPace, UnlimitedRateAndZeroDivisorStaySane) {
    host::ScriptedLine& caller = AddUart(UartKind::k16550A, 0x3F8, 4, /*unlimited=*/true);
    EXPECT_EQ(uart->CharTime(), 0u);
    Out(kFcr, kFcrEnable);
    std::string text(40, 'x');
    caller.Send(text);
    Run(1000);
    // The receiver takes the caller's bytes only as room frees up: nothing is overrun.
    std::string got;
    for (int i = 0; i < 200 && got.size() < text.size(); ++i)
        if (In(kLsr) & kLsrDataReady) got += static_cast<char>(In(kRbr));
    EXPECT_EQ(got, text);
    EXPECT_EQ(In(kLsr) & kLsrOverrun, 0);

    host::ResetPc();
    pc = &host::ThePc();
    AddUart(UartKind::k16450);
    SetDivisor(0);
    EXPECT_EQ(uart->CharTime(), 10ull * 65536 * 1'000'000'000 / 115200) << "the counter wraps";
}

// ---- line status from the caller --------------------------------------------------------

TEST_F(UartPace, CallerErrorsBreakAndModemChanges) {
    host::ScriptedLine& caller = AddUart(UartKind::k16550A);
    SetDivisor(kDivisor);
    EXPECT_EQ(In(kMsr), 0xB0);
    Out(kFcr, kFcrEnable);
    caller.SendByte('p', kLsrParity)
        .SendByte('f', kLsrFraming)
        .Break()
        .Cts(false)
        .Wait(5'000'000)
        .Carrier(false);
    Run(Chars(3.5, kDivisor));
    // FIFO mode: each byte's errors show in LSR when it reaches the top of the FIFO.
    EXPECT_EQ(In(kLsr) & (kLsrErrors | kLsrFifoError), kLsrParity | kLsrFifoError);
    EXPECT_EQ(In(kLsr) & kLsrErrors, 0);
    EXPECT_EQ(In(kRbr), 'p');
    EXPECT_EQ(In(kLsr) & kLsrErrors, kLsrFraming);
    EXPECT_EQ(In(kRbr), 'f');
    EXPECT_EQ(In(kLsr) & (kLsrErrors | kLsrDataReady), kLsrBreak | kLsrDataReady);
    EXPECT_EQ(In(kRbr), 0x00) << "a break is one 00h character";
    EXPECT_EQ(In(kMsr), kMsrDsr | kMsrDcd | kMsrDeltaCts) << "CTS dropped after the break";
    Run(5'000'000);
    EXPECT_EQ(In(kMsr), kMsrDsr | kMsrDeltaDcd);
    EXPECT_EQ(In(kMsr), kMsrDsr);
}

TEST_F(UartPace, ModemControlFormatAndBreakReachTheLine) {
    host::ScriptedLine& caller = AddUart(UartKind::k16450);
    SetDivisor(48, 0x1A);
    EXPECT_EQ(caller.Format().bits_per_second, 2400u);
    EXPECT_EQ(caller.Format().data_bits, 7);
    EXPECT_EQ(caller.Format().parity, 'E');
    Out(kMcr, kMcrDtr | kMcrRts | kMcrOut2);
    EXPECT_TRUE(caller.Dtr());
    EXPECT_TRUE(caller.Rts());
    Out(kMcr, kMcrLoop | kMcrDtr | kMcrRts);
    EXPECT_FALSE(caller.Dtr()) << "loopback holds the outputs inactive";
    Out(kThr, 'L');
    Run(Chars(2, 48));
    EXPECT_EQ(In(kRbr), 'L');
    EXPECT_EQ(caller.Received(), "") << "looped back, not sent";
    Out(kMcr, kMcrDtr);
    EXPECT_TRUE(caller.Dtr());
    EXPECT_FALSE(caller.Rts());
    // Break as a driver sends it: a 00h byte, then the break bit while it shifts out.
    Out(kThr, 0x00);
    Out(kLcr, 0x1A | kLcrBreak);
    Run(Chars(2, 48));
    Out(kLcr, 0x1A);
    EXPECT_EQ(caller.Received(), "") << "the 00h byte drowned in the break";
    std::vector<std::uint32_t> breaks;
    for (const auto& r : caller.Log())
        if (r.what == host::ScriptedLine::Record::kBreak) breaks.push_back(r.value);
    EXPECT_EQ(breaks, (std::vector<std::uint32_t>{1, 0}));
}

}  // namespace
}  // namespace hwtest

namespace hwtest {
namespace {

// The UART tells the machine when its next character finishes, so a foreground that only
// polls lets the virtual clock jump there instead of stepping through the character.
TEST_F(UartPace, PollingASlowLineJumpsToTheUartsEvents) {
    host::ScriptedLine& caller = AddUart(UartKind::k16450);
    SetDivisor(1047);  // 110 bit/s: 91 ms a character
    Out(uart::kThr, 'z');
    Nanos t0 = pc->Now();
    int polls = 0;
    while (!(In(uart::kLsr) & uart::kLsrTemt)) ++polls;
    EXPECT_EQ(caller.Received(), "z");
    EXPECT_NEAR(static_cast<double>(caller.ByteTimes().at(0) - t0), 1047 * 10 * 1e9 / 115200, 2000);
    EXPECT_LT(polls, 2000) << "91 ms of polling at 1 us a poll would be 91000 polls";
    EXPECT_NEAR(static_cast<double>(pc->Now() - t0), 1047 * 10 * 1e9 / 115200, 100'000)
        << "the jump lands on the end of the character, not on the next clock tick";
}

}  // namespace
}  // namespace hwtest

namespace hwtest {
namespace {

struct TriggerCase {
    std::uint8_t fcr;
    int level;
};

class UartTrigger : public Machine, public ::testing::WithParamInterface<TriggerCase> {};

// Bytes arriving back to back: the received-data cause appears with the byte that
// reaches the trigger level, and never before (the time-out needs four quiet characters).
TEST_P(UartTrigger, ReceivedDataAtTheTriggerLevel) {
    const TriggerCase& c = GetParam();
    host::ScriptedLine& caller = AddUart(UartKind::k16550A);
    SetDivisor(kDivisor);
    Out(uart::kFcr, c.fcr);
    Out(uart::kIer, uart::kIerRxData);
    Nanos t0 = pc->Now();
    caller.Wait(t0).Send(std::string(16, 'r'));
    for (int k = 1; k <= 16; ++k) {
        pc->AdvanceTo(t0 + Chars(k + 0.5, kDivisor));
        std::uint8_t iir = In(uart::kIir);
        EXPECT_EQ(iir, k >= c.level ? 0xC4 : 0xC1) << k << " bytes in";
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, UartTrigger,
                         ::testing::Values(TriggerCase{0x01, 1}, TriggerCase{0x41, 4},
                                           TriggerCase{0x81, 8}, TriggerCase{0xC1, 14}));

}  // namespace
}  // namespace hwtest

namespace hwtest {
namespace {

// While the door's handler feeds the transmitter, a host sleeping through the send needs to
// wake only to hand the caller what went out: soon after the transmitter starts, then seldom
// while the caller is quiet, often again from the caller's next character on, for as long
// as the caller may still be typing.
TEST_F(UartPace, SendingWakesTheHostSeldomUntilTheCallerTypes) {
    host::ScriptedLine& caller = AddUart(UartKind::k16450);
    SetDivisor(1);  // 115200 bit/s: 87 us a character
    std::size_t sent = 0;
    platform::SetVector(pic::kMasterVectorBase + 4, pc->AddHostHandler([&] {
        while (!(In(kIir) & kIirNoInterrupt))
            Out(kThr, static_cast<std::uint8_t>('a' + sent++ % 26));
        platform::PortOut(pic::kMasterCommand, pic::kNonSpecificEoi);
    }));
    platform::PortOut(pic::kMasterMask, 0xEF);
    Out(kMcr, kMcrOut2);
    Out(kIer, kIerThre);  // only THRE: the caller's characters wait in the receiver
    const Nanos char_time = Chars(1, 1);
    auto wake_in = [&] { return uart->NextWake() - pc->Now(); };

    In(kLsr);  // a service point: the handler takes the THRE interrupt and starts sending
    const Nanos started = pc->Now();
    Run(Chars(20, 1));
    ASSERT_GT(sent, 10u) << "the handler feeds the transmitter";
    EXPECT_LE(uart->NextWake(), started + host::Device::kFedWakeTyping)
        << "the first bytes after the transmitter was idle go out soon";
    Run(host::Device::kFedWakeTyping);
    EXPECT_GE(wake_in(), host::Device::kFedWakeQuiet);
    EXPECT_LE(wake_in(), host::Device::kFedWakeQuiet + char_time);

    caller.Send("k");
    Run(Chars(3, 1));
    ASSERT_TRUE(In(kLsr) & kLsrDataReady) << "the caller's character is in";
    EXPECT_GE(wake_in(), host::Device::kFedWakeTyping);
    EXPECT_LE(wake_in(), host::Device::kFedWakeTyping + char_time);
    Run(host::Device::kTypingLasts / 2);
    EXPECT_LE(wake_in(), host::Device::kFedWakeTyping + char_time) << "still typing";

    Run(host::Device::kTypingLasts);
    EXPECT_GE(wake_in(), host::Device::kFedWakeQuiet) << "the caller has gone quiet again";
}

}  // namespace
}  // namespace hwtest
