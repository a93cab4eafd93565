// The 8259A pair: masking, edge-triggered requests, in-service state and EOI, priority,
// the cascade, the interrupt flag and the BIOS's default handler.
#include <string>
#include <vector>

#include "hw_fixture.h"

namespace hwtest {
namespace {

class PicTest : public Machine {
protected:
    void SetUp() override {
        Machine::SetUp();
        pics = pc->pics;
        ASSERT_NE(pics, nullptr);
        // All lines unmasked, as a driver would leave them for this test.
        platform::PortOut(pic::kMasterMask, 0x00);
        platform::PortOut(pic::kSlaveMask, 0x00);
    }
    // Hooks the vector of `irq` with a handler that logs the IRQ and, when `eoi`, ends it
    // as a DOS handler does (slave first, then master).
    void Hook(int irq, bool eoi = true) {
        std::uint8_t vector = static_cast<std::uint8_t>(irq < 8 ? pic::kMasterVectorBase + irq
                                                                : pic::kSlaveVectorBase + irq - 8);
        platform::FarPtr entry = pc->AddHostHandler([this, irq, eoi] {
            log.push_back(irq);
            in_handler_if.push_back(pc->InterruptFlag());
            if (!eoi) return;
            if (irq >= 8) platform::PortOut(pic::kSlaveCommand, pic::kNonSpecificEoi);
            platform::PortOut(pic::kMasterCommand, pic::kNonSpecificEoi);
        });
        platform::SetVector(vector, entry);
    }
    int Source(int irq) { return pics->Connect(irq); }
    // A new request: the line falls (if it was high) and rises, and stays high, as a
    // device holds its request until it is served.
    void Raise(int source) {
        pics->SetSource(source, false);
        pics->SetSource(source, true);
    }
    // A pulse that is over before the CPU could acknowledge it.
    void Pulse(int source) {
        pics->SetSource(source, true);
        pics->SetSource(source, false);
    }
    void Poll() { platform::PortIn(0x80); }  // any service point

    host::PicPair* pics = nullptr;
    std::vector<int> log;
    std::vector<bool> in_handler_if;
};

TEST_F(PicTest, MaskedRequestWaitsAndIsTakenWhenUnmasked) {
    Hook(4);
    int s = Source(4);
    platform::PortOut(pic::kMasterMask, 1u << 4);
    pics->SetSource(s, true);
    Poll();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(pics->Irr(0) & 0x10, 0x10) << "the request stays latched behind the mask";
    platform::PortOut(pic::kMasterMask, 0x00);
    Poll();
    EXPECT_EQ(log, (std::vector<int>{4}));
    EXPECT_EQ(in_handler_if, (std::vector<bool>{false})) << "handlers run with IF clear";
}

TEST_F(PicTest, EdgeTriggeredRequests) {
    Hook(4);
    int s = Source(4);
    pics->SetSource(s, true);
    Poll();
    Poll();
    EXPECT_EQ(log.size(), 1u) << "a line that stays high requests once";
    pics->SetSource(s, false);
    Poll();
    EXPECT_EQ(log.size(), 1u);
    pics->SetSource(s, true);
    Poll();
    EXPECT_EQ(log.size(), 2u) << "a new rising edge is a new request";
    // A request withdrawn before the CPU could take it is gone (IRR = edge latch AND line).
    {
        platform::InterruptsOff off;
        pics->SetSource(s, false);
        pics->SetSource(s, true);
        pics->SetSource(s, false);
    }
    Poll();
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(PicTest, InServiceLevelHoldsOffUntilEoi) {
    Hook(4, /*eoi=*/false);
    Hook(5);
    int s4 = Source(4), s5 = Source(5);
    Raise(s4);
    Poll();
    ASSERT_EQ(log, (std::vector<int>{4}));
    EXPECT_EQ(pics->Isr(0), 0x10);
    Raise(s4);
    Raise(s5);  // lower priority than the level in service
    Poll();
    EXPECT_EQ(log, (std::vector<int>{4})) << "nothing at or below the level in service";
    platform::PortOut(pic::kMasterCommand, pic::kNonSpecificEoi);
    Poll();
    // IRQ 4's own handler again (its second edge), which again sends no EOI: IRQ 5 waits.
    EXPECT_EQ(log, (std::vector<int>{4, 4}));
    platform::PortOut(pic::kMasterCommand, pic::kNonSpecificEoi);
    Poll();
    EXPECT_EQ(log, (std::vector<int>{4, 4, 5}));
    EXPECT_EQ(pics->Isr(0), 0x00);
}

TEST_F(PicTest, PriorityAmongPendingRequests) {
    for (int irq : {3, 4, 7, 9}) Hook(irq);
    int s7 = Source(7), s4 = Source(4), s3 = Source(3), s9 = Source(9);
    {
        platform::InterruptsOff off;
        Pulse(s7);
        pics->SetSource(s4, true);
        pics->SetSource(s3, true);
        pics->SetSource(s9, true);
    }
    // IRQ 9 enters the master on IR2, above IR3..IR7.
    EXPECT_EQ(log, (std::vector<int>{9, 3, 4})) << "IRQ 7's pulse ended before it was taken";
}

TEST_F(PicTest, CascadeDeliversSlaveVectorsAndNeedsBothEois) {
    platform::FarPtr entry = pc->AddHostHandler([this] {
        log.push_back(10);
        EXPECT_EQ(pics->Isr(0), 1u << pic::kCascadeIrq);
        EXPECT_EQ(pics->Isr(1), 1u << 2);
        // Only the slave is ended: the master's IR2 stays in service.
        platform::PortOut(pic::kSlaveCommand, pic::kNonSpecificEoi);
    });
    platform::SetVector(pic::kSlaveVectorBase + 2, entry);  // IRQ 10 = vector 72h
    Hook(11);
    int s10 = Source(10), s11 = Source(11);
    Raise(s10);
    Poll();
    ASSERT_EQ(log, (std::vector<int>{10}));
    Raise(s11);
    Poll();
    EXPECT_EQ(log, (std::vector<int>{10})) << "master IR2 still in service";
    platform::PortOut(pic::kMasterCommand, pic::kNonSpecificEoi);
    Poll();
    EXPECT_EQ(log, (std::vector<int>{10, 11}));
    // Masking the cascade line on the master hides every slave request.
    platform::PortOut(pic::kMasterMask, 1u << pic::kCascadeIrq);
    Raise(s11);
    Poll();
    EXPECT_EQ(log.size(), 2u);
    platform::PortOut(pic::kMasterMask, 0);
    Poll();
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(PicTest, NothingIsDeliveredWhileTheFlagIsClear) {
    Hook(3);
    int s = Source(3);
    {
        platform::InterruptsOff off;
        pics->SetSource(s, true);
        for (int i = 0; i < 100; ++i) Poll();
        pc->Advance(1'000'000);
        EXPECT_TRUE(log.empty());
    }
    EXPECT_EQ(log, (std::vector<int>{3})) << "taken as soon as the flag is set again";
}

TEST_F(PicTest, HandlerIsNeverNested) {
    int s3 = Source(3), s4 = Source(4);
    platform::FarPtr entry = pc->AddHostHandler([&] {
        log.push_back(4);
        platform::PortOut(pic::kMasterCommand, pic::kNonSpecificEoi);
        platform::EnableInterrupts();  // sti inside the handler
        Raise(s3);
        Poll();
        log.push_back(-4);
    });
    platform::SetVector(pic::kMasterVectorBase + 4, entry);
    Hook(3);
    Raise(s4);
    Poll();
    EXPECT_EQ(log, (std::vector<int>{4, -4, 3}));
}

TEST_F(PicTest, BiosDefaultHandlerMasksAndEndsAnUnhookedInterrupt) {
    int s = Source(5);  // vector 0Dh names no handler
    Raise(s);
    Poll();
    EXPECT_EQ(pics->Isr(0), 0) << "EOI sent, the controller is not stuck";
    EXPECT_EQ(platform::PortIn(pic::kMasterMask) & 0x20, 0x20) << "the line is masked";
    EXPECT_EQ(platform::PeekByte(0x40, 0x6B), 0x20);
    // Other lines still work.
    Hook(3);
    Raise(Source(3));
    Poll();
    EXPECT_EQ(log, (std::vector<int>{3}));
}

TEST_F(PicTest, Ocw3SelectsIrrOrIsrAndIcwSequenceSetsTheBase) {
    Hook(4, false);
    int s4 = Source(4), s6 = Source(6);
    platform::PortOut(pic::kMasterMask, 1u << 6);
    Raise(s4);
    Poll();
    Raise(s6);
    platform::PortOut(pic::kMasterCommand, 0x0A);  // OCW3: read IRR
    EXPECT_EQ(platform::PortIn(pic::kMasterCommand), 0x40);
    platform::PortOut(pic::kMasterCommand, 0x0B);  // OCW3: read ISR
    EXPECT_EQ(platform::PortIn(pic::kMasterCommand), 0x10);
    platform::PortOut(pic::kMasterCommand, 0x64);  // specific EOI for level 4
    EXPECT_EQ(platform::PortIn(pic::kMasterCommand), 0x00);

    // Re-initialisation with a new vector base: IRQ 6 then arrives at 50h + 6.
    platform::FarPtr entry = pc->AddHostHandler([this] { log.push_back(100); });
    platform::SetVector(0x56, entry);
    {
        platform::InterruptsOff off;
        platform::PortOut(pic::kMasterCommand, 0x11);  // ICW1: cascade, ICW4 needed
        platform::PortOut(pic::kMasterMask, 0x50);     // ICW2
        platform::PortOut(pic::kMasterMask, 0x04);     // ICW3
        platform::PortOut(pic::kMasterMask, 0x01);     // ICW4
        EXPECT_EQ(platform::PortIn(pic::kMasterMask), 0x00) << "ICW1 clears the mask";
        pics->SetSource(s6, false);
        pics->SetSource(s6, true);
    }
    EXPECT_EQ(log.back(), 100);
}

}  // namespace
}  // namespace hwtest
