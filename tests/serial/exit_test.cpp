// Ports still open at program end, and the door's own port steps.
#include "door/port.h"
#include "door/state.h"
#include "door/util.h"
#include "serial_fixture.h"

namespace serialtest {
namespace {

// Runs the serial library and the door's port functions against an emulated PC, then checks both
// what reached the line and what was handed back. The exit tests leave output queued and call the
// library's closing routine, looking at delivery, hang-up order and the time limit. The door tests
// fill the global configuration and door records, which OpenDoorPort reads to set the global
// DoorPort, and then inspect UART registers, interrupt vector and mask. Since those globals
// outlive a test, the door fixture resets them first.
class AtExit : public SerialMachine {};

TEST_F(AtExit, ClosesEveryOpenPortInOrderAfterLettingQueuedBytesOut) {
    host::ScriptedLine& a = AddUart(host::UartKind::k16550A, 0x3F8, 4);
    host::ScriptedLine& b = AddUart(host::UartKind::k16450, 0x2F8, 3);
    host::ScriptedLine& c = AddUart(host::UartKind::k16550A, 0x4220, 5);
    serial::SetPortResources(4, 0, 5, 0x0D);
    PortRec* first = Open(0, 1000, 1000);
    PortRec* second = Open(1, 1000, 1000);
    PortRec* door = Open(4, 1000, 1000);
    // With both 0x30 bits cleared the close leaves DTR up; the other two ports keep them set and
    // so drop the caller.
    serial::ClearPortOptions(door, 0x30);  // as the door leaves its port
    std::string screen(900, '#');
    // 900 bytes fit in a 1000-byte buffer but need about 0.94 s at 9600 bit/s, so nearly all are
    // still queued when the closing starts.
    for (PortRec* p : {first, second, door}) {
        serial::SetLine(p, 9600, 0, 8, 1);
        serial::SetModemControl(p, true, true);
        for (char ch : screen) serial::PutChar(p, static_cast<std::uint8_t>(ch));
    }
    PortRec* kept = door;  // a client's own variable
    serial::ClosePortsAtExit();
    EXPECT_EQ(kept, door);
    EXPECT_TRUE(NothingTaken());
    // The condition is never met, so this just lets three character times (about 3.1 ms) pass for
    // bytes the UART still holds after the close.
    RunUntil([&] { return false; }, Chars(3, 9600));
    // Nothing of the screen's end is lost.
    EXPECT_EQ(a.Received().size(), screen.size());
    EXPECT_EQ(a.Received(), screen);
    EXPECT_EQ(b.Received().size(), screen.size());
    EXPECT_EQ(b.Received(), screen);
    EXPECT_EQ(c.Received(), screen);
    EXPECT_TRUE(c.Dtr());  // the door's port keeps the caller
    // Default options hang up, in the order of the OpenPorts entries.
    Nanos a_hangup = 0, b_hangup = 0;
    // Later records overwrite earlier ones, so the last drop of DTR counts. Zero means no drop was
    // logged, hence the check against 0 before the two times are compared.
    for (const auto& r : a.Log())
        if (r.what == host::ScriptedLine::Record::kDtr && r.value == 0) a_hangup = r.when;
    for (const auto& r : b.Log())
        if (r.what == host::ScriptedLine::Record::kDtr && r.value == 0) b_hangup = r.when;
    EXPECT_GT(a_hangup, 0u);
    EXPECT_LT(a_hangup, b_hangup);
}

TEST_F(AtExit, AHeldTransmitterDelaysTheEndByAtMostTheDrainLimit) {
    host::ScriptedLine& a = AddUart();
    PortRec* port = Open();
    serial::SetHardwareFlow(port, true, 500, 100, 0x08);
    // With CTS low under hardware flow control the one queued byte cannot leave, so the closing
    // can end its wait only through the limit.
    a.Cts(false);
    RunTicks(1);
    serial::PutChar(port, 'h');
    std::int32_t start = serial::TickCount();
    serial::ClosePortsAtExit();
    std::int32_t waited = serial::TickCount() - start;
    EXPECT_GE(waited, serial::ExitDrainTicks);
    EXPECT_LE(waited, serial::ExitDrainTicks + 2);
    EXPECT_TRUE(NothingTaken());
}

// Plants a recognisable handler address in IRQ 3's vector, so a test can tell a restored vector
// from one still pointing at the library.
class DoorPortSteps : public SerialMachine {
protected:
    void SetUp() override {
        SerialMachine::SetUp();
        door::BbsConfig = {};
        door::DoorInfo = {};
        door::DoorPort = nullptr;
        platform::SetVector(0x0B, kOld);
    }
    void TearDown() override {
        door::DoorPort = nullptr;
        SerialMachine::TearDown();
    }
    static constexpr platform::FarPtr kOld = platform::MakeFar(0xF000, 0xFF53);
};

TEST_F(DoorPortSteps, OpensWithTheBbsResourcesAndClosesKeepingTheCaller) {
    host::ScriptedLine& line = AddUart(host::UartKind::k16550A, 0x2F8, 3);
    door::BbsConfig.SetByte(door::cfg::kComPort, 2);
    // The base is text in hexadecimal with a $ sign, the vector text in decimal: "11" is 0x0B,
    // which is 8 + IRQ 3. Port number 2 becomes index 1.
    door::BbsConfig.SetString(door::cfg::kComBase, door::cfg::kComBaseRoom, "$2F8");
    door::BbsConfig.SetByte(door::cfg::kComIrq, 3);
    door::BbsConfig.SetString(door::cfg::kComVector, door::cfg::kComVectorRoom, "11");
    door::DoorInfo.SetInt32(door::info::kBaudRate, 38400);
    serial::SetPortResources(1, 0x1000, 7, 0x0F);  // overridden by the BBS's values
    door::OpenDoorPort();
    serial::PortRec* port = door::DoorPort;
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(door::DoorPortIndex, 1);
    EXPECT_EQ(port->BaseAddr, 0x2F8);
    EXPECT_EQ(port->Irq, 3);
    EXPECT_EQ(port->Vector, 0x0B);
    EXPECT_EQ(port->RxSize, 1000);  // reopened with the door's buffers
    EXPECT_EQ(port->TxSize, 1000);
    EXPECT_EQ(port->Options & 0x30, 0);
    // 115200 / 38400 = 3.
    EXPECT_EQ(Divisor(0x2F8), 3);
    EXPECT_EQ(Reg(0x2F8, uart::kLcr), 0x03);
    EXPECT_TRUE(line.Dtr());
    EXPECT_TRUE(line.Rts());
    EXPECT_EQ(platform::GetVector(0x0B), serial::IsrEntry[0]);
    for (char c : std::string("bye")) serial::PutChar(port, static_cast<std::uint8_t>(c));
    door::DrainDoorPort(door::DoorPort, 100);
    EXPECT_EQ(serial::PortStatus, 0);
    door::CloseDoorPort(door::DoorPort);
    EXPECT_EQ(door::DoorPort, nullptr);
    door::CloseDoorPort(door::DoorPort);  // closing nothing does nothing
    EXPECT_EQ(platform::GetVector(0x0B), kOld);
    // DTR and RTS stay up for the caller, while OUT2, which gates the UART's interrupt on a PC, is
    // off.
    EXPECT_EQ(Reg(0x2F8, uart::kMcr), uart::kMcrDtr | uart::kMcrRts);
    EXPECT_TRUE(line.Dtr());
    EXPECT_TRUE(NothingTaken());
    RunUntil([&] { return line.Received() == "bye"; });
    EXPECT_EQ(line.Received(), "bye");
}

// COM3 on IRQ 5, as a BBS names it in its configuration record, with IRQ 5 open for the
// BBS's own driver: both openings use IRQ 5's vector, the caller's bytes arrive, and the
// BBS gets its vector and its open IRQ back.
TEST_F(DoorPortSteps, Com3OnTheConfiguredIrqReceivesAndGivesTheIrqBackOpen) {
    host::ScriptedLine& line = AddUart(host::UartKind::k16550A, 0x3E8, 5);
    platform::SetVector(0x0D, kOld);
    platform::PortOut(pic::kMasterMask, 0x98);  // IRQ 5 open, 3, 4 and 7 masked
    door::BbsConfig.SetByte(door::cfg::kComPort, 3);
    door::BbsConfig.SetString(door::cfg::kComBase, door::cfg::kComBaseRoom, "$3E8");
    // No vector text is set here, so the expected 0x0D has to come from the IRQ: 8 + 5 = 13.
    door::BbsConfig.SetByte(door::cfg::kComIrq, 5);
    door::OpenDoorPort();
    serial::PortRec* port = door::DoorPort;
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->BaseAddr, 0x3E8);
    EXPECT_EQ(port->Irq, 5);
    EXPECT_EQ(port->Vector, 0x0D);
    EXPECT_EQ(platform::GetVector(0x0D), serial::IsrEntry[0]);
    line.Send("hi");
    EXPECT_TRUE(RunUntil([&] { return port->RxCount == 2; }));
    door::CloseDoorPort(door::DoorPort);
    EXPECT_EQ(platform::GetVector(0x0D), kOld);
    // Comparing the whole mask shows that IRQ 5 is open again and that 3, 4 and 7 are still
    // masked.
    EXPECT_EQ(platform::PortIn(pic::kMasterMask), 0x98);
}

TEST_F(DoorPortSteps, ABaudRateOfZeroKeepsTheUartSpeedAndLocalCallsTouchNothing) {
    AddUart(host::UartKind::k16550A, 0x3F8, 4);
    // Starts from 19200 bit/s (115200 / 6) with 7 data bits and even parity, so a kept speed and a
    // changed format can be told apart. The baud rate is 0 from SetUp.
    SetDivisor(0x3F8, 6, 0x1A);
    door::BbsConfig.SetByte(door::cfg::kComPort, 1);
    door::OpenDoorPort();
    ASSERT_NE(door::DoorPort, nullptr);
    EXPECT_EQ(Divisor(0x3F8), 6);
    EXPECT_EQ(Reg(0x3F8, uart::kLcr), 0x03);  // 8N1 all the same
    door::CloseDoorPort(door::DoorPort);

    door::DoorInfo.SetFlag(door::info::kLocalMode, true);
    door::OpenDoorPort();
    door::ReopenDoorPort();
    EXPECT_EQ(door::DoorPort, nullptr);
    EXPECT_TRUE(NothingTaken());
}

TEST_F(DoorPortSteps, AFailedOpeningEndsTheProgramWithTheStatus) {
    platform::RuntimeInit();
    door::BbsConfig.SetByte(door::cfg::kComPort, 2);  // no UART on COM2
    // No exit code is expected to be -1, so it would show that the opening returned without ending
    // the program.
    int exit_code = -1;
    try {
        door::OpenDoorPort();
    } catch (const host::ProgramEnd& end) {
        exit_code = end.exit_code;
    }
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(door::DoorPort, nullptr);
    EXPECT_TRUE(NothingTaken());
    // The line on the console.
    std::string row;
    // Text memory holds a character and an attribute byte per cell, so column x of the top row is
    // at offset x * 2.
    for (int x = 0; x < 80; ++x)
        row += static_cast<char>(*pc->Linear(0xB800, static_cast<std::uint16_t>(x * 2)));
    EXPECT_EQ(row.substr(0, 27), "\xFE Failed to open port: 8906");
}

}  // namespace
}  // namespace serialtest
