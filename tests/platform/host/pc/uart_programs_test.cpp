// Programs written as a DOS program would be: polling, then interrupt-driven with a handler
// hooked through SetVector, moving bytes through each UART kind.
#include <string>

#include "hw_fixture.h"

namespace hwtest {
namespace {

using namespace uart;
using host::UartKind;

struct ProgramCase {
    UartKind kind;
    std::uint16_t base;
    std::uint8_t irq;
};

class DosProgram : public Machine, public ::testing::WithParamInterface<ProgramCase> {
protected:
    std::uint16_t base = GetParam().base;
    std::uint8_t irq = GetParam().irq;
    bool slave = irq >= 8;
    std::uint8_t vector = static_cast<std::uint8_t>(slave ? pic::kSlaveVectorBase + irq - 8
                                                          : pic::kMasterVectorBase + irq);
    std::uint16_t mask_port = slave ? pic::kSlaveMask : pic::kMasterMask;
    std::uint8_t mask_bit = static_cast<std::uint8_t>(1u << (irq & 7));
};

// Sends a text to the caller by polling THRE, and reads the caller's answer by polling
// data ready, with a bound on the polls as a careful program has.
TEST_P(DosProgram, PollingTransfer) {
    host::ScriptedLine& caller = AddUart(GetParam().kind, base, irq);
    caller.Send("answer");
    SetDivisor(1);  // 115200
    Out(kMcr, kMcrDtr | kMcrRts);
    std::string text = "hello, world";
    for (char c : text) {
        int polls = 0;
        while (!(In(kLsr) & kLsrThre) && ++polls < 100000) {
        }
        Out(kThr, static_cast<std::uint8_t>(c));
    }
    std::string got;
    for (int polls = 0; got.size() < 6 && polls < 1000000; ++polls)
        if (In(kLsr) & kLsrDataReady) got += static_cast<char>(In(kRbr));
    EXPECT_EQ(got, "answer");
    int polls = 0;
    while (!(In(kLsr) & kLsrTemt) && ++polls < 100000) {
    }
    EXPECT_EQ(caller.Received(), text);
}

// Interrupt-driven, both ways at once: the handler sends from a queue on THRE and stores
// what the caller sends, serving every cause before its EOI, as a serial driver's handler
// does. (Not in loopback: there the UART's OUT2 pin is held inactive and no request
// reaches the controller.)
TEST_P(DosProgram, InterruptDrivenTransfer) {
    host::ScriptedLine& caller = AddUart(GetParam().kind, base, irq);
    const bool fifo = host::KindInfo(GetParam().kind).fifo_size > 0;
    std::string out(300, '\0'), answer(200, '\0');
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(i * 7);
    for (std::size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<char>(255 - i * 3);
    caller.Send(answer);
    std::size_t next = 0;
    std::string in;
    int interrupts = 0;
    auto handler = [&] {
        ++interrupts;
        for (std::uint8_t iir = In(kIir); !(iir & kIirNoInterrupt); iir = In(kIir)) {
            switch (iir & kIirIdMask) {
                case kIirLineStatus:
                    In(kLsr);
                    break;
                case kIirRxData:
                case kIirCharTimeout:
                    do {
                        in += static_cast<char>(In(kRbr));
                    } while (In(kLsr) & kLsrDataReady);
                    break;
                case kIirThre:
                    // Refill the FIFO (16 bytes) or THR (1 byte); stop the interrupt when done.
                    for (int k = 0; k < (fifo ? 16 : 1) && next < out.size(); ++k)
                        Out(kThr, static_cast<std::uint8_t>(out[next++]));
                    if (next == out.size()) Out(kIer, kIerRxData | kIerLineStatus);
                    break;
                default:
                    In(kMsr);
                    break;
            }
        }
        if (slave) platform::PortOut(pic::kSlaveCommand, pic::kNonSpecificEoi);
        platform::PortOut(pic::kMasterCommand, pic::kNonSpecificEoi);
    };
    platform::FarPtr old = platform::GetVector(vector);
    {
        platform::InterruptsOff off;
        platform::SetVector(vector, pc->AddHostHandler(handler));
        SetDivisor(3);                                                       // 38400
        if (fifo) Out(kFcr, kFcrEnable | kFcrClearRx | kFcrClearTx | 0x80);  // trigger 8
        Out(kMcr, kMcrDtr | kMcrRts | kMcrOut2);
        Out(kIer, kIerRxData | kIerThre | kIerLineStatus);  // THRE at once starts the transfer
        platform::PortOut(mask_port,
                          static_cast<std::uint8_t>(platform::PortIn(mask_port) & ~mask_bit));
        if (slave)
            platform::PortOut(pic::kMasterMask,
                              static_cast<std::uint8_t>(platform::PortIn(pic::kMasterMask) &
                                                        ~(1u << pic::kCascadeIrq)));
    }
    // The foreground only waits, polling the tick count as a program waiting would.
    for (int polls = 0;
         (in.size() < answer.size() || caller.Received().size() < out.size()) && polls < 10'000'000;
         ++polls)
        platform::PeekByte(0x40, 0x6C);
    EXPECT_EQ(in, answer);
    EXPECT_EQ(caller.Received(), out);
    EXPECT_LT(interrupts, static_cast<int>(out.size() + answer.size()) + 50);
    EXPECT_EQ(In(kLsr) & kLsrOverrun, 0);
    {
        platform::InterruptsOff off;
        Out(kIer, 0);
        Out(kMcr, 0);
        platform::PortOut(mask_port,
                          static_cast<std::uint8_t>(platform::PortIn(mask_port) | mask_bit));
        platform::SetVector(vector, old);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DosProgram,
                         ::testing::Values(ProgramCase{UartKind::k8250B, 0x2F8, 3},
                                           ProgramCase{UartKind::k16450, 0x3F8, 4},
                                           ProgramCase{UartKind::k16550, 0x2E8, 3},
                                           ProgramCase{UartKind::k16550A, 0x3220,
                                                       11}),  // on the slave
                         [](const auto& info) {
                             return std::string(host::KindInfo(info.param.kind).setting) + "_irq" +
                                    std::to_string(info.param.irq);
                         });

}  // namespace
}  // namespace hwtest
