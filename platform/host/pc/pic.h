// The two cascaded 8259A interrupt controllers of an AT: master at 20h/21h (IRQ 0-7,
// vectors 08h-0Fh), slave at A0h/A1h (IRQ 8-15, vectors 70h-77h) whose output enters the
// master's IR2.
//
// What the model does, after the 8259A data sheet in the mode a PC BIOS programs it
// (edge-triggered, fully nested, normal EOI, cascade on IR2):
// - a request is latched in the IRR on a low-to-high transition of an IR input and stays
//   requested only while the input stays high (the IRR bit is the edge latch AND the line);
//   an input that stays high raises no further request until it falls and rises again;
// - the mask register (OCW1, ports 21h/A1h) hides requests without forgetting them;
// - the highest priority unmasked request that is above every level in service is the one
//   acknowledged: its IRR bit moves to the ISR (for a slave request the master's ISR bit 2
//   is set as well) and the CPU runs the vector base + level;
// - a non-specific EOI (OCW2 20h) clears the highest ISR bit; a specific EOI (60h + level)
//   clears that level; OCW3 selects whether a read of port 20h/A0h gives the IRR or the ISR;
// - an ICW1..ICW4 sequence is accepted (it sets the vector base and clears the masks).
//
// A PC or XT has only the first controller: IRQ 2 is then a line of the bus like the
// others, and ports A0h/A1h answer nothing. On an AT the bus's IRQ 2 pin is wired to the
// second controller's IR1, so a card jumpered to IRQ 2 raises IRQ 9.
#pragma once

#include <array>
#include <cstdint>

#include "platform/host/pc/pc.h"

namespace host {

class Trace;

class PicPair : public Device {
public:
    explicit PicPair(Pc& pc);
    ~PicPair() override;

    std::uint8_t In(std::uint16_t port) override;
    void Out(std::uint16_t port, std::uint8_t value) override;

    // A device's interrupt output. Several devices may share an IRQ (wired OR, as two
    // UARTs jumpered to one line would fight on a real bus; here the line is high while
    // any of them drives it).
    int Connect(int irq);  // returns a source number for SetSource
    void SetSource(int source, bool level);
    // Whether the second controller is fitted (it is, from power-on); set by the
    // machine's model before any device drives a line.
    void SetSecondController(bool present);
    bool SecondController() const { return second_; }

    // Acknowledges and runs the highest priority deliverable request, repeatedly, while
    // the CPU's interrupt flag is set. Never nested: a handler that sets the flag again
    // does not get a second interrupt until it returns.
    void Deliver();

    // For tests and the screen dump of the machine state.
    std::uint8_t Irr(int chip) const { return chips_[chip].Irr(); }
    std::uint8_t Isr(int chip) const { return chips_[chip].isr; }
    std::uint8_t Imr(int chip) const { return chips_[chip].imr; }

private:
    struct Chip {
        std::uint8_t edge = 0;   // edge-sense latches: set on a rising edge, cleared at INTA
        std::uint8_t level = 0;  // current level of the IR inputs
        std::uint8_t isr = 0;
        std::uint8_t imr = 0;
        std::uint8_t vector_base = 0;
        bool read_isr = false;  // OCW3: a read of the command port gives the ISR
        int init_step = 0;      // 0 = operating; 2..4 = next ICW expected
        bool icw4_needed = false;
        bool single = false;
        std::uint8_t Irr() const { return edge & level; }
        void SetLevel(int line, bool high);
        // Highest priority unmasked request above the levels in service, or -1.
        int Pending() const;
        void NonSpecificEoi();
    };

    void UpdateCascade();
    void BiosDefaultHandler(int irq);
    // The controller input a device's IRQ reaches (IRQ 2 of the bus is IRQ 9 on an AT).
    int InputOf(int irq) const;
    // The trace's lines (PC_TRACE=pic), called only while trace_ is set.
    [[gnu::cold, gnu::noinline]] void TraceIn(std::uint16_t port, std::uint8_t value) const;
    [[gnu::cold, gnu::noinline]] void TraceOut(std::uint16_t port, std::uint8_t value) const;
    [[gnu::cold, gnu::noinline]] void TraceEvent(int irq, const char* what) const;
    [[gnu::cold, gnu::noinline]] void TraceDelivered(int irq, std::uint8_t vector) const;

    Pc& pc_;
    std::array<Chip, 2> chips_{};
    struct Source {
        int irq;
        bool level;
    };
    std::array<std::uint8_t, 16> drivers_{};  // how many sources drive each IRQ high
    std::vector<Source> sources_;
    bool delivering_ = false;
    bool second_ = true;
    Trace* trace_ = nullptr;  // null unless the controllers are traced
};

}  // namespace host
