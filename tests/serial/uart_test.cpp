// Opening and closing ports on the emulated UARTs: what is hooked, unmasked and written,
// what each failure leaves behind, line settings and UART detection.
#include "serial_fixture.h"

namespace serialtest {
namespace {

constexpr std::uint16_t kCom1 = 0x3F8;
constexpr std::uint8_t kCom1Vector = 0x0C;
constexpr platform::FarPtr kOldVector = platform::MakeFar(0xF000, 0xFF53);

class Uart : public SerialMachine {
protected:
    void SetUp() override {
        SerialMachine::SetUp();
        platform::SetVector(kCom1Vector, kOldVector);
        platform::PortOut(pic::kMasterMask, 0xB8);  // IRQ 3, 4, 5, 7 masked
        platform::PortOut(pic::kSlaveMask, 0xFF);
    }
    struct Snapshot {
        platform::FarPtr vector;
        std::uint8_t master, slave, ier, mcr, lcr;
        std::uint16_t divisor;
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot Take(std::uint16_t base = kCom1, std::uint8_t vector = kCom1Vector) {
        return {platform::GetVector(vector),
                platform::PortIn(pic::kMasterMask),
                platform::PortIn(pic::kSlaveMask),
                Reg(base, uart::kIer),
                Reg(base, uart::kMcr),
                Reg(base, uart::kLcr),
                Divisor(base)};
    }
};

TEST_F(Uart, OpenHooksAndUnmasksCloseWithDoorOptionsKeepsTheLineUp) {
    host::ScriptedLine& line = AddUart();
    SetDivisor(kCom1, 12, 0x1B);  // 9600, even parity, 8 bits
    SetReg(kCom1, uart::kMcr, uart::kMcrDtr);
    PortRec* port = Open();
    ASSERT_NE(port, nullptr);
    // Open: the UART's speed and format are only read.
    std::int32_t speed;
    std::uint8_t parity, data, stop;
    serial::GetLine(port, speed, parity, data, stop, false);
    EXPECT_EQ(speed, 9600);
    EXPECT_EQ(parity, serial::ParityEven);
    EXPECT_EQ(data, 8);
    EXPECT_EQ(stop, 1);
    Snapshot open = Take();
    EXPECT_EQ(open.vector, serial::IsrEntry[0]);
    EXPECT_EQ(open.master & 0x10, 0);
    EXPECT_EQ(open.ier, 0x0D);
    EXPECT_EQ(open.mcr, uart::kMcrDtr | uart::kMcrOut2);  // DTR kept, RTS not raised
    EXPECT_EQ(open.lcr, 0x1B);
    EXPECT_EQ(open.divisor, 12);
    EXPECT_EQ(port->TableIndex, 1);
    EXPECT_EQ(port->IrqSlot, 1);
    EXPECT_EQ(port->Options, serial::DefaultOptions);

    // The door's way: closing options cleared, DTR and RTS up, 8N1 at 2400.
    serial::ClearPortOptions(port, 0x30);
    serial::SetDtr(port, true);
    serial::SetRts(port, true);
    serial::SetLine(port, 2400, 0, 8, 1);
    serial::ClosePort(port);
    EXPECT_EQ(port, nullptr);
    Snapshot closed = Take();
    EXPECT_EQ(closed.vector, kOldVector);
    EXPECT_EQ(closed.master, 0xB8);
    EXPECT_EQ(closed.slave, 0xFF);
    EXPECT_EQ(closed.ier, 0);
    EXPECT_EQ(closed.mcr, uart::kMcrDtr | uart::kMcrRts);  // OUT2 off, the caller kept
    EXPECT_EQ(closed.lcr, 0x03);
    EXPECT_EQ(closed.divisor, 48);
    EXPECT_TRUE(line.Dtr());
    EXPECT_TRUE(line.Rts());
    EXPECT_TRUE(NothingTaken());
}

TEST_F(Uart, CloseWithDefaultOptionsRestoresTheUartThenDropsTheLines) {
    AddUart();
    SetDivisor(kCom1, 6, 0x03);
    SetReg(kCom1, uart::kMcr, uart::kMcrDtr | uart::kMcrRts);
    Snapshot before = Take();
    PortRec* port = Open();
    serial::SetLine(port, 57600, 1, 7, 2);
    serial::ClosePort(port);
    Snapshot after = Take();
    EXPECT_EQ(after.vector, before.vector);
    EXPECT_EQ(after.master, before.master);
    EXPECT_EQ(after.lcr, before.lcr);
    EXPECT_EQ(after.divisor, before.divisor);
    EXPECT_EQ(after.ier, before.ier);
    EXPECT_EQ(after.mcr, 0);  // option 20h: hang up
}

TEST_F(Uart, SlaveControllerIrqUnmasksCascadeAndSendsBothEois) {
    host::ScriptedLine& line = AddUart(host::UartKind::k16550A, 0x2F8, 10);
    serial::SetPortResources(1, 0, 10, 0x72);
    PortRec* port = Open(1);
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(port->Options & serial::OptionSecondPic);
    EXPECT_EQ(platform::PortIn(pic::kSlaveMask) & 0x04, 0);
    EXPECT_EQ(platform::PortIn(pic::kMasterMask) & 0x04, 0);
    line.Send("ab");
    ASSERT_TRUE(RunUntil([&] { return port->RxCount == 2; }));
    line.Send("c");
    ASSERT_TRUE(RunUntil([&] { return port->RxCount == 3; }));  // EOIs reached both chips
    EXPECT_EQ(pc->pics->Isr(0), 0);
    EXPECT_EQ(pc->pics->Isr(1), 0);
    serial::ClosePort(port);
    EXPECT_EQ(platform::PortIn(pic::kSlaveMask) & 0x04, 0x04);
    EXPECT_EQ(platform::PortIn(pic::kMasterMask) & 0x04, 0);  // the cascade stays open
}

// A BBS or resident driver that owns the port's IRQ has it unmasked when the door starts:
// every way of closing gives the controllers' mask bits back as they were found, the
// port's own and, on the second controller, the cascade's.
TEST_F(Uart, EveryWayOfClosingPutsTheMasksBackAsFound) {
    struct Mask {
        const char* what;
        std::uint8_t com, irq;
        std::uint8_t master, slave;  // as found
    };
    const Mask masks[] = {
        {"IRQ 4 found open", 0, 4, 0xA8, 0xFF},
        {"IRQ 4 found masked", 0, 4, 0xB8, 0xFF},
        {"IRQ 10 and the cascade found masked", 1, 10, 0xBC, 0xFF},
        {"IRQ 10 found open", 1, 10, 0xB8, 0xFB},
    };
    struct Way {
        const char* what;
        void (*close)(PortRec*&);
    };
    const Way ways[] = {
        {"ClosePort, the door's options",
         [](PortRec*& p) {
             serial::ClearPortOptions(p, 0x30);
             serial::ClosePort(p);
         }},
        {"ClosePort, default options", [](PortRec*& p) { serial::ClosePort(p); }},
        {"the exit step", [](PortRec*&) { serial::ClosePortsAtExit(); }},
        {"DeactivatePort putting the vector back",
         [](PortRec*& p) { serial::DeactivatePort(p, true); }},
        {"InitPort refusing the speed", nullptr},
    };
    for (const Mask& m : masks) {
        for (const Way& w : ways) {
            SetUp();  // a fresh machine for each case
            std::uint16_t base = m.com == 0 ? kCom1 : 0x2F8;
            AddUart(host::UartKind::k16550A, base, m.irq);
            serial::SetPortResources(m.com, 0, m.irq, 0);
            platform::PortOut(pic::kMasterMask, m.master);
            platform::PortOut(pic::kSlaveMask, m.slave);
            if (w.close == nullptr) {
                PortRec* port = nullptr;
                serial::InitPort(port, m.com, 50, 0, 8, 1, 100, 100, 0);
                EXPECT_EQ(serial::PortStatus, 18903) << m.what;
            } else {
                PortRec* port = Open(m.com);
                ASSERT_NE(port, nullptr) << m.what;
                std::uint8_t master = platform::PortIn(pic::kMasterMask);
                if (m.irq < 8) {
                    EXPECT_EQ(master & (1u << m.irq), 0) << m.what;
                } else {
                    EXPECT_EQ(platform::PortIn(pic::kSlaveMask) & (1u << (m.irq - 8)), 0) << m.what;
                    EXPECT_EQ(master & 0x04, 0) << m.what << ": the cascade opened";
                }
                w.close(port);
            }
            EXPECT_EQ(platform::PortIn(pic::kMasterMask), m.master) << m.what << ", " << w.what;
            EXPECT_EQ(platform::PortIn(pic::kSlaveMask), m.slave) << m.what << ", " << w.what;
            for (PortRec*& entry : serial::OpenPorts)
                if (entry) serial::ClosePort(entry);
        }
    }
}

TEST_F(Uart, TheCascadeStaysOpenWhileALineOfTheSecondControllerIsOpen) {
    platform::PortOut(pic::kMasterMask, 0xBC);
    host::ScriptedLine& line1 = AddUart(host::UartKind::k16550A, kCom1, 11);
    AddUart(host::UartKind::k16550A, 0x2F8, 10);
    serial::SetPortResources(0, 0, 11, 0);
    serial::SetPortResources(1, 0, 10, 0);
    PortRec* first = Open(1);
    PortRec* second = Open(0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    serial::ClosePort(first);
    EXPECT_EQ(platform::PortIn(pic::kMasterMask) & 0x04, 0);
    EXPECT_EQ(platform::PortIn(pic::kSlaveMask), 0xF7);  // IRQ 10 masked again, 11 open
    line1.Send("k");
    EXPECT_TRUE(RunUntil([&] { return second->RxCount == 1; }));
    serial::ClosePort(second);
    EXPECT_EQ(platform::PortIn(pic::kSlaveMask), 0xFF);
    // Closed in the order opened, the second port found the cascade open and leaves it so;
    // closed the other way round, the cascade goes back as the first port found it.
    EXPECT_EQ(platform::PortIn(pic::kMasterMask), 0xB8);
    platform::PortOut(pic::kMasterMask, 0xBC);
    first = Open(1);
    second = Open(0);
    serial::ClosePort(second);
    EXPECT_EQ(platform::PortIn(pic::kMasterMask) & 0x04, 0);
    serial::ClosePort(first);
    EXPECT_EQ(platform::PortIn(pic::kMasterMask), 0xBC);
    EXPECT_EQ(platform::PortIn(pic::kSlaveMask), 0xFF);
}

TEST_F(Uart, EveryOpenFailureLeavesNothingBehind) {
    AddUart();
    SetDivisor(kCom1, 12, 0x03);
    SetReg(kCom1, uart::kMcr, uart::kMcrDtr);
    struct Case {
        const char* what;
        std::uint8_t com;
        std::uint16_t rx, tx;
        std::uint16_t status;
    };
    const Case cases[] = {
        {"receive buffer 9", 0, 9, 100, serial::StatusOutOfRange},
        {"receive buffer 65522", 0, 65522, 100, serial::StatusOutOfRange},
        {"transmit buffer 9", 0, 100, 9, serial::StatusOutOfRange},
        {"COM index 8", 8, 100, 100, serial::StatusOutOfRange},
        {"COM index 255", 255, 100, 100, serial::StatusOutOfRange},
        // In range, but larger than the heap's biggest block (65520): the receive buffer
        // is allocated and given back.
        {"transmit buffer 65521", 0, 100, 65521, serial::StatusNoMemory},
        {"no UART at COM2", 1, 100, 100, serial::StatusNoUart},
    };
    Snapshot before = Take();
    platform::FarPtr com2_vector = platform::GetVector(0x0B);
    for (const Case& c : cases) {
        PortRec* port = reinterpret_cast<PortRec*>(0x1);
        serial::OpenPort(port, c.com, c.rx, c.tx);
        EXPECT_EQ(serial::PortStatus, c.status) << c.what;
        EXPECT_EQ(port, nullptr) << c.what;
        EXPECT_TRUE(NothingTaken()) << c.what;
        EXPECT_TRUE(Take() == before) << c.what;
        EXPECT_EQ(platform::GetVector(0x0B), com2_vector) << c.what;
    }
}

TEST_F(Uart, OpenFailsWithNoMemoryWhenTheHeapIsFull) {
    AddUart();
    std::vector<std::pair<void*, std::uint16_t>> taken;
    while (platform::MaxAvail() > 0) {
        auto size =
            static_cast<std::uint16_t>(std::min<std::uint32_t>(platform::MaxAvail(), 65520));
        taken.emplace_back(platform::AllocBlock(size), size);
    }
    heap_free_ = platform::MemAvail();
    PortRec* port = nullptr;
    serial::OpenPort(port, 0, 100, 100);
    EXPECT_EQ(serial::PortStatus, serial::StatusNoMemory);
    EXPECT_TRUE(NothingTaken());
    // Room for the record and the receive buffer, not the transmit buffer.
    platform::FreeBlock(taken.front().first, taken.front().second);
    void* filler = platform::AllocBlock(static_cast<std::uint16_t>(platform::MaxAvail() - 512));
    heap_free_ = platform::MemAvail();
    serial::OpenPort(port, 0, 300, 300);
    EXPECT_EQ(serial::PortStatus, serial::StatusNoMemory);
    EXPECT_TRUE(NothingTaken());
    (void)filler;
}

TEST_F(Uart, AFifthOpenPortFailsWith2900) {
    const std::uint16_t bases[5] = {0x3F8, 0x2F8, 0x4220, 0x4228, 0x5220};
    const std::uint8_t coms[5] = {0, 1, 4, 5, 6};
    const std::uint8_t irqs[5] = {4, 3, 5, 7, 9};
    PortRec* ports[5] = {};
    for (int i = 0; i < 5; ++i) {
        AddUart(host::UartKind::k16550A, bases[i], irqs[i]);
        serial::SetPortResources(coms[i], 0, irqs[i], static_cast<std::uint8_t>(0x60 + i));
    }
    for (int i = 0; i < 4; ++i) {
        ports[i] = Open(coms[i]);
        ASSERT_NE(ports[i], nullptr);
        EXPECT_EQ(ports[i]->TableIndex, i + 1);
        EXPECT_EQ(ports[i]->IrqSlot, i + 1);
    }
    std::uint32_t free_before = platform::MemAvail();
    platform::FarPtr vector_before = platform::GetVector(0x64);
    std::uint8_t master = platform::PortIn(pic::kMasterMask),
                 slave = platform::PortIn(pic::kSlaveMask);
    serial::OpenPort(ports[4], coms[4], 100, 100);
    EXPECT_EQ(serial::PortStatus, serial::StatusNoFreeSlot);
    EXPECT_EQ(ports[4], nullptr);
    EXPECT_EQ(platform::MemAvail(), free_before);
    EXPECT_EQ(platform::GetVector(0x64), vector_before);
    EXPECT_EQ(platform::PortIn(pic::kMasterMask), master);
    EXPECT_EQ(platform::PortIn(pic::kSlaveMask), slave);
    // A freed entry is taken again, first free first.
    serial::ClosePort(ports[1]);
    ports[1] = Open(coms[4]);
    ASSERT_NE(ports[1], nullptr);
    EXPECT_EQ(ports[1]->TableIndex, 2);
    EXPECT_EQ(ports[1]->IrqSlot, 2);
    EXPECT_EQ(platform::GetVector(0x64), serial::IsrEntry[1]);
    for (PortRec*& p : ports) serial::ClosePort(p);
    EXPECT_TRUE(NothingTaken());
}

TEST_F(Uart, SetLineWritesTheDivisorOrRefusesTheSpeed) {
    AddUart();
    PortRec* port = Open();
    SetDivisor(kCom1, 12, 0x03);
    struct Case {
        std::int32_t speed;
        std::uint16_t divisor;  // 0: refused
    };
    const Case cases[] = {{115200, 1}, {57600, 2},  {38400, 3}, {19200, 6},  {9600, 12}, {2400, 48},
                          {300, 384},  {110, 1047}, {109, 0},   {115201, 0}, {-9600, 0}};
    for (const Case& c : cases) {
        SetDivisor(kCom1, 12, 0x03);
        port->Speed = 9600;
        serial::SetLine(port, c.speed, 0, 8, 1);
        if (c.divisor == 0) {
            EXPECT_EQ(serial::PortStatus, 18903) << c.speed;
            EXPECT_EQ(Divisor(kCom1), 12) << c.speed;
            EXPECT_EQ(port->Speed, 9600) << c.speed;
        } else {
            EXPECT_EQ(serial::PortStatus, 0) << c.speed;
            EXPECT_EQ(Divisor(kCom1), c.divisor) << c.speed;
            EXPECT_EQ(port->Speed, c.speed);
        }
        EXPECT_EQ(Reg(kCom1, uart::kLcr), 0x03) << c.speed;
    }
    // Speed 0 sets only the format.
    serial::SetLine(port, 0, serial::ParityEven, 7, 1);
    EXPECT_EQ(Reg(kCom1, uart::kLcr), 0x1A);
    EXPECT_EQ(Divisor(kCom1), 12);
    serial::SetLine(port, 0, serial::ParitySpace, 5, 2);
    EXPECT_EQ(Reg(kCom1, uart::kLcr), 0x3C);
    serial::ClosePort(port);
}

TEST_F(Uart, GetLineReadsSpeedAndFormatFromTheUart) {
    AddUart();
    PortRec* port = Open();
    struct Case {
        std::uint8_t lcr;
        std::uint16_t divisor;
        std::int32_t speed;
        std::uint8_t parity, data, stop;
    };
    const Case cases[] = {
        {0x1B, 12, 9600, serial::ParityEven, 8, 1},  {0x0A, 48, 2400, serial::ParityOdd, 7, 1},
        {0x2F, 1, 115200, serial::ParityMark, 8, 2}, {0x38, 3, 38400, serial::ParitySpace, 5, 1},
        {0x10, 0, 115200, serial::ParityNone, 5, 1},  // even bit without enable: none
        {0x07, 1047, 110, serial::ParityNone, 8, 2},
    };
    for (const Case& c : cases) {
        SetDivisor(kCom1, c.divisor, c.lcr);
        std::int32_t speed = 0;
        std::uint8_t parity = 9, data = 0, stop = 0;
        serial::GetLine(port, speed, parity, data, stop, true);
        EXPECT_EQ(speed, c.speed) << std::hex << int(c.lcr);
        EXPECT_EQ(parity, c.parity) << std::hex << int(c.lcr);
        EXPECT_EQ(data, c.data);
        EXPECT_EQ(stop, c.stop);
        EXPECT_EQ(Reg(kCom1, uart::kLcr), c.lcr);  // DLAB cleared again
    }
    serial::ClosePort(port);
}

TEST_F(Uart, SetPortResourcesChangesWhatIsGivenAndTakesTheVectorOfANewIrq) {
    struct Case {
        std::uint16_t base;
        std::uint8_t irq, vector;
        std::uint16_t want_base;
        std::uint8_t want_irq, want_vector;
    };
    const Case cases[] = {
        {0, 5, 0, 0x4220, 5, 0x0D},    // an IRQ without a vector: that IRQ's vector
        {0, 10, 0, 0x4220, 10, 0x72},  // on the second controller
        {0, 2, 0, 0x4220, 2, 0x0A},    {0, 5, 0x60, 0x4220, 5, 0x60},  // a vector given is kept
        {0, 0, 0x61, 0x4220, 3, 0x61},                                 // a vector alone
        {0x3E8, 0, 0, 0x3E8, 3, 0x0B},                                 // a base alone
    };
    for (const Case& c : cases) {
        ResetTables();
        serial::SetPortResources(4, c.base, c.irq, c.vector);
        EXPECT_EQ(serial::PortStatus, 0);
        EXPECT_EQ(serial::ComBaseTable[4], c.want_base) << int(c.irq) << " " << int(c.vector);
        EXPECT_EQ(serial::ComIrqTable[4], c.want_irq) << int(c.irq) << " " << int(c.vector);
        EXPECT_EQ(serial::ComVectorTable[4], c.want_vector) << int(c.irq) << " " << int(c.vector);
    }
    ResetTables();
    serial::SetPortResources(8, 0x2F8, 3, 0x0B);
    EXPECT_EQ(serial::PortStatus, serial::StatusOutOfRange);
    serial::SetPortResources(4, 0x1234, 16, 0x0D);
    EXPECT_EQ(serial::PortStatus, serial::StatusOutOfRange);
    EXPECT_EQ(serial::ComBaseTable[4], 0x4220);
    EXPECT_EQ(serial::ComIrqTable[4], 3);
    EXPECT_EQ(serial::ComVectorTable[4], 0x0B);
}

// Every hardware interrupt vector holds its own old handler, so a vector saved from or
// restored to the wrong place shows.
class MovedPort : public Uart {
protected:
    void SetUp() override {
        Uart::SetUp();
        for (std::uint8_t v = 0x08; v <= 0x0F; ++v) platform::SetVector(v, OldHandler(v));
        for (std::uint8_t v = 0x70; v <= 0x77; ++v) platform::SetVector(v, OldHandler(v));
    }
    static platform::FarPtr OldHandler(std::uint8_t vector) {
        return platform::MakeFar(0xF000, 0x1000 + vector);
    }
    static bool AllOldHandlers() {
        for (std::uint8_t v = 0x08; v <= 0x0F; ++v)
            if (platform::GetVector(v) != OldHandler(v)) return false;
        for (std::uint8_t v = 0x70; v <= 0x77; ++v)
            if (platform::GetVector(v) != OldHandler(v)) return false;
        return true;
    }
};

TEST_F(MovedPort, ReceivesOnTheVectorOfItsIrqAndPutsBackThatVectorsOwnHandler) {
    struct Case {
        const char* what;
        std::uint8_t com;
        std::uint16_t base;
        std::uint8_t irq, vector;  // given to SetPortResources (0: not given)
        std::uint8_t hooked;
    };
    const Case cases[] = {
        {"COM2 on IRQ 5, no vector given", 1, 0x2F8, 5, 0, 0x0D},
        {"COM2 on IRQ 11, no vector given", 1, 0x2F8, 11, 0, 0x73},
        {"COM5 at COM3's address on IRQ 5", 4, 0x3E8, 5, 0x0D, 0x0D},
    };
    for (const Case& c : cases) {
        for (std::uint16_t cleared : {0x00, 0x30}) {  // default closing options, the door's
            SetUp();                                  // a fresh machine for each case
            ResetTables();
            host::ScriptedLine& line = AddUart(host::UartKind::k16550A, c.base, c.irq);
            serial::SetPortResources(c.com, c.base, c.irq, c.vector);
            PortRec* port = Open(c.com);
            ASSERT_NE(port, nullptr) << c.what;
            EXPECT_EQ(platform::GetVector(c.hooked), serial::IsrEntry[0]) << c.what;
            line.Send("k");
            EXPECT_TRUE(RunUntil([&] { return port->RxCount == 1; })) << c.what;
            serial::ClearPortOptions(port, cleared);
            serial::ClosePort(port);
            EXPECT_TRUE(AllOldHandlers()) << c.what << ", options cleared " << cleared;
        }
    }
}

TEST_F(MovedPort, Irq2IsIrq9OnAMachineWithTwoControllers) {
    struct Case {
        const char* model;
        std::uint8_t irq, vector;
        std::uint16_t mask_port;
        std::uint8_t bit;
    };
    const Case cases[] = {
        {"at", 9, 0x71, pic::kSlaveMask, 0x02},       {"xt286", 9, 0x71, pic::kSlaveMask, 0x02},
        {"at-early", 9, 0x71, pic::kSlaveMask, 0x02},  // no configuration service: the model byte
        {"xt", 2, 0x0A, pic::kMasterMask, 0x04},      {"ps2-30", 2, 0x0A, pic::kMasterMask, 0x04},
    };
    for (const Case& c : cases) {
        for (std::uint8_t vector : {0x00, 0x0A}) {  // the vector derived, or given as IRQ 2's
            SetUp();                                // a fresh machine for each case
            ResetTables();
            host::MachineConfig settings;
            settings.model = c.model;
            host::InstallSystem(*pc, settings);
            std::uint8_t master = platform::PortIn(pic::kMasterMask);
            std::uint8_t slave = platform::PortIn(pic::kSlaveMask);
            host::ScriptedLine& line = AddUart(host::UartKind::k16550A, 0x2F8, 2);
            serial::SetPortResources(1, 0, 2, vector);
            PortRec* port = Open(1);
            ASSERT_NE(port, nullptr) << c.model;
            EXPECT_EQ(port->Irq, c.irq) << c.model;
            EXPECT_EQ(platform::GetVector(c.vector), serial::IsrEntry[0]) << c.model;
            EXPECT_EQ(platform::PortIn(c.mask_port) & c.bit, 0) << c.model;
            line.Send("k");
            EXPECT_TRUE(RunUntil([&] { return port->RxCount == 1; })) << c.model;
            serial::ClearPortOptions(port, 0x30);
            serial::ClosePort(port);
            EXPECT_TRUE(AllOldHandlers()) << c.model;
            EXPECT_EQ(platform::PortIn(c.mask_port) & c.bit, c.bit) << c.model;
            if (c.irq == 9) {
                EXPECT_EQ(platform::PortIn(pic::kMasterMask), master)
                    << c.model << ": the cascade stays open";
            } else {
                EXPECT_EQ(platform::PortIn(pic::kMasterMask), master | 0x04) << c.model;
                EXPECT_EQ(platform::PortIn(pic::kSlaveMask), slave)
                    << c.model << ": no second controller";
            }
        }
    }
}

// The interrupt entry serves the port whose vector it was hooked to, also when the port's
// place in OpenPorts is another number than its entry.
TEST_F(Uart, EachInterruptEntryServesThePortHookedToIt) {
    struct Case {
        const char* what;
        bool hold_first_slot, hold_first_entry;
        int table, slot;
    };
    const Case cases[] = {
        {"interrupt slot 1 taken", true, false, 1, 2},
        {"OpenPorts entry 1 taken", false, true, 2, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        host::ScriptedLine& line = AddUart();
        PortRec other{};
        serial::IrqInUse[0] = c.hold_first_slot;
        serial::OpenPorts[0] = c.hold_first_entry ? &other : nullptr;
        PortRec* port = Open();
        ASSERT_NE(port, nullptr) << c.what;
        EXPECT_EQ(port->TableIndex, c.table) << c.what;
        EXPECT_EQ(port->IrqSlot, c.slot) << c.what;
        EXPECT_EQ(platform::GetVector(kCom1Vector), serial::IsrEntry[c.slot - 1]) << c.what;
        line.Send("k");
        EXPECT_TRUE(RunUntil([&] { return port->RxCount == 1; })) << c.what;
        serial::ClosePort(port);
        EXPECT_EQ(serial::EntryPort[c.slot - 1], nullptr) << c.what;
        serial::IrqInUse[0] = false;
        serial::OpenPorts[0] = nullptr;
        EXPECT_TRUE(NothingTaken()) << c.what;
    }
}

TEST_F(Uart, AStrayRequestThroughTheSecondControllerIsEndedOnBoth) {
    AddUart(host::UartKind::k16550A, 0x2F8, 10);
    serial::SetPortResources(1, 0, 10, 0);
    PortRec* port = Open(1);
    ASSERT_NE(port, nullptr);
    serial::ClosePort(port);
    // A request that still reaches the closed port's entry (as if its vector had not been
    // put back yet): the UART raises IRQ 10 with nobody serving it.
    platform::SetVector(0x72, serial::IsrEntry[0]);
    platform::PortOut(pic::kSlaveMask, 0xFB);
    SetReg(0x2F8, uart::kMcr, uart::kMcrOut2);
    SetReg(0x2F8, uart::kIer, uart::kIerThre);
    Run(1000);
    EXPECT_EQ(pc->pics->Isr(1), 0) << "IRQ 10 left in service blocks IRQ 11-15";
    EXPECT_EQ(pc->pics->Isr(0), 0);
}

TEST_F(Uart, DetectUartTellsTheKindsApartAndLeavesAnOffFifoOff) {
    struct Case {
        host::UartKind kind;
        std::uint8_t type;
    };
    const Case cases[] = {{host::UartKind::k8250B, serial::Uart8250B},
                          {host::UartKind::k16450, serial::Uart16450},
                          {host::UartKind::k16550, serial::Uart16550},
                          {host::UartKind::k16550A, serial::Uart16550A}};
    std::uint16_t base = 0x4220;
    for (const Case& c : cases) {
        AddUart(c.kind, base, 5);
        SetReg(base, uart::kScr, 0x5A);
        EXPECT_EQ(serial::DetectUart(base, true), c.type) << serial::UartTypeNames[c.type];
        EXPECT_EQ(Reg(base, uart::kIir) & uart::kIirFifoMask, 0) << serial::UartTypeNames[c.type];
        if (c.type != serial::Uart8250B) {
            EXPECT_EQ(Reg(base, uart::kScr), 0x5A);
        }
        base = static_cast<std::uint16_t>(base + 8);
    }
    EXPECT_EQ(serial::DetectUart(0x0300, true), serial::UartNone);
    // A FIFO found on stays on (with the 14-byte trigger).
    AddUart(host::UartKind::k16550A, 0x5220, 5);
    SetReg(0x5220, uart::kFcr, uart::kFcrEnable);
    EXPECT_EQ(serial::DetectUart(0x5220, false), serial::Uart16550A);
    EXPECT_EQ(Reg(0x5220, uart::kIir) & uart::kIirFifoMask, uart::kIirFifoMask);
    EXPECT_STREQ(serial::ParityNames[serial::ParityMark], "Mark");
}

// The 16550A's FIFOs are on while the port is open and go back as found at every close;
// an 8250B, a 16450 and the first 16550 (whose FIFO does not work) keep theirs off. What
// the FIFO holds at the close still reaches the caller: turning it off would empty it.
TEST_F(Uart, TheFifoIsOnWhileA16550AIsOpenAndGoesBackAsFound) {
    struct Case {
        host::UartKind kind;
        bool found_on;
        bool on_while_open;
    };
    const Case cases[] = {
        {host::UartKind::k8250B, false, false}, {host::UartKind::k16450, false, false},
        {host::UartKind::k16550, false, false}, {host::UartKind::k16550A, false, true},
        {host::UartKind::k16550A, true, true},
    };
    const std::string text = "the last bytes of the screen, still in the UART at the close";
    for (const Case& c : cases) {
        for (bool door_options : {true, false}) {
            SCOPED_TRACE(std::string(host::KindInfo(c.kind).name) +
                         (c.found_on ? ", found on" : ", found off") +
                         (door_options ? ", the door's close" : ", state written back"));
            TearDown();
            SetUp();
            host::ScriptedLine& line = AddUart(c.kind);
            if (c.found_on) serial::SetFifo(kCom1, true, 4);
            const std::uint8_t found = Reg(kCom1, uart::kIir) & uart::kIirFifoMask;
            PortRec* port = Open();
            ASSERT_NE(port, nullptr);
            EXPECT_EQ(Reg(kCom1, uart::kIir) & uart::kIirFifoMask,
                      c.on_while_open ? uart::kIirFifo16550A : 0);
            if (door_options) serial::ClearPortOptions(port, 0x30);
            serial::SetLine(port, 9600, 0, 8, 1);
            Put(port, text);
            // All of it handed to the UART, some bytes still in it.
            ASSERT_TRUE(RunUntil([&] { return port->TxCount == 0; }));
            serial::ClosePort(port);
            EXPECT_EQ(Reg(kCom1, uart::kIir) & uart::kIirFifoMask, found);
            RunUntil([&] { return line.Received().size() >= text.size(); });
            EXPECT_EQ(line.Received(), text);
        }
    }
}

TEST_F(Uart, InitPortSetsTheLineOrClosesAgainOnABadSpeed) {
    host::ScriptedLine& line = AddUart();
    Snapshot before = Take();
    PortRec* port = nullptr;
    serial::InitPort(port, 0, 200000, 0, 8, 1, 100, 100, 0x0047);
    EXPECT_EQ(serial::PortStatus, 18903);
    EXPECT_EQ(port, nullptr);
    EXPECT_TRUE(NothingTaken());
    EXPECT_EQ(platform::GetVector(kCom1Vector), before.vector);
    EXPECT_EQ(platform::PortIn(pic::kMasterMask), before.master);

    serial::InitPort(port, 0, 19200, serial::ParityOdd, 7, 1, 100, 100, 0x0047);
    ASSERT_EQ(serial::PortStatus, 0);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(Divisor(kCom1), 6);
    EXPECT_EQ(Reg(kCom1, uart::kLcr), 0x0A);
    EXPECT_EQ(port->Options, 0x0047);
    EXPECT_TRUE(line.Dtr());
    EXPECT_TRUE(line.Rts());
    serial::ClosePort(port);
}

TEST_F(Uart, SendBreakHoldsTheLineForAboutOneCharacter) {
    host::ScriptedLine& line = AddUart();
    PortRec* port = Open();
    serial::SetLine(port, 9600, 0, 8, 1);
    serial::SendBreak(port);
    EXPECT_EQ(Reg(kCom1, uart::kLcr) & uart::kLcrBreak, 0);
    int breaks = 0;
    for (const auto& r : line.Log())
        if (r.what == host::ScriptedLine::Record::kBreak) ++breaks;
    EXPECT_EQ(breaks, 2);  // on, then off
    serial::ClosePort(port);
}

// A UART that stopped answering: its line status never shows the transmitter empty.
class DeadUart : public host::Device {
public:
    std::uint8_t In(std::uint16_t) override { return 0; }
    void Out(std::uint16_t port, std::uint8_t value) override {
        if (port == kCom1 + uart::kThr) sent.push_back(value);
    }
    std::vector<std::uint8_t> sent;
};

TEST_F(Uart, TransmitterWaitsEndWhenTheUartNeverEmpties) {
    DeadUart dead;
    pc->Claim(kCom1, 8, &dead);
    PortRec port{};
    port.BaseAddr = kCom1;
    serial::SendImmediate(&port, 'x');
    serial::driver::SendBreak(&port);
    EXPECT_EQ(dead.sent, (std::vector<std::uint8_t>{'x', 0}));
    EXPECT_FALSE(serial::WaitLineStatus(&port, uart::kLsrTemt));
    pc->Release(&dead);
}

}  // namespace
}  // namespace serialtest
