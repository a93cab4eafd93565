// The operation table, the status word and the convenience operations.
#include <functional>
#include <vector>

#include "serial_fixture.h"

namespace serialtest {
namespace {

class OpsTable : public SerialMachine {};

// Every slot but 19 before the driver: status 8905, 0 or false, no out parameter written.
TEST_F(OpsTable, StandByDefaultsAnswer8905AndWriteNothing) {
    serial::PortOpsTable t{};
    serial::FillStandBy(t);
    EXPECT_EQ(t.ReportPortError, nullptr);
    PortRec rec{};
    PortRec* p = &rec;
    PortRec* const sentinel = reinterpret_cast<PortRec*>(0x1234);
    std::int32_t speed = 77;
    std::uint8_t b1 = 0xAA, b2 = 0xAA, b3 = 0xAA;
    bool f1 = true, f2 = true;
    std::uint16_t w1 = 5, w2 = 5, w3 = 5, w4 = 5;
    serial::UartState state{};
    state.SavedIer = 0x5A;
    const std::vector<std::function<int()>> calls = {
        [&] {
            PortRec* q = sentinel;
            t.InitPort(q, 0, 9600, 0, 8, 1, 100, 100, 0);
            return q == sentinel;
        },
        [&] {
            PortRec* q = sentinel;
            t.OpenPort(q, 0, 100, 100);
            return q == sentinel;
        },
        [&] {
            PortRec* q = sentinel;
            t.ClosePort(q);
            return q == sentinel;
        },
        [&] {
            t.SetLine(p, 9600, 0, 8, 1);
            return 1;
        },
        [&] {
            t.GetLine(p, speed, b1, b2, b3, true);
            return speed == 77 && b1 == 0xAA && b2 == 0xAA && b3 == 0xAA;
        },
        [&] {
            t.SetModemControl(p, true, true);
            return 1;
        },
        [&] {
            t.GetModemControl(p, f1, f2);
            return f1 && f2;
        },
        [&] {
            t.GetChar(p, b1);
            return b1 == 0xAA;
        },
        [&] {
            t.PeekChar(p, b1, 1);
            return b1 == 0xAA;
        },
        [&] {
            t.PutChar(p, 'x');
            return 1;
        },
        [&] {
            t.StartTransmit(p);
            return 1;
        },
        [&] { return t.CharReady(p) == false; },
        [&] { return t.TransmitReady(p) == false; },
        [&] {
            t.SendBreak(p);
            return 1;
        },
        [&] {
            t.ActivatePort(p, true);
            return 1;
        },
        [&] {
            t.DeactivatePort(p, true);
            return 1;
        },
        [&] {
            t.SaveUartState(p, state);
            return state.SavedIer == 0x5A;
        },
        [&] {
            t.RestoreUartState(p, state);
            return 1;
        },
        [&] { return t.GetLineStatus(p) == 0; },
        [&] { return t.GetModemStatus(p) == 0; },
        [&] {
            t.SetHardwareFlow(p, true, 20, 10, 1);
            return 1;
        },
        [&] { return t.HardwareFlowState(p) == 0; },
        [&] {
            t.SetSoftwareFlow(p, true, 20, 10, 1);
            return 1;
        },
        [&] { return t.SoftwareFlowState(p) == 0; },
        [&] {
            t.SetFlowChars(p, 1, 2, true);
            return 1;
        },
        [&] {
            t.BufferCounts(p, w1, w2, w3, w4);
            return w1 == 5 && w2 == 5 && w3 == 5 && w4 == 5;
        },
        [&] {
            t.FlushBuffers(p, true, true);
            return 1;
        },
        [&] {
            t.SetPortResources(0, 0x2F8, 3, 0x0B);
            return 1;
        },
    };
    ASSERT_EQ(calls.size(), 28u);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        serial::PortStatus = 0;
        EXPECT_TRUE(calls[i]()) << "call " << i;
        EXPECT_EQ(serial::PortStatus, serial::StatusNoDriver) << "call " << i;
    }
    EXPECT_EQ(serial::ComBaseTable[0], 0x3F8);  // the stand-by SetPortResources stored nothing
}

// Which operation sits in which slot is fixed where the table is declared (a slot of the
// wrong type or place does not compile); here the driver's start-up replaces every
// stand-by default, and slot n is the n-th pointer of the table.
TEST_F(OpsTable, DriverReplacesEveryStandByDefault) {
    serial::PortOpsTable standby{};
    serial::FillStandBy(standby);
    for (int n = 1; n <= serial::PortOpsSlots; ++n) {
        EXPECT_NE(serial::SlotOf(serial::PortOps, n), nullptr) << "slot " << n;
        if (n != 19) {
            EXPECT_NE(serial::SlotOf(serial::PortOps, n), serial::SlotOf(standby, n))
                << "slot " << n;
        }
    }
    using F = void (*)();
    EXPECT_EQ(serial::SlotOf(serial::PortOps, 3), reinterpret_cast<F>(serial::driver::ClosePort));
    EXPECT_EQ(serial::SlotOf(serial::PortOps, 8), reinterpret_cast<F>(serial::driver::GetChar));
    EXPECT_EQ(serial::SlotOf(serial::PortOps, 19),
              reinterpret_cast<F>(serial::ReportPortErrorProc));
    EXPECT_EQ(serial::SlotOf(serial::PortOps, 29),
              reinterpret_cast<F>(serial::driver::SetPortResources));
}

std::uint32_t g_seen_data = 0;
std::uint16_t g_seen_code = 0;
int g_handler_calls = 0;
void RecordingHandler(std::uint32_t data, std::uint16_t& code) {
    g_seen_data = data;
    g_seen_code = code;
    ++g_handler_calls;
    code = 1;  // must not reach PortStatus
}

TEST_F(OpsTable, ReportPortErrorOffsetHandlerAndPlainCodes) {
    struct Case {
        bool plain;
        bool handler;
        std::uint16_t code, status;
    };
    const Case cases[] = {
        {false, false, 12921, 12921},
        {true, false, 12921, 2921},
        {false, true, 18903, 18903},
        {true, true, 12922, 2922},
    };
    for (const Case& c : cases) {
        PortRec rec{};
        rec.PlainCodes = c.plain;
        rec.ErrorHandler = c.handler ? RecordingHandler : serial::DefaultErrorHandler;
        rec.HandlerData = 0xCAFEF00D;
        g_handler_calls = 0;
        serial::ReportPortError(&rec, c.code);
        EXPECT_EQ(serial::PortStatus, c.status);
        EXPECT_EQ(g_handler_calls, c.handler ? 1 : 0);
        if (c.handler) {
            EXPECT_EQ(g_seen_data, 0xCAFEF00Du);
            EXPECT_EQ(g_seen_code, c.code);
        }
    }
}

TEST_F(OpsTable, ClearPortOptionsKeepsTheSecondControllerBit) {
    PortRec rec{};
    rec.Options = 0x1077;
    serial::ClearPortOptions(&rec, 0xFFFF);
    EXPECT_EQ(rec.Options, 0x1000);
    rec.Options = 0x0077;
    serial::ClearPortOptions(&rec, 0x30);
    EXPECT_EQ(rec.Options, 0x0047);
}

TEST_F(OpsTable, CarrierDetectKeepsLatchedBitsTakeModemStatusClearsThem) {
    PortRec rec{};
    rec.ModemStatus = uart::kMsrDcd | uart::kMsrDeltaDcd | uart::kMsrDeltaCts;
    EXPECT_TRUE(serial::CarrierDetect(&rec));
    EXPECT_EQ(rec.ModemStatus, uart::kMsrDcd | uart::kMsrDeltaDcd | uart::kMsrDeltaCts);
    EXPECT_EQ(serial::TakeModemStatus(&rec, 0xF0),
              uart::kMsrDcd | uart::kMsrDeltaDcd | uart::kMsrDeltaCts);
    EXPECT_EQ(rec.ModemStatus, uart::kMsrDcd);
    rec.ModemStatus = uart::kMsrCts;
    EXPECT_FALSE(serial::CarrierDetect(&rec));
}

class AltCom : public SerialMachine {
protected:
    // Model byte at F000:FFFE and an int 15h C0h answer with a table at F000:E6F5.
    void Machine(std::uint8_t model_byte, bool carry, bool table, std::uint8_t model,
                 std::uint8_t sub) {
        *pc->Linear(0xF000, 0xFFFE) = model_byte;
        *pc->Linear(0xF000, 0xE6F5 + 2) = model;
        *pc->Linear(0xF000, 0xE6F5 + 3) = sub;
        pc->SetBios(0x15, [=](platform::Regs& r) {
            if (r.ah() != 0xC0) return;
            r.carry = carry;
            if (table) {
                r.es = 0xF000;
                r.bx = 0xE6F5;
            }
        });
    }
};

TEST_F(AltCom, DecidesFromModelByteAndConfigurationTable) {
    struct Case {
        std::uint8_t model_byte;
        bool carry, table;
        std::uint8_t model, sub;
        bool alt;
    };
    const Case cases[] = {
        {0xFE, false, true, 0xF8, 0x00, false},  // XT model byte: never asked
        {0xFF, false, true, 0xF8, 0x00, false},
        {0xFC, false, true, 0xFC, 0x04, true},
        {0xFC, false, true, 0xFC, 0x03, false},
        {0xFC, false, true, 0xFB, 0x00, true},
        {0xF8, false, true, 0xF8, 0x0C, true},
        {0xF8, false, true, 0xF8, 0x8C, false},   // submodel bit 7
        {0xFC, true, true, 0xF8, 0x00, false},    // carry: no service
        {0xFC, false, false, 0xF8, 0x00, false},  // ES:BX left 0
    };
    for (const Case& c : cases) {
        Machine(c.model_byte, c.carry, c.table, c.model, c.sub);
        EXPECT_EQ(serial::AltComMachine(), c.alt)
            << std::hex << int(c.model_byte) << " " << int(c.model) << " " << int(c.sub);
    }
}

// COM3 and COM4 take the set Com34Mode chooses for what the BBS did not configure; what it
// configured is the port it means, and bytes arrive there.
TEST_F(AltCom, Com3And4TakeTheirSetOnlyWhereNothingIsConfigured) {
    struct Case {
        const char* what;
        std::uint8_t mode, com;
        std::uint16_t base;
        std::uint8_t irq, vector;  // given to SetPortResources (0: not given)
        std::uint16_t want_base;
        std::uint8_t want_irq, want_vector;
    };
    const Case cases[] = {
        {"alternate machine, nothing configured", 2, 2, 0, 0, 0, 0x3220, 3, 0x0B},
        {"alternate machine, all three configured", 2, 2, 0x3E8, 5, 0x0D, 0x3E8, 5, 0x0D},
        {"alternate machine, base and IRQ configured", 2, 2, 0x3E8, 5, 0, 0x3E8, 5, 0x0D},
        {"alternate machine, the IRQ alone", 2, 2, 0, 5, 0, 0x3220, 5, 0x0D},
        {"alternate machine, the base alone", 2, 3, 0x2E8, 0, 0, 0x2E8, 3, 0x0B},
        {"standard set, COM4's IRQ alone", 1, 3, 0, 5, 0, 0x2E8, 5, 0x0D},
        {"alternate set, COM4 on the second controller", 0, 3, 0, 10, 0, 0x3228, 10, 0x72},
        {"tables left alone", 3, 2, 0, 5, 0, 0x3E8, 5, 0x0D},
    };
    for (const Case& c : cases) {
        SetUp();  // a fresh machine for each case
        ResetTables();
        Machine(0xFC, false, true, 0xFC, 0x04);
        serial::Com34Mode = c.mode;
        host::ScriptedLine& line = AddUart(host::UartKind::k16550A, c.want_base, c.want_irq);
        serial::SetPortResources(c.com, c.base, c.irq, c.vector);
        PortRec* port = Open(c.com);
        ASSERT_NE(port, nullptr) << c.what;
        EXPECT_EQ(port->BaseAddr, c.want_base) << c.what;
        EXPECT_EQ(port->Irq, c.want_irq) << c.what;
        EXPECT_EQ(port->Vector, c.want_vector) << c.what;
        line.Send("k");
        EXPECT_TRUE(RunUntil([&] { return port->RxCount == 1; })) << c.what;
        serial::ClosePort(port);
        // A second opening keeps what was configured.
        port = Open(c.com);
        ASSERT_NE(port, nullptr) << c.what;
        EXPECT_EQ(port->BaseAddr, c.want_base) << c.what;
        serial::ClosePort(port);
    }
}

TEST_F(OpsTable, SetDtrAndSetRtsKeepTheOtherLineAndOut2) {
    host::ScriptedLine& line = AddUart();
    PortRec* port = Open();
    serial::SetModemControl(port, true, true);
    serial::SetDtr(port, false);
    EXPECT_EQ(Reg(0x3F8, uart::kMcr), uart::kMcrRts | uart::kMcrOut2);
    EXPECT_FALSE(line.Dtr());
    EXPECT_TRUE(line.Rts());
    serial::SetRts(port, false);
    serial::SetDtr(port, true);
    EXPECT_EQ(Reg(0x3F8, uart::kMcr), uart::kMcrDtr | uart::kMcrOut2);
    serial::ClosePort(port);
}

}  // namespace
}  // namespace serialtest
