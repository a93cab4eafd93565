// What an open port keeps across the operations that change its state: a saved state
// written back, the interrupt switched off and on, a flush while the remote is stopped,
// and the line errors gathered while the line status is read afresh.
#include "serial_fixture.h"

namespace serialtest {
namespace {

constexpr std::uint16_t kCom1 = 0x3F8;
constexpr std::uint8_t kCom1Vector = 0x0C;
constexpr platform::FarPtr kOldVector = platform::MakeFar(0xF000, 0xFF53);

class PortState : public SerialMachine {
protected:
    PortRec* OpenAt(std::int32_t speed, std::uint16_t rx = 100, std::uint16_t tx = 100,
                    host::UartKind kind = host::UartKind::k16550A) {
        platform::SetVector(kCom1Vector, kOldVector);
        platform::PortOut(pic::kMasterMask, 0xB8);  // IRQ 4 masked, as the BIOS leaves it
        line_ = &AddUart(kind);
        PortRec* port = Open(0, rx, tx);
        serial::SetLine(port, speed, 0, 8, 1);
        return port;
    }
    int CountOf(std::uint8_t byte) const { return SerialMachine::CountOf(*line_, byte); }
    host::ScriptedLine* line_ = nullptr;
};

// The state saved at the opening leads the vector back to the previous handler: the bytes
// still queued must not switch the transmit interrupt on again for it.
// What the UART held goes out, no more: the shift register and the holding register, or
// with the 16550A's FIFO on (since the opening) the FIFO, turned off only once empty.
TEST_F(PortState, WritingBackTheOpeningsStateWithBytesQueuedLeavesTheUartAsFound) {
    for (host::UartKind kind : {host::UartKind::k16450, host::UartKind::k16550A}) {
        SCOPED_TRACE(host::KindInfo(kind).name);
        SetUp();  // a fresh machine for each case
        PortRec* port = OpenAt(2400, 100, 100, kind);
        const std::string text = "bytes still queued, and more bytes behind them";
        Put(port, text);
        RunUntil([] { return false; }, Chars(1.5, 2400));
        const std::size_t held = text.size() - port->TxCount;  // handed to the UART
        ASSERT_GT(port->TxCount, 10);                          // and more still queued
        serial::RestoreUartState(port, port->Saved);
        RunUntil([] { return false; }, Chars(text.size(), 2400));
        EXPECT_EQ(Reg(kCom1, uart::kIer), 0);
        EXPECT_EQ(Reg(kCom1, uart::kIir) & uart::kIirFifoMask, 0);  // the FIFO off, as found
        EXPECT_EQ(platform::GetVector(kCom1Vector), kOldVector);
        EXPECT_EQ(platform::PortIn(pic::kMasterMask), 0xB8);
        EXPECT_EQ(line_->Received(), text.substr(0, held));
        serial::ClosePort(port);
        EXPECT_EQ(platform::GetVector(kCom1Vector), kOldVector);
        EXPECT_EQ(platform::PortIn(pic::kMasterMask), 0xB8);
    }
}

TEST_F(PortState, ActivatingAPortWithBytesQueuedSendsThem) {
    for (bool in_flight : {false, true}) {
        SetUp();  // a fresh machine for each case
        PortRec* port = OpenAt(9600);
        const std::string text = "queued while switched off";
        if (in_flight) {
            // Deactivated in the middle of sending.
            Put(port, text);
            RunUntil([&] { return line_->Received().size() >= 3; });
            serial::DeactivatePort(port, false);
        } else {
            serial::DeactivatePort(port, false);
            Put(port, text);
        }
        RunUntil([] { return false; }, Chars(5, 9600));
        serial::ActivatePort(port, true);
        serial::DrainOutput(port, 20);
        EXPECT_EQ(serial::PortStatus, 0) << in_flight;
        EXPECT_EQ(port->TxCount, 0) << in_flight;
        RunUntil([&] { return line_->Received().size() >= text.size(); });
        EXPECT_EQ(line_->Received(), text) << in_flight;
        serial::ClosePort(port);
    }
}

// A flush of what came in ends the XOFF this side sent: the XON reaches the line whether
// the bytes to send are flushed too or fill the transmit buffer.
TEST_F(PortState, AFlushAfterAnXoffSendsTheXon) {
    struct Case {
        const char* what;
        bool flush_tx;
        std::size_t queued;
    };
    const Case cases[] = {
        {"both buffers flushed", true, 40},
        {"the receive buffer flushed, the transmit buffer full", false, 100},
    };
    for (const Case& c : cases) {
        SetUp();  // a fresh machine for each case
        PortRec* port = OpenAt(9600);
        serial::SetSoftwareFlow(port, true, 20, 10, 0x01);
        line_->Send(std::string(25, 'r'));
        ASSERT_TRUE(RunUntil([&] { return port->RxCount == 25; })) << c.what;
        ASSERT_TRUE(port->XoffSent) << c.what;
        Put(port, std::string(c.queued, 'q'));
        serial::FlushBuffers(port, true, c.flush_tx);
        EXPECT_FALSE(port->XoffSent) << c.what;
        EXPECT_EQ(serial::SoftwareFlowState(port), 1) << c.what;
        EXPECT_TRUE(RunUntil([&] { return CountOf(0x11) == 1; }, Chars(4, 9600))) << c.what;
        RunUntil([&] { return CountOf('q') == 100; });
        EXPECT_EQ(CountOf(0x11), 1) << c.what;
        if (c.flush_tx)
            EXPECT_LE(CountOf('q'), 2) << c.what;  // what the UART already held
        else
            EXPECT_EQ(CountOf('q'), 100) << c.what;
        serial::ClosePort(port);
    }
}

// An overrun gathered from the line status register and not yet reported by GetChar stays
// in LineStatus through every operation that reads the register afresh.
TEST_F(PortState, LineErrorsGatheredSurviveAFreshLineStatusRead) {
    struct Case {
        const char* what;
        void (*before)(PortRec*);  // before the overrun
        void (*op)(PortRec*, serial::UartState&);
    };
    const Case cases[] = {
        {"SetLine", nullptr,
         [](PortRec* p, serial::UartState&) { serial::SetLine(p, 9600, 0, 8, 1); }},
        {"ActivatePort", [](PortRec* p) { serial::DeactivatePort(p, false); },
         [](PortRec* p, serial::UartState&) { serial::ActivatePort(p, true); }},
        {"RestoreUartState", nullptr,
         [](PortRec* p, serial::UartState& s) { serial::RestoreUartState(p, s); }},
        {"GetLineStatus", nullptr,
         [](PortRec* p, serial::UartState&) {
             std::uint8_t lsr = serial::GetLineStatus(p);
             EXPECT_TRUE(lsr & uart::kLsrOverrun);
             EXPECT_TRUE(lsr & uart::kLsrThre);  // the rest as the register shows it now
         }},
    };
    for (const Case& c : cases) {
        SetUp();  // a fresh machine for each case
        PortRec* port = OpenAt(9600, 100, 100, host::UartKind::k16450);
        serial::UartState state;
        serial::SaveUartState(port, state);
        if (c.before) c.before(port);
        {
            platform::InterruptsOff off;
            line_->Send("ab");  // 'b' overruns 'a' in the receive buffer register
            RunUntil([] { return false; }, Chars(2.5, 9600));
            (void)serial::ReadLineStatus(port);
            c.op(port, state);
        }
        EXPECT_TRUE(port->LineStatus & uart::kLsrOverrun) << c.what;
        serial::ClosePort(port);
    }
    // Opening a port starts afresh: an overrun the UART showed before is not the port's.
    SetUp();
    host::ScriptedLine& line = AddUart(host::UartKind::k16450);
    SetDivisor(kCom1, 12, 0x03);
    line.Send("ab");
    RunUntil([] { return false; }, Chars(2.5, 9600));
    ASSERT_TRUE(Reg(kCom1, uart::kLsr) & uart::kLsrOverrun);
    line.Send("cd");
    RunUntil([] { return false; }, Chars(2.5, 9600));
    PortRec* port = Open();
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->LineStatus & uart::kLsrErrors, 0);
    serial::ClosePort(port);
}

}  // namespace
}  // namespace serialtest
