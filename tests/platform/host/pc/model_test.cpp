// Model byte and int 15h function C0h of each machine, and the answer the COM3/COM4
// address test built on them gives.
#include <ostream>
#include <vector>

#include "hw_fixture.h"
#include "platform/host/pc/config.h"

namespace hwtest {
namespace {

struct ModelCase {
    const char* model;
    std::uint8_t model_byte;
    bool service;  // int 15h C0h answers
    std::uint8_t submodel;
    bool alternate_com34;  // the machine test's verdict
    bool second_pic;       // IRQ 8-15 through IRQ 2; a card on IRQ 2 then raises IRQ 9
    friend void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.model; }
};

// The test as a DOS program makes it: model byte, then the configuration table.
bool AlternateCom34() {
    if (platform::PeekByte(0xF000, 0xFFFE) > 0xFC) return false;
    platform::Regs r;
    r.ax = 0xC000;
    platform::BiosCall(0x15, r);
    if ((r.es == 0 && r.bx == 0) || r.carry) return false;
    std::uint8_t model = platform::PeekByte(r.es, static_cast<std::uint16_t>(r.bx + 2));
    std::uint8_t sub = platform::PeekByte(r.es, static_cast<std::uint16_t>(r.bx + 3));
    if (sub & 0x80) return false;
    return model < 0xFC || (model == 0xFC && sub > 3);
}

class Models : public Machine, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(Models, ModelByteAndConfigurationService) {
    const ModelCase& c = GetParam();
    host::MachineConfig s;
    s.model = c.model;
    host::InstallSystem(*pc, s);
    EXPECT_EQ(platform::PeekByte(0xF000, 0xFFFE), c.model_byte);
    platform::Regs r;
    r.ax = 0xC000;
    platform::BiosCall(0x15, r);
    EXPECT_EQ(r.carry, !c.service);
    if (c.service) {
        EXPECT_EQ(r.ah(), 0);
        EXPECT_EQ(platform::PeekWord(r.es, r.bx), 8) << "table length";
        EXPECT_EQ(platform::PeekByte(r.es, static_cast<std::uint16_t>(r.bx + 2)), c.model_byte);
        EXPECT_EQ(platform::PeekByte(r.es, static_cast<std::uint16_t>(r.bx + 3)), c.submodel);
    } else {
        EXPECT_EQ(r.ah(), 0x86);
    }
    EXPECT_EQ(AlternateCom34(), c.alternate_com34);
    if (c.service) {
        EXPECT_EQ((platform::PeekByte(r.es, static_cast<std::uint16_t>(r.bx + 5)) & 0x40) != 0,
                  c.second_pic)
            << "the feature bit of the second controller";
    }

    // A card on the bus's IRQ 2: which vector does its request reach?
    std::vector<std::uint8_t> taken;
    for (std::uint8_t vector : {0x0A, 0x71})
        platform::SetVector(vector, pc->AddHostHandler([&taken, vector] {
            taken.push_back(vector);
            if (vector == 0x71) platform::PortOut(pic::kSlaveCommand, pic::kNonSpecificEoi);
            platform::PortOut(pic::kMasterCommand, pic::kNonSpecificEoi);
        }));
    platform::PortOut(pic::kMasterMask, 0x00);
    platform::PortOut(pic::kSlaveMask, 0x00);
    int card = pc->pics->Connect(2);
    pc->pics->SetSource(card, true);
    platform::PortIn(0x80);
    EXPECT_EQ(taken,
              std::vector<std::uint8_t>{static_cast<std::uint8_t>(c.second_pic ? 0x71 : 0x0A)});
    EXPECT_EQ(platform::PortIn(pic::kSlaveMask), c.second_pic ? 0x00 : 0xFF)
        << "A1h answers only on a second controller";
}

INSTANTIATE_TEST_SUITE_P(Machines, Models,
                         ::testing::Values(ModelCase{"pc", 0xFF, false, 0, false, false},
                                           ModelCase{"xt", 0xFE, false, 0, false, false},
                                           ModelCase{"at-early", 0xFC, false, 0, false, true},
                                           ModelCase{"at", 0xFC, true, 0x01, false, true},
                                           ModelCase{"xt286", 0xFC, true, 0x02, false, true},
                                           ModelCase{"at-clone", 0xFC, true, 0x81, false, true},
                                           ModelCase{"ps2", 0xFC, true, 0x04, true, true},
                                           ModelCase{"ps2-50", 0xFC, true, 0x04, true, true},
                                           ModelCase{"ps2-60", 0xFC, true, 0x05, true, true},
                                           ModelCase{"ps2-30", 0xFA, true, 0x00, true, false},
                                           ModelCase{"ps2-80", 0xF8, true, 0x00, true, true}));

TEST_F(Machine, UnknownModelIsRejected) {
    host::MachineConfig s;
    s.model = "cray";
    EXPECT_THROW(host::InstallSystem(*pc, s), std::runtime_error);
}

}  // namespace
}  // namespace hwtest
