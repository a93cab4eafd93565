// The FOSSIL driver on the emulated PC's FOSSIL: which driver a port opens on, and the
// slots the door leans on (carrier, line speed, the block transfers, purging, the close at
// program end) as a caller on the line sees them.
#include "platform/host/pc/fossil.h"

#include "platform/host/pc/dosfs.h"
#include "serial/fossil.h"
#include "serial_fixture.h"

namespace serialtest {
namespace {

class Fossil : public SerialMachine {
protected:
    // A FOSSIL serving COM index com, with a connected caller on its line.
    host::ScriptedLine& AddFossil(int com = 0, host::FossilConfig config = {}) {
        auto line = std::make_unique<host::ScriptedLine>(host::ModemInputs{true, true, true, false},
                                                         pc->Now());
        host::ScriptedLine& ref = *line;
        fossil = &host::AddFossilPort(*pc, com, std::move(line), config);
        return ref;
    }
    // The serial library started again with SPIN_FOSSIL as given ("" unset).
    static void Prefer(const std::string& value) {
        host::SetDosProgram("", value.empty() ? std::vector<std::string>{}
                                              : std::vector<std::string>{"SPIN_FOSSIL=" + value});
        serial::StartUartDriver();
    }
    void TearDown() override {
        for (PortRec*& entry : serial::OpenPorts)
            if (entry) entry->CloseProc(entry);
        Prefer("");
        SerialMachine::TearDown();
    }
    static bool OnFossil() { return serial::PortOps.GetChar == serial::FossilOps.GetChar; }
    void Drain(PortRec* port) {
        serial::DrainOutput(port, 100);
        EXPECT_EQ(serial::PortStatus, 0);
    }

    host::FossilPort* fossil = nullptr;
};

TEST_F(Fossil, APortOpensOnTheUartFirstOrOnTheFossilWhenAskedOrWhenNoUartAnswers) {
    struct Case {
        bool uart, fossil;
        const char* prefer;
        std::uint16_t status;
        bool on_fossil;
    };
    const Case cases[] = {
        {true, false, "", 0, false},     {false, true, "", 0, true},
        {true, true, "", 0, false},      {true, true, "1", 0, true},
        {true, false, "1", 0, false},    {true, true, "0", 0, false},
        {false, false, "", 8906, false}, {false, false, "1", 8906, false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        if (c.uart) AddUart();
        if (c.fossil) AddFossil();
        Prefer(c.prefer);
        PortRec* port = nullptr;
        serial::OpenPort(port, 0, 1000, 1000);
        SCOPED_TRACE(testing::Message() << "UART " << c.uart << ", FOSSIL " << c.fossil
                                        << ", SPIN_FOSSIL '" << c.prefer << "'");
        EXPECT_EQ(serial::PortStatus, c.status);
        EXPECT_EQ(port != nullptr, c.status == 0);
        if (port == nullptr) {
            EXPECT_TRUE(NothingTaken());
            continue;
        }
        EXPECT_EQ(OnFossil(), c.on_fossil);
        if (c.fossil) {
            EXPECT_EQ(fossil->Initialised(), c.on_fossil);
        }
        serial::ClosePort(port);
        EXPECT_TRUE(NothingTaken());
    }
}

TEST_F(Fossil, WhileAPortIsOpenTheNextOpensOnTheSameDriver) {
    AddFossil(0);
    AddUart(host::UartKind::k16550A, 0x2F8, 3);  // COM2 has a UART, which the FOSSIL does not serve
    PortRec* first = Open(0);
    ASSERT_TRUE(OnFossil());
    PortRec* second = nullptr;
    serial::OpenPort(second, 1, 1000, 1000);
    EXPECT_EQ(serial::PortStatus, 8906);
    serial::ClosePort(first);
    serial::OpenPort(second, 1, 1000, 1000);  // with none open, the UART's turn again
    EXPECT_EQ(serial::PortStatus, 0);
    EXPECT_FALSE(OnFossil());
    serial::ClosePort(second);
}

TEST_F(Fossil, CarrierFollowsTheCallersLineWithoutTheAlwaysSetBit) {
    host::ScriptedLine& line = AddFossil();
    line.WaitSeconds(1).Carrier(false);
    PortRec* port = Open();
    EXPECT_TRUE(serial::CarrierDetect(port));
    EXPECT_EQ(serial::GetModemStatus(port) & 0x0F, 0);  // no change bits from the FOSSIL
    EXPECT_TRUE(RunUntil([&] { return !serial::CarrierDetect(port); }, 2 * host::kNanosPerSecond));
}

TEST_F(Fossil, LineSpeedIsSetWhereTheFossilHasACodeAndKeptWhereItHasNone) {
    struct Case {
        std::int32_t speed;
        std::uint32_t line_bps;  // the line's rate afterwards (it starts at 9600)
        std::uint16_t status;
    };
    const Case cases[] = {{2400, 2400, 0}, {19200, 19200, 0}, {38400, 38400, 0},
                          {300, 300, 0},   {57600, 9600, 0},  {115200, 9600, 0},
                          {0, 9600, 0},    {109, 9600, 18903}};
    host::ScriptedLine& line = AddFossil();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        PortRec* port = Open();
        serial::SetLine(port, c.speed, serial::ParityEven, 7, 1);
        EXPECT_EQ(serial::PortStatus, c.status);
        EXPECT_EQ(line.Format().bits_per_second, c.line_bps);
        if (c.status == 0) {
            EXPECT_EQ(line.Format().data_bits, 7);
            EXPECT_EQ(line.Format().parity, 'E');
        }
        std::int32_t speed = 0;
        std::uint8_t parity = 0, data = 0, stop = 0;
        serial::GetLine(port, speed, parity, data, stop, true);
        EXPECT_EQ(speed, static_cast<std::int32_t>(c.line_bps));
        serial::ClosePort(port);
        // The FOSSIL keeps the line's speed for the next opening, as a UART its divisor.
        PortRec* again = Open();
        serial::SetLine(again, 9600, 0, 8, 1);
        serial::ClosePort(again);
    }
    // Bytes go out at the line's pace: two characters of 10 bits at 2400 bit/s.
    PortRec* port = Open();
    serial::SetLine(port, 2400, 0, 8, 1);
    serial::PutChar(port, 'a');
    serial::PutChar(port, 'b');
    Drain(port);
    ASSERT_TRUE(RunUntil([&] { return line.Received().size() >= 2; }));
    std::vector<Nanos> times = line.ByteTimes();
    EXPECT_NEAR(static_cast<double>(times[times.size() - 1] - times[times.size() - 2]),
                static_cast<double>(Chars(1, 2400)), 1000.0);
}

TEST_F(Fossil, BlockWriteTakesWhatFitsAndTheRestFollowsInOrder) {
    host::ScriptedLine& line = AddFossil(0, {64, 16});
    PortRec* port = Open(0, 100, 100);
    serial::SetLine(port, 38400, 0, 8, 1);
    std::string sent;
    for (int i = 0; i < 40; ++i) {
        sent += static_cast<char>('A' + i % 26);
        serial::PutChar(port, static_cast<std::uint8_t>(sent.back()));
    }
    // The FOSSIL took part of the block; the rest waits in the port's own buffer.
    std::uint16_t rx_free, tx_free, rx_used, tx_used;
    serial::BufferCounts(port, rx_free, tx_free, rx_used, tx_used);
    EXPECT_EQ(tx_used, 40);
    EXPECT_EQ(tx_free, 100 - (40 - 16));
    EXPECT_EQ(fossil->TxWaiting(), 16u);  // one of them already on the line
    Drain(port);
    EXPECT_TRUE(RunUntil([&] { return line.Received().size() == sent.size(); }));
    EXPECT_EQ(line.Received(), sent);

    // With both buffers full a byte is refused; every byte taken arrives.
    std::string more;
    std::uint16_t status = 0;
    for (int i = 0; i < 300 && status == 0; ++i) {
        serial::PutChar(port, static_cast<std::uint8_t>('a' + i % 26));
        status = serial::PortStatus;
        if (status == 0) more += static_cast<char>('a' + i % 26);
    }
    EXPECT_EQ(status, 12921);
    EXPECT_GT(more.size(), 100u);  // more than the port's own buffer holds
    Drain(port);
    EXPECT_TRUE(RunUntil([&] { return line.Received().size() == sent.size() + more.size(); }));
    EXPECT_EQ(line.Received(), sent + more);
}

TEST_F(Fossil, AFossilIsServedWithTheFunctionsItHasAndRefusedWithoutTheLeastOnes) {
    struct Case {
        const char* what;
        std::uint8_t highest;
        bool init_tells;  // BL of function 04h, else only the byte after the signature
        bool uart;        // a UART at the port too
        bool on_fossil;
    };
    const Case cases[] = {
        {"every function", 0x1B, true, false, true},
        {"told only after the signature", 0x1B, false, false, true},
        {"blocks, no information block", 0x1A, true, false, true},
        {"no blocks: a byte at a time", 0x18, true, false, true},
        {"the least: sending and a look", 0x0C, false, false, true},
        {"no look at the next byte, no UART", 0x0B, true, false, false},
        {"no look at the next byte: the UART", 0x0B, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        host::ScriptedLine* uart_line = c.uart ? &AddUart() : nullptr;
        host::FossilConfig config;
        config.rx_size = 64;
        config.tx_size = 64;
        config.highest = c.highest;
        config.init_tells_highest = c.init_tells;
        host::ScriptedLine& line = AddFossil(0, config);
        line.WaitSeconds(0.5).Send("hello, door");
        PortRec* port = nullptr;
        serial::OpenPort(port, 0, 100, 100);
        EXPECT_EQ(fossil->MissingCalls(), 0u);
        if (!c.on_fossil) {
            EXPECT_EQ(serial::PortStatus, c.uart ? 0 : 8906);
            EXPECT_EQ(port != nullptr, c.uart);
            EXPECT_FALSE(fossil->Initialised()) << "the FOSSIL gets its port back";
            if (port) {
                EXPECT_FALSE(OnFossil());
                serial::PutChar(port, 'u');
                EXPECT_TRUE(RunUntil([&] { return uart_line->Received() == "u"; }));
                serial::ClosePort(port);
            }
            EXPECT_TRUE(NothingTaken());
            continue;
        }
        ASSERT_EQ(serial::PortStatus, 0);
        ASSERT_TRUE(OnFossil());
        serial::SetLine(port, 38400, 0, 8, 1);
        EXPECT_FALSE(serial::CharReady(port)) << "nothing was sent yet";
        // More than both buffers hold, each byte after room was asked, as the door sends.
        std::string sent;
        for (int i = 0; i < 400; ++i) {
            ASSERT_TRUE(RunUntil([&] { return serial::OutputFree(port) > 0; }));
            sent += static_cast<char>(i * 13);
            serial::PutChar(port, static_cast<std::uint8_t>(sent.back()));
            ASSERT_EQ(serial::PortStatus, 0);
        }
        Drain(port);
        EXPECT_TRUE(RunUntil([&] { return line.Received().size() >= sent.size(); }));
        EXPECT_EQ(line.Received(), sent);
        std::string got;
        EXPECT_TRUE(RunUntil([&] {
            std::uint8_t ch = 0;
            while (serial::CharReady(port)) {
                serial::GetChar(port, ch);
                got += static_cast<char>(ch);
            }
            return got.size() >= 11;
        }));
        EXPECT_EQ(got, "hello, door");
        EXPECT_FALSE(serial::CharReady(port));
        EXPECT_EQ(fossil->MissingCalls(), 0u);
        serial::ClosePort(port);
        EXPECT_FALSE(fossil->Initialised());
    }
}

// A run handed to the FOSSIL driver goes byte by byte through its PutChar, each after its
// room was asked, as the door's output did before runs: the driver's batching stays its own.
TEST_F(Fossil, BlocksGoThroughPutCharOneByteACall) {
    host::ScriptedLine& line = AddFossil(0, {64, 16});
    PortRec* port = Open(0, 100, 100);
    ASSERT_TRUE(OnFossil());
    serial::SetLine(port, 38400, 0, 8, 1);
    const std::string text = "one byte a call";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const std::uint16_t taken =
            serial::PutBlock(port, bytes + i, static_cast<std::uint16_t>(text.size() - i));
        ASSERT_EQ(taken, 1);
        i += taken;
    }
    Drain(port);
    EXPECT_TRUE(RunUntil([&] { return line.Received() == text; }));
}

TEST_F(Fossil, ReceivedBytesArePeekedAndTakenInOrder) {
    host::ScriptedLine& line = AddFossil(0, {4, 64});
    line.Send("hello!");
    PortRec* port = Open(0, 100, 100);
    ASSERT_TRUE(RunUntil([&] { return fossil->RxWaiting() == 4; }));  // the caller is held back
    std::uint8_t ch = 0;
    serial::PeekChar(port, ch, 4);
    EXPECT_EQ(ch, 'l');
    serial::PeekChar(port, ch, 7);
    EXPECT_EQ(serial::PortStatus, serial::StatusBufferEmpty);
    EXPECT_EQ(ch, 0xFF);
    std::string got;
    EXPECT_TRUE(RunUntil([&] {
        while (serial::CharReady(port)) {
            serial::GetChar(port, ch);
            got += static_cast<char>(ch);
        }
        return got.size() == 6;
    }));
    EXPECT_EQ(got, "hello!");
    serial::GetChar(port, ch);
    EXPECT_EQ(serial::PortStatus, serial::StatusBufferEmpty);
    EXPECT_EQ(ch, 0xFF);
}

TEST_F(Fossil, PurgeEmptiesThePortsBuffersAndTheFossils) {
    host::ScriptedLine& line = AddFossil();
    line.Send("abcdef");
    PortRec* port = Open();
    serial::SetLine(port, 2400, 0, 8, 1);
    ASSERT_TRUE(RunUntil([&] { return fossil->RxWaiting() == 6; }));
    std::uint8_t ch = 0;
    serial::GetChar(port, ch);  // the rest now waits in the port's buffer
    for (int i = 0; i < 300; ++i) serial::PutChar(port, '#');
    std::uint16_t rx_free, tx_free, rx_used, tx_used;
    serial::BufferCounts(port, rx_free, tx_free, rx_used, tx_used);
    serial::FlushBuffers(port, true, true);
    serial::BufferCounts(port, rx_free, tx_free, rx_used, tx_used);
    EXPECT_EQ(rx_used, 0);
    EXPECT_EQ(tx_used, 0);
    EXPECT_FALSE(serial::CharReady(port));
    RunTicks(10);
    EXPECT_LE(line.Received().size(), 1u);  // only the character already on the line
}

TEST_F(Fossil, ProgramEndDeinitialisesThePortAndLeavesDtrAsTheOptionsSay) {
    struct Case {
        std::uint16_t cleared;  // closing options the client cleared
        bool dtr_after;
    };
    for (const Case& c : {Case{0x30, true}, Case{0, false}}) {
        TearDown();
        SetUp();
        host::ScriptedLine& line = AddFossil();
        PortRec* port = Open();
        serial::ClearPortOptions(port, c.cleared);
        serial::SetDtr(port, true);
        serial::SetRts(port, true);
        for (char b : std::string("bye")) serial::PutChar(port, static_cast<std::uint8_t>(b));
        EXPECT_TRUE(fossil->Initialised());
        serial::ClosePortsAtExit();
        EXPECT_FALSE(fossil->Initialised());
        EXPECT_EQ(line.Dtr(), c.dtr_after);
        EXPECT_EQ(line.Received(), "bye");  // drained before the close
        EXPECT_TRUE(NothingTaken());
    }
}

}  // namespace
}  // namespace serialtest
