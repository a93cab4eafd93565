// The data path on the emulated UART with a scripted caller: receive buffer, errors,
// transmit, flushing and both kinds of flow control.
#include "serial_fixture.h"

namespace serialtest {
namespace {

constexpr std::uint16_t kCom1 = 0x3F8;

class DataPath : public SerialMachine {
protected:
    PortRec* OpenAt(std::int32_t speed, std::uint16_t rx = 1000, std::uint16_t tx = 1000,
                    host::UartKind kind = host::UartKind::k16550A) {
        line_ = &AddUart(kind);
        PortRec* port = Open(0, rx, tx);
        serial::SetLine(port, speed, 0, 8, 1);
        return port;
    }
    std::string Drain(PortRec* port) {
        std::string out;
        while (serial::CharReady(port)) {
            std::uint8_t ch;
            serial::GetChar(port, ch);
            out += static_cast<char>(ch);
        }
        return out;
    }
    int CountOf(std::uint8_t byte) const { return SerialMachine::CountOf(*line_, byte); }
    host::ScriptedLine* line_ = nullptr;
};

// Both UART kinds: the plain one interrupts per byte, the 16550A empties its FIFO at once.
class DataPathKinds : public DataPath, public ::testing::WithParamInterface<host::UartKind> {};

TEST_P(DataPathKinds, TenByteBufferTakesTenDropsTheEleventhAndWraps) {
    PortRec* port = OpenAt(115200, 10, 10, GetParam());
    if (GetParam() == host::UartKind::k16550A) serial::SetFifo(kCom1, true, 8);
    line_->Send("0123456789X");
    ASSERT_TRUE(RunUntil([&] { return line_->ScriptDone(); }));
    RunUntil([&] { return port->RxOverflow > 0; });
    EXPECT_EQ(port->RxCount, 10);
    EXPECT_EQ(port->RxOverflow, 1);
    std::uint8_t ch = 0;
    serial::GetChar(port, ch);
    EXPECT_EQ(ch, '0');
    EXPECT_EQ(serial::PortStatus, 12921);
    EXPECT_EQ(port->RxOverflow, 0);
    serial::GetChar(port, ch);
    EXPECT_EQ(serial::PortStatus, 0);  // reported once
    EXPECT_EQ(Drain(port), "23456789");
    EXPECT_EQ(port->RxTail, port->RxBuf);
    EXPECT_EQ(port->RxHead, port->RxBuf);
    EXPECT_FALSE(serial::CharReady(port));
    serial::GetChar(port, ch);
    EXPECT_EQ(ch, 0xFF);
    EXPECT_EQ(serial::PortStatus, 2922);
    // Round the ring once more, across its end.
    line_->Send("abcdefg");
    ASSERT_TRUE(RunUntil([&] { return port->RxCount == 7; }));
    EXPECT_EQ(Drain(port), "abcdefg");
    serial::ClosePort(port);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DataPathKinds,
                         ::testing::Values(host::UartKind::k16450, host::UartKind::k16550A));

TEST_F(DataPath, LineErrorsAreReportedOnceByPriority) {
    PortRec* port = OpenAt(9600);
    struct Case {
        std::uint8_t errors;  // LSR bits the caller's byte carries
        std::uint16_t status;
    };
    const Case cases[] = {{uart::kLsrParity, 12902},
                          {uart::kLsrFraming, 12903},
                          {uart::kLsrParity | uart::kLsrFraming, 12902},
                          {0, 0}};
    for (const Case& c : cases) {
        line_->SendByte('e', c.errors);
        ASSERT_TRUE(RunUntil([&] { return port->RxCount == 1; }));
        std::uint8_t ch = 0;
        serial::GetChar(port, ch);
        EXPECT_EQ(ch, 'e');
        EXPECT_EQ(serial::PortStatus, c.status) << int(c.errors);
    }
    // An overrun outranks a parity error; the second read has nothing left to report.
    line_->Send("xy");
    ASSERT_TRUE(RunUntil([&] { return port->RxCount == 2; }));
    {
        platform::InterruptsOff off;
        port->LineStatus =
            static_cast<std::uint8_t>(port->LineStatus | uart::kLsrOverrun | uart::kLsrParity);
        port->RxOverflow = 3;
    }
    std::uint8_t ch = 0;
    serial::GetChar(port, ch);
    EXPECT_EQ(ch, 'x');
    EXPECT_EQ(serial::PortStatus, 12901);
    serial::GetChar(port, ch);
    EXPECT_EQ(ch, 'y');
    EXPECT_EQ(serial::PortStatus, 12921);  // the dropped bytes come after the line errors
    serial::ClosePort(port);
}

TEST_F(DataPath, BreakAndModemChangesAreLatched) {
    PortRec* port = OpenAt(9600);
    line_->Break();
    ASSERT_TRUE(RunUntil([&] { return port->BreakSeen; }));
    EXPECT_TRUE(port->LineStatus & uart::kLsrBreak);
    EXPECT_TRUE(serial::CarrierDetect(port));
    line_->Carrier(false);
    ASSERT_TRUE(RunUntil([&] { return !serial::CarrierDetect(port); }));
    EXPECT_TRUE(port->ModemStatus & uart::kMsrDeltaDcd);
    line_->Carrier(true);
    ASSERT_TRUE(RunUntil([&] { return serial::CarrierDetect(port); }));
    EXPECT_TRUE(serial::TakeModemStatus(port, 0xF0) & uart::kMsrDeltaDcd);
    EXPECT_FALSE(port->ModemStatus & uart::kMsrDeltaDcd);
    serial::ClosePort(port);
}

TEST_F(DataPath, PeekCharCountsFromTheNextByte) {
    PortRec* port = OpenAt(115200, 10, 10);
    line_->Send("abcdefgh");
    ASSERT_TRUE(RunUntil([&] { return port->RxCount == 8; }));
    std::uint8_t ch = 0;
    for (int i = 0; i < 6; ++i) serial::GetChar(port, ch);
    line_->Send("ijklmn");  // wraps round the 10-byte ring
    ASSERT_TRUE(RunUntil([&] { return port->RxCount == 8; }));
    const struct {
        std::uint16_t n;
        std::uint8_t ch;
        std::uint16_t status;
    } cases[] = {{1, 'g', 0}, {4, 'j', 0},     {5, 'k', 0},
                 {8, 'n', 0}, {9, 0xFF, 2922}, {0, 0xFF, 8904}};
    for (const auto& c : cases) {
        serial::PeekChar(port, ch, c.n);
        EXPECT_EQ(ch, c.ch) << c.n;
        EXPECT_EQ(serial::PortStatus, c.status) << c.n;
    }
    EXPECT_EQ(port->RxCount, 8);
    serial::ClosePort(port);
}

TEST_F(DataPath, TransmitsInOrderAndRefusesWhenFull) {
    PortRec* port = OpenAt(9600, 100, 20);
    Put(port, "0123456789abcdefghijKLM");  // 23 bytes into 20, one already in the UART
    EXPECT_EQ(serial::PortStatus, 12921);
    std::uint16_t rx_free, tx_free, rx_used, tx_used;
    serial::BufferCounts(port, rx_free, tx_free, rx_used, tx_used);
    EXPECT_EQ(rx_free, 100);
    EXPECT_EQ(rx_used, 0);
    EXPECT_EQ(tx_used + tx_free, 20);
    EXPECT_EQ(serial::OutputFree(port), tx_free);
    EXPECT_FALSE(serial::TransmitReady(port));
    ASSERT_TRUE(RunUntil([&] { return port->TxCount == 0 && port->TxIdle; }));
    RunUntil([&] { return false; }, Chars(2, 9600));
    const std::string& got = line_->Received();
    EXPECT_EQ(got.substr(0, 20), "0123456789abcdefghij");
    EXPECT_LE(got.size(), 22u);
    EXPECT_FALSE(port->TxIntOn);
    EXPECT_EQ(Reg(kCom1, uart::kIer), 0x0D);
    // Asking to start an empty transmitter sends nothing.
    std::size_t sent = got.size();
    serial::StartTransmit(port);
    RunUntil([&] { return false; }, Chars(2, 9600));
    EXPECT_EQ(line_->Received().size(), sent);
    EXPECT_EQ(port->TxCount, 0);
    serial::ClosePort(port);
}

// A run of bytes takes what the transmit buffer has room for, without a report when that is
// nothing; the rest follows as room comes, across the ring's end, in order, and a held
// transmitter keeps a block queued as it keeps PutChar's bytes.
TEST_F(DataPath, BlocksTakeWhatFitsAndGoOutInOrderAcrossTheRingsEnd) {
    PortRec* port = OpenAt(9600, 100, 20);
    const std::string text = "0123456789abcdefghijKLMNOPQRSTUVWXYZ!";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    EXPECT_EQ(serial::PutBlock(port, bytes, 25), 20);
    EXPECT_EQ(serial::PortStatus, 0);
    // What the UART took at once left room for as many more, and no more.
    const std::uint16_t room = static_cast<std::uint16_t>(20 - port->TxCount);
    EXPECT_GE(room, 1);
    EXPECT_EQ(serial::PutBlock(port, bytes + 20, 17), room);
    std::size_t sent = 20u + room;
    EXPECT_EQ(serial::PutBlock(port, bytes + sent, 4), 0);
    EXPECT_EQ(serial::PortStatus, 0) << "a full buffer is not reported";
    EXPECT_EQ(serial::PutBlock(port, bytes, 0), 0);
    while (sent < text.size()) {
        ASSERT_TRUE(RunUntil([&] { return port->TxCount < 15; }));
        sent +=
            serial::PutBlock(port, bytes + sent, static_cast<std::uint16_t>(text.size() - sent));
    }
    ASSERT_TRUE(RunUntil([&] { return line_->Received().size() == text.size(); }));
    EXPECT_EQ(line_->Received(), text);

    serial::SetHardwareFlow(port, true, 100, 50, 0x08);
    line_->Cts(false);
    RunUntil([&] { return !(port->ModemStatus & uart::kMsrCts); });
    EXPECT_EQ(serial::PutBlock(port, bytes, 5), 5);
    RunUntil([&] { return false; }, Chars(10, 9600));
    EXPECT_EQ(port->TxCount, 5);
    line_->Cts(true);
    ASSERT_TRUE(RunUntil([&] { return line_->Received() == text + "01234"; }));
    serial::ClosePort(port);
}

TEST_F(DataPath, FlushEmptiesBothBuffers) {
    PortRec* port = OpenAt(2400, 100, 100);
    line_->Send("incoming");
    ASSERT_TRUE(RunUntil([&] { return port->RxCount == 8; }));
    Put(port, "outgoing bytes");
    serial::FlushBuffers(port, true, true);
    EXPECT_EQ(port->RxCount, 0);
    EXPECT_EQ(port->TxCount, 0);
    EXPECT_FALSE(serial::CharReady(port));
    RunUntil([&] { return false; }, Chars(3, 2400));
    // Only what was already in the UART goes out: the shift register and the holding
    // register.
    EXPECT_LE(line_->Received().size(), 2u);
    EXPECT_EQ(line_->Received(), std::string("ou").substr(0, line_->Received().size()));
    EXPECT_TRUE(port->TxIdle);
    serial::ClosePort(port);
}

TEST_F(DataPath, XonXoffFromTheCallerHoldTransmissionAndNeverEnterTheBuffer) {
    PortRec* port = OpenAt(9600, 100, 200);
    serial::SetSoftwareFlow(port, true, 0, 0, 0x02);
    EXPECT_EQ(serial::PortStatus, 0);
    EXPECT_EQ(serial::SoftwareFlowState(port), 1);
    line_->Send(
        "a\x13"
        "b");
    ASSERT_TRUE(RunUntil([&] { return port->XoffReceived && port->RxCount == 2; }));
    EXPECT_EQ(serial::SoftwareFlowState(port), 2);
    Put(port, "held");
    RunUntil([&] { return false; }, Chars(10, 9600));
    EXPECT_EQ(line_->Received(), "");
    EXPECT_EQ(port->TxHold, serial::TxHoldXoff);
    line_->Send("\x11");
    ASSERT_TRUE(RunUntil([&] { return line_->Received() == "held"; }));
    EXPECT_EQ(Drain(port), "ab");
    // SetFlowChars with Resume restarts it; equal characters change nothing.
    line_->Send("\x13");
    ASSERT_TRUE(RunUntil([&] { return port->XoffReceived; }));
    Put(port, std::string(100, 'z'));
    serial::SetFlowChars(port, 'Q', 'Q', true);
    EXPECT_EQ(port->XonChar, 0x11);
    EXPECT_EQ(port->XoffChar, 0x13);
    ASSERT_TRUE(RunUntil([&] { return port->TxCount == 0; }));
    serial::ClosePort(port);
}

TEST_F(DataPath, XoffGoesOutOnceAtStopAndXonOnceBelowResume) {
    PortRec* port = OpenAt(115200, 200, 100);
    serial::SetSoftwareFlow(port, true, 9, 5, 0x01);
    EXPECT_EQ(serial::PortStatus, 18901);
    serial::SetSoftwareFlow(port, true, 100, 50, 0x01);
    ASSERT_EQ(serial::PortStatus, 0);
    line_->Send(std::string(100, 'r'));
    ASSERT_TRUE(RunUntil([&] { return port->RxCount == 100; }));
    EXPECT_EQ(CountOf(0x13), 0);
    line_->Send(std::string(20, 's'));
    ASSERT_TRUE(RunUntil([&] { return port->RxCount == 120; }));
    EXPECT_EQ(CountOf(0x13), 1);
    EXPECT_EQ(serial::SoftwareFlowState(port), 3);
    std::uint8_t ch;
    while (port->RxCount > 50) serial::GetChar(port, ch);
    EXPECT_EQ(CountOf(0x11), 0);
    serial::GetChar(port, ch);  // leaves 49
    RunUntil([&] { return false; }, Chars(2, 115200));
    EXPECT_EQ(CountOf(0x11), 1);
    Drain(port);
    EXPECT_EQ(CountOf(0x11), 1);
    EXPECT_EQ(serial::SoftwareFlowState(port), 1);
    serial::ClosePort(port);
}

TEST_F(DataPath, DtrFlowDropsAndRaisesTheLine) {
    PortRec* port = OpenAt(115200, 200, 100);
    serial::SetModemControl(port, true, true);
    serial::SetHardwareFlow(port, true, 100, 50, 0);
    EXPECT_EQ(serial::PortStatus, 18904);
    serial::SetHardwareFlow(port, true, 9, 9, 0x01);
    EXPECT_EQ(serial::PortStatus, 18901);
    serial::SetHardwareFlow(port, true, 100, 101, 0x01);
    EXPECT_EQ(serial::PortStatus, 18901);
    EXPECT_EQ(serial::HardwareFlowState(port), 0);  // nothing changed
    serial::SetHardwareFlow(port, true, 100, 50, 0x01);
    ASSERT_EQ(serial::PortStatus, 0);
    EXPECT_EQ(serial::HardwareFlowState(port), 1);
    line_->Send(std::string(100, 'd'));
    ASSERT_TRUE(RunUntil([&] { return port->RxCount == 100; }));
    EXPECT_TRUE(line_->Dtr());
    line_->Send("!");
    ASSERT_TRUE(RunUntil([&] { return port->RxCount == 101; }));
    EXPECT_FALSE(line_->Dtr());
    EXPECT_TRUE(line_->Rts());
    EXPECT_EQ(serial::HardwareFlowState(port), 3);
    std::uint8_t ch;
    while (port->RxCount > 50) serial::GetChar(port, ch);
    EXPECT_EQ(serial::HardwareFlowState(port), 3);
    EXPECT_FALSE(line_->Dtr());
    serial::GetChar(port, ch);
    EXPECT_EQ(serial::HardwareFlowState(port), 1);
    EXPECT_TRUE(line_->Dtr());
    // A flush while held raises the line again too.
    line_->Send(std::string(60, 'e'));
    ASSERT_TRUE(RunUntil([&] { return port->HwRxHeld; }));
    serial::FlushBuffers(port, true, false);
    EXPECT_TRUE(line_->Dtr());
    EXPECT_EQ(serial::HardwareFlowState(port), 1);
    serial::ClosePort(port);
}

TEST_F(DataPath, CtsFlowHoldsTheTransmitterUntilCtsRises) {
    PortRec* port = OpenAt(9600, 100, 100);
    serial::SetHardwareFlow(port, true, 100, 50, 0x08);
    line_->Cts(false);
    RunUntil([&] { return !(port->ModemStatus & uart::kMsrCts); });
    Put(port, "wait for it");
    RunUntil([&] { return false; }, Chars(15, 9600));
    EXPECT_EQ(line_->Received(), "");
    EXPECT_EQ(port->TxCount, 11);
    EXPECT_EQ(serial::HardwareFlowState(port), 2);
    line_->Cts(true);
    ASSERT_TRUE(RunUntil([&] { return line_->Received() == "wait for it"; }));
    EXPECT_EQ(serial::HardwareFlowState(port), 1);
    // Inverted level: transmit while CTS is low.
    serial::SetHardwareFlow(port, true, 100, 50, 0x88);
    Put(port, "x");
    RunUntil([&] { return false; }, Chars(3, 9600));
    EXPECT_EQ(line_->Received(), "wait for it");
    line_->Cts(false);
    ASSERT_TRUE(RunUntil([&] { return line_->Received() == "wait for itx"; }));
    serial::ClosePort(port);
}

// A transmit-empty interrupt loads what the transmitter takes: a whole FIFO with the
// 16550A's on (the door turns it on at the opening), one byte elsewhere. The flow is looked
// at once a load, so an XOFF or a CTS drop mid-stream stops the next load: what the UART
// already holds (shift register and holding register, or the FIFO) still goes, nothing
// more, and the rest follows in order once the caller lets it.
TEST_F(DataPath, EachTransmitInterruptLoadsTheFifoAndAStopHaltsTheNextLoad) {
    struct Kind {
        host::UartKind kind;
        std::uint16_t load;  // bytes a transmit-empty interrupt takes from the ring
    };
    const Kind kinds[] = {{host::UartKind::k8250B, 1},
                          {host::UartKind::k16450, 1},
                          {host::UartKind::k16550, 1},
                          {host::UartKind::k16550A, 16}};
    struct Stop {
        const char* what;
        void (*set)(PortRec*);
        void (*stop)(host::ScriptedLine&);
        bool (*seen)(PortRec*);
        void (*go)(host::ScriptedLine&);
    };
    const Stop stops[] = {
        {"XOFF", [](PortRec* p) { serial::SetSoftwareFlow(p, true, 0, 0, 0x02); },
         [](host::ScriptedLine& l) { l.Send("\x13"); },
         [](PortRec* p) -> bool { return p->XoffReceived; },
         [](host::ScriptedLine& l) { l.Send("\x11"); }},
        {"CTS drop", [](PortRec* p) { serial::SetHardwareFlow(p, true, 100, 50, 0x08); },
         [](host::ScriptedLine& l) { l.Cts(false); },
         [](PortRec* p) { return !(p->ModemStatus & uart::kMsrCts); },
         [](host::ScriptedLine& l) { l.Cts(true); }},
    };
    std::string text;
    for (int i = 0; i < 300; ++i) text += static_cast<char>('!' + i % 90);
    for (const Kind& k : kinds) {
        for (const Stop& st : stops) {
            SCOPED_TRACE(std::string(host::KindInfo(k.kind).name) + ", " + st.what);
            SetUp();  // a fresh machine for each case
            PortRec* port = OpenAt(9600, 100, 400, k.kind);
            st.set(port);
            Put(port, text);
            // The ring's count falls by a load at each transmit-empty interrupt.
            std::uint16_t last = port->TxCount, largest = 0;
            ASSERT_TRUE(RunUntil([&] {
                std::uint16_t now = port->TxCount;
                if (last - now > largest) largest = static_cast<std::uint16_t>(last - now);
                last = now;
                return line_->Received().size() >= 100;
            }));
            EXPECT_EQ(largest, k.load);
            st.stop(*line_);
            ASSERT_TRUE(RunUntil([&] { return st.seen(port); }));
            const std::size_t at_stop = line_->Received().size();
            RunUntil([] { return false; }, Chars(40, 9600));
            const std::size_t held = k.load == 1 ? 2 : 1 + k.load;
            EXPECT_LE(line_->Received().size(), at_stop + held);
            EXPECT_GT(port->TxCount, 0);
            st.go(*line_);
            ASSERT_TRUE(RunUntil([&] { return line_->Received().size() == text.size(); }));
            EXPECT_EQ(line_->Received(), text);
            serial::ClosePort(port);
        }
    }
}

// Outside the handler, reading the IIR at the moment it reports transmit-empty takes that
// interrupt away: the operations that read it must send the next byte themselves.
TEST_F(DataPath, OperationsThatReadTheIirNeverStallTheTransmitter) {
    struct Case {
        const char* what;
        void (*op)(PortRec*, serial::UartState&);
    };
    const Case cases[] = {
        {"SetLine", [](PortRec* p, serial::UartState&) { serial::SetLine(p, 9600, 0, 8, 1); }},
        {"SaveUartState", [](PortRec* p, serial::UartState& s) { serial::SaveUartState(p, s); }},
        {"RestoreUartState",
         [](PortRec* p, serial::UartState& s) { serial::RestoreUartState(p, s); }},
    };
    for (host::UartKind kind :
         {host::UartKind::k8250B, host::UartKind::k16450, host::UartKind::k16550A}) {
        for (const Case& c : cases) {
            SetUp();  // a fresh machine for each case
            PortRec* port = OpenAt(9600, 100, 100, kind);
            serial::UartState state;
            serial::SaveUartState(port, state);
            const std::string text = "twenty bytes to send";
            Put(port, text);
            {
                platform::InterruptsOff off;
                // The first byte gone from the holding register: its transmit-empty
                // interrupt is pending and held off.
                ASSERT_TRUE(
                    RunUntil([&] { return (Reg(kCom1, uart::kLsr) & uart::kLsrThre) != 0; }));
                c.op(port, state);
            }
            serial::DrainOutput(port, 50);
            EXPECT_EQ(serial::PortStatus, 0) << c.what << " on " << host::KindInfo(kind).name;
            RunUntil([&] { return line_->Received().size() == text.size(); });
            EXPECT_EQ(line_->Received(), text) << c.what << " on " << host::KindInfo(kind).name;
            serial::ClosePort(port);
        }
    }
}

// Reading the LSR clears the UART's error bits. An overrun that happens while interrupts
// are off is read by whichever operation polls the LSR first, and GetChar must still
// report it.
TEST_F(DataPath, EveryLineStatusReadKeepsTheErrorsForGetChar) {
    struct Case {
        const char* what;
        void (*op)(PortRec*);
    };
    const Case cases[] = {
        {"SendBreak", [](PortRec* p) { serial::SendBreak(p); }},
        {"GetLine from the UART",
         [](PortRec* p) {
             std::int32_t speed;
             std::uint8_t parity, data, stop;
             serial::GetLine(p, speed, parity, data, stop, true);
         }},
        {"unbuffered TransmitReady",
         [](PortRec* p) {
             p->TxBuffered = false;
             (void)serial::TransmitReady(p);
         }},
        {"unbuffered PutChar",
         [](PortRec* p) {
             p->TxBuffered = false;
             serial::PutChar(p, 'u');
         }},
        {"a queued byte sent", [](PortRec* p) { serial::PutChar(p, 'q'); }},
    };
    for (const Case& c : cases) {
        SetUp();  // a fresh machine for each case
        PortRec* port = OpenAt(9600, 100, 100, host::UartKind::k16450);
        {
            platform::InterruptsOff off;
            line_->Send("ab");  // 'b' overruns 'a' in the receive buffer register
            RunUntil([] { return false; }, Chars(2.5, 9600));
            c.op(port);
        }
        ASSERT_TRUE(RunUntil([&] { return port->RxCount == 1; })) << c.what;
        std::uint8_t ch = 0;
        serial::GetChar(port, ch);
        EXPECT_EQ(ch, 'b') << c.what;
        EXPECT_EQ(serial::PortStatus, 12901) << c.what;
        serial::ClosePort(port);
    }
}

TEST_F(DataPath, ABreakBehindBytesInTheFifoIsSeen) {
    PortRec* port = OpenAt(9600);
    serial::SetFifo(kCom1, true, 8);
    line_->Send("ab").Break();
    ASSERT_TRUE(RunUntil([&] { return port->RxCount == 3; }));  // taken at the FIFO's time-out
    EXPECT_TRUE(port->BreakSeen);
    EXPECT_TRUE(port->LineStatus & uart::kLsrBreak);
    serial::ClosePort(port);
}

TEST_F(DataPath, SwitchingFlowControlOffReleasesAHeldTransmitter) {
    struct Case {
        const char* what;
        void (*hold)(PortRec*, host::ScriptedLine&);
        void (*release)(PortRec*);
    };
    const Case cases[] = {
        {"CTS flow off",
         [](PortRec* p, host::ScriptedLine& line) {
             serial::SetHardwareFlow(p, true, 100, 50, 0x08);
             line.Cts(false);
         },
         [](PortRec* p) { serial::SetHardwareFlow(p, false, 0, 0, 0); }},
        {"XON/XOFF flow off",
         [](PortRec* p, host::ScriptedLine& line) {
             serial::SetSoftwareFlow(p, true, 0, 0, 0x02);
             line.Send("\x13");
         },
         [](PortRec* p) { serial::SetSoftwareFlow(p, false, 0, 0, 0); }},
        {"XON/XOFF flow set again",
         [](PortRec* p, host::ScriptedLine& line) {
             serial::SetSoftwareFlow(p, true, 0, 0, 0x02);
             line.Send("\x13");
         },
         [](PortRec* p) { serial::SetSoftwareFlow(p, true, 0, 0, 0x02); }},
    };
    for (const Case& c : cases) {
        SetUp();  // a fresh machine for each case
        PortRec* port = OpenAt(9600, 100, 100);
        c.hold(port, *line_);
        RunUntil([] { return false; }, Chars(2, 9600));
        Put(port, "held");
        RunUntil([] { return false; }, Chars(6, 9600));
        ASSERT_EQ(line_->Received(), "") << c.what;
        ASSERT_NE(port->TxHold, serial::TxHoldNone) << c.what;
        c.release(port);
        serial::DrainOutput(port, 20);
        EXPECT_EQ(serial::PortStatus, 0) << c.what;
        RunUntil([&] { return line_->Received().size() == 4; });
        EXPECT_EQ(line_->Received(), "held") << c.what;
        serial::ClosePort(port);
    }
}

}  // namespace
}  // namespace serialtest
