#include "platform/host/pc/pic.h"

#include "platform/host/pc/install.h"
#include "platform/host/pc/trace.h"
#include "platform/pic_regs.h"

namespace host {

namespace {

constexpr std::uint8_t kIcw1 = 0x10;  // command port, bit 4: start of ICW1..ICW4
constexpr std::uint8_t kIcw1NeedIcw4 = 0x01;
constexpr std::uint8_t kIcw1Single = 0x02;
constexpr std::uint8_t kOcw3 = 0x08;  // command port, bits 4-3 = 01: OCW3
constexpr std::uint8_t kOcw3ReadRegister = 0x02;
constexpr std::uint8_t kOcw3ReadIsr = 0x01;
constexpr std::uint8_t kOcw2Specific = 0x40;
constexpr std::uint8_t kOcw2LevelMask = 0x07;
// BIOS data area byte where an AT BIOS's default handler notes an unexpected interrupt
// (the IRQ level bits, or FFh when no level was in service).
constexpr std::uint16_t kBiosIntrFlagOff = 0x006B;

// IR0 is the highest priority: the lowest set bit, -1 for none.
int HighestBit(std::uint8_t bits) { return bits ? __builtin_ctz(bits) : -1; }

}  // namespace

void PicPair::Chip::SetLevel(int line, bool high) {
    auto bit = static_cast<std::uint8_t>(1u << line);
    if (high && !(level & bit)) edge |= bit;  // low-to-high transition
    if (high) {
        level |= bit;
    } else {
        level &= static_cast<std::uint8_t>(~bit);
    }
}

int PicPair::Chip::Pending() const {
    int request = HighestBit(static_cast<std::uint8_t>(Irr() & ~imr));
    if (request < 0) return -1;
    int in_service = HighestBit(isr);
    if (in_service >= 0 && in_service <= request) return -1;  // fully nested mode
    return request;
}

void PicPair::Chip::NonSpecificEoi() {
    int level_in_service = HighestBit(isr);
    if (level_in_service >= 0) isr &= static_cast<std::uint8_t>(~(1u << level_in_service));
}

PicPair::PicPair(Pc& pc) : pc_(pc), trace_(TraceOf(pc, kTracePic)) {
    chips_[0].vector_base = pic::kMasterVectorBase;
    chips_[1].vector_base = pic::kSlaveVectorBase;
    // As the BIOS leaves them: only the timer, keyboard and cascade lines enabled.
    chips_[0].imr = static_cast<std::uint8_t>(~((1u << 0) | (1u << 1) | (1u << pic::kCascadeIrq)));
    chips_[1].imr = 0xFF;
    pc_.Claim(pic::kMasterCommand, 2, this);
    pc_.Claim(pic::kSlaveCommand, 2, this);
}

PicPair::~PicPair() {
    if (pc_.pics == this) pc_.pics = nullptr;
}

std::uint8_t PicPair::In(std::uint16_t port) {
    Chip& chip = chips_[port >= pic::kSlaveCommand ? 1 : 0];
    std::uint8_t value = (port & 1) != 0 ? chip.imr : chip.read_isr ? chip.isr : chip.Irr();
    if (trace_) [[unlikely]]
        TraceIn(port, value);
    return value;
}

void PicPair::TraceIn(std::uint16_t port, std::uint8_t value) const {
    const Chip& chip = chips_[port >= pic::kSlaveCommand ? 1 : 0];
    const char* name = (port & 1) != 0 ? "IMR" : chip.read_isr ? "ISR" : "IRR";
    trace_->Line(pc_.Now(), "PIC%d %s -> %02X", port >= pic::kSlaveCommand ? 2 : 1, name, value);
}

// Named as the chip takes the byte, before it does.
void PicPair::TraceOut(std::uint16_t port, std::uint8_t value) const {
    const int number = port >= pic::kSlaveCommand ? 2 : 1;
    const Chip& chip = chips_[number - 1];
    const char* name = "OCW2";
    if ((port & 1) != 0) {
        static constexpr const char* kSteps[5] = {"IMR", "IMR", "ICW2", "ICW3", "ICW4"};
        name = kSteps[chip.init_step];
    } else if (value & kIcw1) {
        name = "ICW1";
    } else if (value & kOcw3) {
        name = "OCW3";
    } else if ((value & pic::kNonSpecificEoi) != 0) {
        if (value & kOcw2Specific) {
            trace_->Line(pc_.Now(), "PIC%d EOI %d", number, value & kOcw2LevelMask);
        } else {
            trace_->Line(pc_.Now(), "PIC%d EOI", number);
        }
        return;
    }
    trace_->Line(pc_.Now(), "PIC%d %s <- %02X", number, name, value);
}

void PicPair::TraceEvent(int irq, const char* what) const {
    trace_->Line(pc_.Now(), "IRQ%d %s", irq, what);
}

void PicPair::TraceDelivered(int irq, std::uint8_t vector) const {
    // A spurious IRQ 7 is delivered without its in-service bit.
    const bool spurious = irq == 7 && !(chips_[0].isr & 0x80);
    trace_->Line(pc_.Now(), "IRQ%d delivered: vector %02X%s", irq, vector,
                 spurious ? " (spurious)" : "");
}

void PicPair::Out(std::uint16_t port, std::uint8_t value) {
    if (trace_) [[unlikely]]
        TraceOut(port, value);
    Chip& chip = chips_[port >= pic::kSlaveCommand ? 1 : 0];
    if ((port & 1) != 0) {
        switch (chip.init_step) {
            case 2:
                chip.vector_base = static_cast<std::uint8_t>(value & 0xF8);
                chip.init_step = chip.single ? (chip.icw4_needed ? 4 : 0) : 3;
                break;
            case 3:  // ICW3: cascade wiring, fixed on an AT
                chip.init_step = chip.icw4_needed ? 4 : 0;
                break;
            case 4:  // ICW4: 8086 mode, normal EOI
                chip.init_step = 0;
                break;
            default:
                chip.imr = value;  // OCW1
                break;
        }
    } else if (value & kIcw1) {
        chip.init_step = 2;
        chip.icw4_needed = (value & kIcw1NeedIcw4) != 0;
        chip.single = (value & kIcw1Single) != 0;
        chip.edge = 0;
        chip.isr = 0;
        chip.imr = 0;
        chip.read_isr = false;
    } else if (value & kOcw3) {
        if (value & kOcw3ReadRegister) chip.read_isr = (value & kOcw3ReadIsr) != 0;
    } else if ((value & pic::kNonSpecificEoi) != 0) {  // OCW2 with EOI
        if (value & kOcw2Specific) {
            chip.isr &= static_cast<std::uint8_t>(~(1u << (value & kOcw2LevelMask)));
        } else {
            chip.NonSpecificEoi();
        }
    }
    UpdateCascade();
    // An unmask or an EOI may release a waiting request at once (the CPU takes it after
    // the OUT instruction if its flag is set), or once the flag comes back.
    pc_.RequestsChanged();
    if (pc_.InterruptFlag()) Deliver();
}

int PicPair::Connect(int irq) {
    sources_.push_back({irq & 15, false});
    return static_cast<int>(sources_.size() - 1);
}

int PicPair::InputOf(int irq) const {
    constexpr int kIrq2OnTheSlave = 9;
    return irq == pic::kCascadeIrq && second_ ? kIrq2OnTheSlave : irq;
}

void PicPair::SetSource(int source, bool level) {
    Source& s = sources_.at(static_cast<std::size_t>(source));
    if (s.level == level) return;
    s.level = level;
    pc_.RequestsChanged();
    int input = InputOf(s.irq);
    if (level) {
        ++drivers_[input];
    } else {
        --drivers_[input];
    }
    bool high = drivers_[input] > 0;
    // The controller sees the line move only with its first driver up or its last down.
    if (trace_) [[unlikely]]
        if (drivers_[input] == (level ? 1 : 0)) TraceEvent(input, level ? "raised" : "lowered");
    if (input < 8) {
        chips_[0].SetLevel(input, high);
    } else if (second_) {
        chips_[1].SetLevel(input - 8, high);
    }
    UpdateCascade();
}

void PicPair::SetSecondController(bool present) {
    if (present == second_) return;
    second_ = present;
    pc_.Release(this);
    pc_.Claim(pic::kMasterCommand, 2, this);
    if (present) pc_.Claim(pic::kSlaveCommand, 2, this);
    chips_[1] = Chip{};
    chips_[1].vector_base = pic::kSlaveVectorBase;
    chips_[1].imr = 0xFF;
    // A PC BIOS leaves only the timer and the keyboard enabled; an AT's also the cascade.
    chips_[0].imr = static_cast<std::uint8_t>(
        ~((1u << 0) | (1u << 1) | (present ? 1u << pic::kCascadeIrq : 0u)));
    chips_[0].SetLevel(pic::kCascadeIrq, false);
    UpdateCascade();
}

void PicPair::UpdateCascade() {
    // The slave's INT output follows its priority resolver; the master sees it on IR2.
    if (second_) chips_[0].SetLevel(pic::kCascadeIrq, chips_[1].Pending() >= 0);
}

void PicPair::Deliver() {
    if (delivering_) return;
    delivering_ = true;
    while (pc_.InterruptFlag()) {
        Chip& master = chips_[0];
        Chip& slave = chips_[1];
        int level = master.Pending();
        if (level < 0) break;
        int irq = level;
        std::uint8_t vector = 0;
        auto bit = static_cast<std::uint8_t>(1u << level);
        master.edge &= static_cast<std::uint8_t>(~bit);
        master.isr |= bit;
        if (level == pic::kCascadeIrq && second_) {
            int slave_level = slave.Pending();
            if (slave_level < 0) {
                // The slave's request went away between INT and INTA: the master still
                // answers with its IR7 (a spurious interrupt), without an ISR bit.
                master.isr &= static_cast<std::uint8_t>(~bit);
                irq = 7;
                vector = static_cast<std::uint8_t>(master.vector_base + 7);
            } else {
                auto sbit = static_cast<std::uint8_t>(1u << slave_level);
                slave.edge &= static_cast<std::uint8_t>(~sbit);
                slave.isr |= sbit;
                irq = 8 + slave_level;
                vector = static_cast<std::uint8_t>(slave.vector_base + slave_level);
            }
        } else {
            vector = static_cast<std::uint8_t>(master.vector_base + level);
        }
        UpdateCascade();
        if (trace_) [[unlikely]]
            TraceDelivered(irq, vector);
        if (!pc_.RunVector(vector)) BiosDefaultHandler(irq);
        UpdateCascade();
    }
    delivering_ = false;
}

void PicPair::BiosDefaultHandler(int irq) {
    // An AT BIOS's handler for an interrupt nobody hooked: it notes the level in the BIOS
    // data area, masks the line so that it cannot hang the machine, and sends the EOI.
    std::uint8_t* flag = pc_.Linear(platform::kBiosDataSeg, kBiosIntrFlagOff);
    if (trace_) [[unlikely]]
        TraceEvent(irq, "not hooked: the BIOS's default handler takes it");
    if (irq >= 8) {
        if ((chips_[1].isr & (1u << (irq - 8))) == 0) {
            *flag = 0xFF;
            return;
        }
        chips_[1].imr |= static_cast<std::uint8_t>(1u << (irq - 8));
        chips_[1].NonSpecificEoi();
        chips_[0].NonSpecificEoi();
        *flag = static_cast<std::uint8_t>(1u << pic::kCascadeIrq);
    } else {
        if ((chips_[0].isr & (1u << irq)) == 0) {
            *flag = 0xFF;  // spurious: nothing in service, no EOI
            return;
        }
        if (irq != pic::kCascadeIrq || !second_)
            chips_[0].imr |= static_cast<std::uint8_t>(1u << irq);
        chips_[0].NonSpecificEoi();
        *flag = static_cast<std::uint8_t>(1u << irq);
    }
}

void InstallPics(Pc& pc) {
    PicPair& pics = pc.Own<PicPair>(pc);
    pc.pics = &pics;
    pc.deliver_interrupts = [&pics] { pics.Deliver(); };
}

}  // namespace host
