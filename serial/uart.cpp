// The UART driver: COM resources, opening and closing, line settings, modem control,
// UART detection and the FIFO, saving and restoring the UART, hooking the interrupt.
#include "platform/machine.h"
#include "platform/pic_regs.h"
#include "platform/runtime.h"
#include "platform/uart_regs.h"
#include "serial/driver.h"

namespace serial {

std::uint16_t ComBaseTable[ComPorts] = {0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x4220, 0x4228, 0x5220, 0x5228};
std::uint8_t ComIrqTable[ComPorts] = {4, 3, 4, 3, 3, 3, 3, 3};
std::uint8_t ComVectorTable[ComPorts] = {0x0C, 0x0B, 0x0C, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B};
std::uint8_t Com34Mode = 2;
std::uint8_t ComConfigured[ComPorts] = {};
bool IrqInUse[IrqSlots] = {};
platform::FarPtr IsrEntry[IrqSlots] = {};

const char* const UartTypeNames[5] = {"No UART", "8250B", "8250A/16450", "16550", "16550A"};
const char* const ParityNames[5] = {"None", "Odd", "Even", "Mark", "Space"};

namespace {

// COM3 and COM4: the alternate set (3220h/3228h, IRQ 3) some machines use, and the
// standard one.
struct ComSet {
    std::uint16_t base;
    std::uint8_t irq;
    std::uint8_t vector;
};
constexpr ComSet kAlternateSet[2] = {{0x3220, 3, 0x0B}, {0x3228, 3, 0x0B}};
constexpr ComSet kStandardSet[2] = {{0x3E8, 4, 0x0C}, {0x2E8, 3, 0x0B}};

constexpr std::uint8_t kParityBits[5] = {
    0x00,                                                                   // none
    uart::kLcrParityEnable,                                                 // odd
    uart::kLcrParityEnable | uart::kLcrEvenParity,                          // even
    uart::kLcrParityEnable | uart::kLcrStickParity,                         // mark
    uart::kLcrParityEnable | uart::kLcrEvenParity | uart::kLcrStickParity,  // space
};
constexpr std::uint8_t kImmediateIer =
    uart::kIerRxData | uart::kIerLineStatus | uart::kIerModemStatus;
constexpr std::uint8_t kScratchPattern = 0xF0;
constexpr std::uint8_t kFifoDetect = uart::kFcrEnable | uart::kFcrTrigger14;  // C1h
// Whether OpenPort turns a 16550A's FIFOs on: a build for measuring the door without them
// (bench/dosbox_line.py) defines SERIAL_FIFO_AT_OPEN as 0.
#ifndef SERIAL_FIFO_AT_OPEN
#define SERIAL_FIFO_AT_OPEN 1
#endif
constexpr bool kFifoAtOpen = SERIAL_FIFO_AT_OPEN != 0;
// The receive trigger level of a FIFO the door turns on at open, and of one found on
// when the port's state is written back.
constexpr std::uint8_t kRestoredTrigger = 8;
// Register bits that read 0 on every 8250-family chip (an empty bus reads FFh): IER 7-4,
// IIR 5-4, MCR 7-5.
constexpr std::uint8_t kIerZeroBits = 0xF0;
constexpr std::uint8_t kIirZeroBits = 0x30;
constexpr std::uint8_t kMcrZeroBits = 0xE0;

// A FIFO that works, saved at open, on while the port is open and set again when the
// state is written back: only the 16550A's (the first 16550's is left alone). The kind is
// the one found at the opening: detecting it again would turn the FIFO on and off, which
// empties it.
bool FifoWorks(const PortRec* port) { return port->UartKind == Uart16550A; }
// The FCR values of SetFifo: the FIFO on, with its trigger level.
constexpr std::uint8_t kFifoOn1 = uart::kFcrEnable | uart::kFcrTrigger1;
constexpr std::uint8_t kFifoOn4 = uart::kFcrEnable | uart::kFcrTrigger4;
constexpr std::uint8_t kFifoOn8 = uart::kFcrEnable | uart::kFcrTrigger8;
constexpr std::uint8_t kFifoOn14 = uart::kFcrEnable | uart::kFcrTrigger14;
constexpr std::uint8_t kRedirectedIrq = 9;  // IRQ 2 of the bus on a machine with two controllers
constexpr std::uint8_t kCascadeBit = 1u << pic::kCascadeIrq;
constexpr std::int32_t kMinSpeed = 110;
constexpr std::int32_t kMaxSpeed = 115200;
// GetLine gives up waiting for the transmitter to empty after this many polls.
constexpr unsigned kTransmitterPolls = 30000;

std::uint8_t Rd(std::uint16_t base, std::uint16_t reg) {
    return platform::PortIn(static_cast<std::uint16_t>(base + reg));
}
void Wr(std::uint16_t base, std::uint16_t reg, std::uint8_t value) {
    platform::PortOut(static_cast<std::uint16_t>(base + reg), value);
}

// Reading these four clears whatever the UART has latched (errors, modem deltas, a
// waiting byte, a THRE cause), so it starts clean. The line status read keeps its error
// bits for GetChar.
void ClearPending(PortRec* port) {
    (void)ReadLineStatus(port);
    (void)Rd(port->BaseAddr, uart::kMsr);
    (void)Rd(port->BaseAddr, uart::kRbr);
    (void)Rd(port->BaseAddr, uart::kIir);
}

// Set by OpenPort from the BIOS: the machine has a second interrupt controller.
bool SecondPic = false;

// A card jumpered to IRQ 2 raises IRQ 9 on a machine with a second controller, whose
// output takes the first one's IRQ 2 (and which a port must never mask).
std::uint8_t PortIrq(const PortRec* port) {
    std::uint8_t irq = ComIrqTable[port->ComIndex];
    return irq == pic::kCascadeIrq && SecondPic ? kRedirectedIrq : irq;
}

std::uint16_t MaskPort(const PortRec* port) {
    return port->Irq < 8 ? pic::kMasterMask : pic::kSlaveMask;
}
std::uint8_t MaskBit(const PortRec* port) {
    return static_cast<std::uint8_t>(1u << (port->Irq & 7));
}

void WriteDivisor(std::uint16_t base, std::uint8_t lcr, std::uint8_t low, std::uint8_t high) {
    platform::InterruptsOff off;
    Wr(base, uart::kLcr, static_cast<std::uint8_t>(lcr | uart::kLcrDlab));
    Wr(base, uart::kDll, low);
    Wr(base, uart::kDlm, high);
    Wr(base, uart::kLcr, lcr);
}

// Writes the bits `bits` of a mask register as they are in `saved`, the others as they are.
void PutMaskBitsBack(std::uint16_t mask_port, std::uint8_t bits, std::uint8_t saved) {
    std::uint8_t now = platform::PortIn(mask_port);
    platform::PortOut(mask_port, static_cast<std::uint8_t>((now & ~bits) | (saved & bits)));
}

// Writes a saved vector back, with the controllers' mask bits of the port's IRQ as they
// were saved: whoever owned the vector before gets its interrupt line back masked or open
// as it had it. The cascade line stays open while a line of the second controller is open
// after that (another port's, or another program's).
// The mask bits go back first, while the port's own entry still serves the vector: a
// request the UART raised before it went quiet then reaches that entry, which ends it,
// and not a previous handler that may not.
// The port's interrupt entry serves the port while the vector points at it: a state saved
// after the port was hooked keeps it hooked. The entry loses its port only after the
// vector leads elsewhere; a write back that hooks the entry again finds it holding the
// port still, unless DeactivatePort unhooked it.
void RestoreVector(PortRec* port, const UartState& s) {
    {
        platform::InterruptsOff off;
        std::uint8_t master_bits = MaskBit(port);
        if (port->Irq >= 8) {
            PutMaskBitsBack(pic::kSlaveMask, master_bits, s.SavedSlaveMask);
            master_bits = platform::PortIn(pic::kSlaveMask) == 0xFF ? kCascadeBit : 0;
        }
        PutMaskBitsBack(pic::kMasterMask, master_bits, s.SavedMasterMask);
    }
    int entry = port->IrqSlot - 1;
    platform::SetVector(port->Vector, s.SavedVector);
    EntryPort[entry] = s.SavedVector == IsrEntry[entry] ? port : nullptr;
}

// The FIFO of a 16550A as a saved state found it: on, at the trigger level a write back
// gives, or off. Turning it off empties it, so the bytes still in it go out first.
void PutFifoBack(PortRec* port, const UartState& s) {
    std::uint16_t base = port->BaseAddr;
    if (!FifoWorks(port)) return;
    if ((s.FifoState & uart::kIirFifoMask) == uart::kIirFifo16550A) {
        SetFifo(base, true, kRestoredTrigger);
    } else {
        (void)WaitLineStatus(port, uart::kLsrTemt);
        SetFifo(base, false, 0);
    }
}

// Writes the vector and the UART registers and FIFO of a saved state (without reading the
// status registers afterwards). The vector goes first: interrupts the UART raises as its
// registers come back belong to the handler it had.
void WriteBackState(PortRec* port, const UartState& s) {
    RestoreVector(port, s);
    std::uint16_t base = port->BaseAddr;
    Wr(base, uart::kIer, s.SavedIer);
    Wr(base, uart::kMcr, s.SavedMcr);
    WriteDivisor(base, s.SavedLcr, s.SavedDivisorLow, s.SavedDivisorHigh);
    PutFifoBack(port, s);
}

}  // namespace

bool WaitLineStatus(PortRec* port, std::uint8_t bits) {
    // Interrupts are off in these waits, so the tick count stands still: the limit is
    // a count of reads, more than one character takes at 110 bit/s on an ISA bus. Each
    // read keeps the line errors it sees, for the next GetChar.
    for (std::uint32_t i = 0; i < kLineStatusPolls; ++i)
        if (ReadLineStatus(port) & bits) return true;
    return false;
}

bool InRange(std::uint32_t value, std::uint32_t low, std::uint32_t high) {
    return low <= value && value <= high;
}

bool UartPresent(std::uint16_t base) {
    return (Rd(base, uart::kIer) & kIerZeroBits) == 0 &&
           (Rd(base, uart::kIir) & kIirZeroBits) == 0 && (Rd(base, uart::kMcr) & kMcrZeroBits) == 0;
}

bool IerWorks(std::uint16_t base) {
    std::uint8_t saved = Rd(base, uart::kIer);
    Wr(base, uart::kIer, 0);
    std::uint8_t read = Rd(base, uart::kIer);
    Wr(base, uart::kIer, saved);
    return read == 0;
}

std::uint8_t DetectUart(std::uint16_t base, bool full_test) {
    if (full_test && !(UartPresent(base) && IerWorks(base))) return UartNone;
    // The 8250B has no scratch register.
    std::uint8_t saved = Rd(base, uart::kScr);
    Wr(base, uart::kScr, kScratchPattern);
    if (Rd(base, uart::kScr) != kScratchPattern) return Uart8250B;
    Wr(base, uart::kScr, saved);
    // Enabling the FIFO shows the kind in IIR bits 7-6: 00 none, 10 the 16550's unusable
    // FIFO, 11 a working 16550A FIFO. A FIFO found off is turned off again.
    std::uint8_t before = Rd(base, uart::kIir);
    Wr(base, uart::kFcr, kFifoDetect);
    std::uint8_t after = Rd(base, uart::kIir);
    if ((before & uart::kIirFifoMask) != uart::kIirFifo16550A) {
        Wr(base, uart::kFcr, uart::kFcrEnable);
        Wr(base, uart::kFcr, 0);
    }
    switch (after & uart::kIirFifoMask) {
        case uart::kIirFifo16550:
            return Uart16550;
        case uart::kIirFifo16550A:
            return Uart16550A;
        default:
            return Uart16450;  // 40h is shown by no real chip: no usable FIFO
    }
}

void SetFifo(std::uint16_t base, bool enable, std::uint8_t trigger_level) {
    Wr(base, uart::kFcr, uart::kFcrEnable);
    if (!enable) {
        Wr(base, uart::kFcr, 0);
        return;
    }
    std::uint8_t fcr = trigger_level < 4    ? kFifoOn1
                       : trigger_level < 8  ? kFifoOn4
                       : trigger_level < 14 ? kFifoOn8
                                            : kFifoOn14;
    Wr(base, uart::kFcr, fcr);
}

namespace driver {

void SetPortResources(std::uint8_t com_index, std::uint16_t base_addr, std::uint8_t irq,
                      std::uint8_t vector) {
    PortStatus = 0;
    // The tables have eight entries and the controllers sixteen lines.
    if (com_index >= ComPorts || irq > 15) {
        PortStatus = StatusOutOfRange;
        return;
    }
    std::uint8_t& configured = ComConfigured[com_index];
    if (base_addr != 0) {
        ComBaseTable[com_index] = base_addr;
        configured |= ConfiguredBase;
    }
    if (irq != 0) {
        ComIrqTable[com_index] = irq;
        configured |= ConfiguredIrq;
    }
    // Requests of another IRQ arrive on that IRQ's vector, not on the COM port's default.
    if (vector != 0 || irq != 0) {
        ComVectorTable[com_index] = vector != 0 ? vector : IrqVector(irq);
        configured |= ConfiguredVector;
    }
}

void OpenPort(PortRec*& port, std::uint8_t com_index, std::uint16_t rx_size,
              std::uint16_t tx_size) {
    PortRec* p = NewPort(port, com_index, rx_size, tx_size, ClosePort);
    if (!p) return;

    if (com_index == 2 || com_index == 3) {
        const ComSet* set = nullptr;
        if (Com34Mode == 0)
            set = kAlternateSet;
        else if (Com34Mode == 1)
            set = kStandardSet;
        else if (Com34Mode == 2)
            set = AltComMachine() ? kAlternateSet : kStandardSet;
        // The set fills in only what SetPortResources did not configure: a BBS that names
        // COM3's UART, IRQ or vector means that one.
        if (set) {
            const ComSet& s = set[com_index - 2];
            std::uint8_t configured = ComConfigured[com_index];
            if (!(configured & ConfiguredBase)) ComBaseTable[com_index] = s.base;
            if (!(configured & ConfiguredIrq)) ComIrqTable[com_index] = s.irq;
            if (!(configured & ConfiguredVector)) ComVectorTable[com_index] = s.vector;
        }
    }
    p->BaseAddr = ComBaseTable[com_index];
    p->Vector = ComVectorTable[com_index];
    SecondPic = SecondInterruptController();
    if (PortIrq(p) != ComIrqTable[com_index] && p->Vector == IrqVector(ComIrqTable[com_index]))
        p->Vector = IrqVector(PortIrq(p));

    if (!UartPresent(p->BaseAddr) || !IerWorks(p->BaseAddr)) {
        PortStatus = StatusNoUart;
        FreePort(p);
        return;
    }
    // Detection leaves a FIFO found off off, and one found on on.
    p->UartKind = DetectUart(p->BaseAddr, false);
    driver::SaveUartState(p, p->Saved);

    int table = FreeTableEntry();
    int slot = -1;
    for (int j = 0; j < IrqSlots && slot < 0; ++j)
        if (!IrqInUse[j]) slot = j;
    if (table < 0 || slot < 0) {
        PortStatus = StatusNoFreeSlot;
        FreePort(p);
        return;
    }
    IrqInUse[slot] = true;
    p->IrqSlot = static_cast<std::uint8_t>(slot + 1);
    p->TableIndex = static_cast<std::uint8_t>(table + 1);
    OpenPorts[table] = p;

    // Writing the IER again raises the interrupt line afresh on every kind but the 8250B.
    p->OldUart = p->UartKind == Uart8250B;
    // The UART keeps the speed and format it has; they are only read into the record.
    std::int32_t speed;
    std::uint8_t parity, data_bits, stop_bits;
    driver::GetLine(p, speed, parity, data_bits, stop_bits, true);
    // A 16550A's FIFOs go on (GetLine has let the transmitter empty, which turning them on
    // would clear): a transmit-empty interrupt then takes a FIFO's worth of bytes, and the
    // receiver interrupts at its trigger level. ClosePort puts the FIFO back as found.
    if (kFifoAtOpen && FifoWorks(p)) SetFifo(p->BaseAddr, true, kRestoredTrigger);
    p->LineControl = 0;
    bool dtr, rts;
    driver::GetModemControl(p, dtr, rts);
    p->Irq = PortIrq(p);
    driver::DeactivatePort(p, false);
    // The port's life starts here: line errors the UART showed before are not its own.
    p->LineStatus = 0;
    driver::ActivatePort(p, true);
    PortStatus = 0;
    port = p;
}

void InitPort(PortRec*& port, std::uint8_t com_index, std::int32_t speed, std::uint8_t parity,
              std::uint8_t data_bits, std::uint8_t stop_bits, std::uint16_t rx_size,
              std::uint16_t tx_size, std::uint16_t options) {
    driver::OpenPort(port, com_index, rx_size, tx_size);
    if (PortStatus != 0) return;
    PortRec* p = port;
    driver::SetLine(p, speed, parity, data_bits, stop_bits);
    if (PortStatus != 0) {
        driver::DeactivatePort(p, true);
        OpenPorts[p->TableIndex - 1] = nullptr;
        IrqInUse[p->IrqSlot - 1] = false;
        FreePort(port);
        return;
    }
    p->Options = static_cast<std::uint16_t>(options | (p->Options & OptionSecondPic));
    bool raise = (p->Options & OptionRaiseLines) != 0;
    driver::SetModemControl(p, raise, raise);
}

void ClosePort(PortRec*& port) {
    PortStatus = 0;
    if (port == nullptr) return;
    PortRec* p = port;
    std::uint16_t base = p->BaseAddr;
    driver::DeactivatePort(p, false);
    if (p->Options & OptionRestoreState) {
        WriteBackState(p, p->Saved);
    } else {
        RestoreVector(p, p->Saved);
        p->ModemControl = static_cast<std::uint8_t>(p->ModemControl & ~uart::kMcrOut2);
        Wr(base, uart::kMcr, p->ModemControl);
        PutFifoBack(p, p->Saved);
    }
    if (p->Options & OptionDropModem) Wr(base, uart::kMcr, 0);
    ClearPending(p);
    // The caller's variable may be the OpenPorts entry itself (ClosePortsAtExit).
    int table = p->TableIndex - 1;
    IrqInUse[p->IrqSlot - 1] = false;
    FreePort(port);
    OpenPorts[table] = nullptr;
}

void SetLine(PortRec* port, std::int32_t speed, std::uint8_t parity, std::uint8_t data_bits,
             std::uint8_t stop_bits) {
    PortStatus = 0;
    std::uint16_t base = port->BaseAddr;
    if (speed != 0) {
        if (speed < kMinSpeed || speed > kMaxSpeed) {
            PortOps.ReportPortError(port, StatusBadSpeed + ReportedCodeOffset);
            return;
        }
        auto divisor =
            static_cast<std::uint16_t>(static_cast<std::int32_t>(uart::kDivisorBase) / speed);
        WriteDivisor(base, port->LineControl, static_cast<std::uint8_t>(divisor),
                     static_cast<std::uint8_t>(divisor >> 8));
        port->Speed = speed;
    }
    std::uint8_t lcr = static_cast<std::uint8_t>((parity < 5 ? kParityBits[parity] : 0) |
                                                 ((data_bits - 5) & uart::kLcrWordMask) |
                                                 (stop_bits == 2 ? uart::kLcrStop2 : 0));
    port->LineControl = lcr;
    Wr(base, uart::kLcr, lcr);
    port->Parity = parity;
    port->DataBits = data_bits;
    port->StopBits = stop_bits;
    if (speed != 0) {
        platform::InterruptsOff off;
        (void)ReadLineStatus(port);  // the errors gathered stay in LineStatus
        port->ModemStatus = Rd(base, uart::kMsr);
        (void)Rd(base, uart::kRbr);
        (void)Rd(base, uart::kIir);
        ResumeTransmitter(port);
    }
}

void GetLine(PortRec* port, std::int32_t& speed, std::uint8_t& parity, std::uint8_t& data_bits,
             std::uint8_t& stop_bits, bool from_uart) {
    PortStatus = 0;
    if (from_uart) {
        std::uint16_t base = port->BaseAddr;
        std::uint8_t lcr, low, high;
        {
            platform::InterruptsOff off;
            // Changing DLAB while a character is going out is harmless on the chips, but
            // waiting for the transmitter keeps the read clear of a half-sent byte.
            for (unsigned i = 0; i < kTransmitterPolls; ++i)
                if (ReadLineStatus(port) & uart::kLsrTemt) break;
            lcr = Rd(base, uart::kLcr);
            Wr(base, uart::kLcr, uart::kLcrDlab);
            low = Rd(base, uart::kDll);
            high = Rd(base, uart::kDlm);
            Wr(base, uart::kLcr, lcr);
        }
        std::uint16_t divisor = static_cast<std::uint16_t>(low | (high << 8));
        port->Speed = divisor == 0 ? static_cast<std::int32_t>(uart::kDivisorBase)
                                   : static_cast<std::int32_t>(uart::kDivisorBase / divisor);
        port->DataBits = static_cast<std::uint8_t>((lcr & uart::kLcrWordMask) + 5);
        port->StopBits = (lcr & uart::kLcrStop2) ? 2 : 1;
        static constexpr std::uint8_t kParityOf[8] = {ParityNone, ParityOdd,  ParityNone,
                                                      ParityEven, ParityNone, ParityMark,
                                                      ParityNone, ParitySpace};
        port->Parity = kParityOf[(lcr >> 3) & 7];
    }
    StoredLine(port, speed, parity, data_bits, stop_bits);
}

void SetModemControl(PortRec* port, bool dtr, bool rts) {
    PortStatus = 0;
    std::uint8_t mcr = ModemControlFor(dtr, rts);
    platform::InterruptsOff off;
    port->ModemControl = mcr;
    Wr(port->BaseAddr, uart::kMcr, mcr);
}

void GetModemControl(PortRec* port, bool& dtr, bool& rts) {
    PortStatus = 0;
    platform::InterruptsOff off;
    std::uint8_t mcr = Rd(port->BaseAddr, uart::kMcr);
    dtr = (mcr & uart::kMcrDtr) != 0;
    rts = (mcr & uart::kMcrRts) != 0;
    port->ModemControl = mcr;
}

void SendBreak(PortRec* port) {
    PortStatus = 0;
    std::uint16_t base = port->BaseAddr;
    std::uint8_t lcr = Rd(base, uart::kLcr);
    platform::InterruptsOff off;
    // The break bit holds the line low while the 00h byte leaves the shift register:
    // about one character time.
    WaitLineStatus(port, uart::kLsrThre);
    Wr(base, uart::kThr, 0);
    WaitLineStatus(port, uart::kLsrThre);
    Wr(base, uart::kLcr, static_cast<std::uint8_t>(lcr | uart::kLcrBreak));
    WaitLineStatus(port, uart::kLsrTemt);
    Wr(base, uart::kLcr, lcr);
}

void ActivatePort(PortRec* port, bool set_vector) {
    platform::InterruptsOff off;
    std::uint16_t base = port->BaseAddr;
    port->IerValue = kImmediateIer;
    Wr(base, uart::kIer, 0);
    Wr(base, uart::kIer, kImmediateIer);
    (void)ReadLineStatus(port);  // the errors gathered stay in LineStatus
    port->ModemStatus = Rd(base, uart::kMsr);
    NoteCts(port);  // CTS up at the opening: a modem that uses it
    (void)Rd(base, uart::kRbr);
    (void)Rd(base, uart::kIir);
    port->Irq = PortIrq(port);
    EntryIrq[port->IrqSlot - 1] = port->Irq;
    std::uint16_t mask_port = MaskPort(port);
    std::uint8_t bit = MaskBit(port);
    platform::PortOut(mask_port, static_cast<std::uint8_t>(platform::PortIn(mask_port) | bit));
    if (port->Irq < 8)
        port->Options = static_cast<std::uint16_t>(port->Options & ~OptionSecondPic);
    else
        port->Options = static_cast<std::uint16_t>(port->Options | OptionSecondPic);
    if (set_vector) {
        EntryPort[port->IrqSlot - 1] = port;
        platform::SetVector(port->Vector, IsrEntry[port->IrqSlot - 1]);
    }
    platform::PortOut(mask_port, static_cast<std::uint8_t>(platform::PortIn(mask_port) & ~bit));
    if (port->Irq >= 8) {
        // The second controller reaches the CPU through the first one's IRQ 2.
        platform::PortOut(pic::kMasterMask, static_cast<std::uint8_t>(
                                                platform::PortIn(pic::kMasterMask) & ~kCascadeBit));
    }
    port->ModemControl = static_cast<std::uint8_t>(Rd(base, uart::kMcr) | uart::kMcrOut2);
    Wr(base, uart::kMcr, port->ModemControl);
    port->TxIdle = true;
    port->TxIntOn = false;
    // Bytes queued while the port was deactivated go out now, when its entry serves it.
    if (EntryPort[port->IrqSlot - 1] == port) TransmitNext(port);
}

void DeactivatePort(PortRec* port, bool restore_vector) {
    {
        platform::InterruptsOff off;
        std::uint16_t base = port->BaseAddr;
        port->ModemControl = static_cast<std::uint8_t>(port->ModemControl & ~uart::kMcrOut2);
        Wr(base, uart::kMcr, port->ModemControl);
        Wr(base, uart::kIer, 0);
        ClearPending(port);
        std::uint16_t mask_port = MaskPort(port);
        platform::PortOut(mask_port,
                          static_cast<std::uint8_t>(platform::PortIn(mask_port) | MaskBit(port)));
    }
    // With interrupts as the caller had them (see RestoreVector).
    if (restore_vector) RestoreVector(port, port->Saved);
}

void SaveUartState(PortRec* port, UartState& state) {
    std::uint16_t base = port->BaseAddr;
    state.SavedIer = Rd(base, uart::kIer);
    state.SavedMcr = Rd(base, uart::kMcr);
    state.SavedLcr = Rd(base, uart::kLcr);
    {
        platform::InterruptsOff off;
        Wr(base, uart::kLcr, static_cast<std::uint8_t>(state.SavedLcr | uart::kLcrDlab));
        state.SavedDivisorLow = Rd(base, uart::kDll);
        state.SavedDivisorHigh = Rd(base, uart::kDlm);
        Wr(base, uart::kLcr, state.SavedLcr);
    }
    if (FifoWorks(port)) state.FifoState = Rd(base, uart::kIir);
    state.SavedVector = platform::GetVector(port->Vector);
    state.SavedMasterMask = platform::PortIn(pic::kMasterMask);
    state.SavedSlaveMask = platform::PortIn(pic::kSlaveMask);
    ResumeTransmitter(port);
}

void RestoreUartState(PortRec* port, const UartState& state) {
    WriteBackState(port, state);
    platform::InterruptsOff off;
    std::uint16_t base = port->BaseAddr;
    (void)ReadLineStatus(port);  // the errors gathered stay in LineStatus
    port->ModemStatus = Rd(base, uart::kMsr);
    (void)Rd(base, uart::kRbr);
    (void)Rd(base, uart::kIir);
    ResumeTransmitter(port);
}

std::uint8_t GetLineStatus(PortRec* port) {
    platform::InterruptsOff off;
    // The register as it is now, with the line errors gathered since GetChar last reported
    // them kept.
    std::uint8_t lsr = ReadLineStatus(port);
    port->LineStatus = static_cast<std::uint8_t>((port->LineStatus & uart::kLsrErrors) | lsr);
    return port->LineStatus;
}

std::uint8_t GetModemStatus(PortRec* port) { return port->ModemStatus; }

}  // namespace driver

// The driver's operations in slot order, with the table module's own in slot 19.
#define SERIAL_OP_DRIVER(n, name, ret, params) .name = driver::name,
#define SERIAL_OP_TABLE(n, name, ret, params) .name = name##Proc,
const PortOpsTable UartOps = {SERIAL_PORT_OPS(SERIAL_OP_DRIVER, SERIAL_OP_TABLE)};
#undef SERIAL_OP_DRIVER
#undef SERIAL_OP_TABLE

void StartDriver() {
    PortOps = UartOps;
    for (int j = 0; j < IrqSlots; ++j) {
        IsrEntry[j] = platform::IsrEntry(j);
        IrqInUse[j] = false;
        EntryPort[j] = nullptr;
    }
}

}  // namespace serial
