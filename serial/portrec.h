// The record of one open serial port and the saved state of its UART.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/machine.h"

namespace serial {

struct PortRec;

// A UART's registers and the interrupt vector as found when the port was opened.
struct UartState {
    std::uint8_t SavedIer = 0;
    std::uint8_t SavedMcr = 0;
    std::uint8_t SavedLcr = 0;
    std::uint8_t SavedDivisorLow = 0;
    std::uint8_t SavedDivisorHigh = 0;
    std::uint8_t FifoState = 0;        // IIR after detection, only on a 16550A
    platform::FarPtr SavedVector = 0;  // the vector of the port's COM index
    // The interrupt controllers' mask registers (21h, A1h). Of these the port's own IRQ bit
    // and, for an IRQ on the second controller, the cascade bit (IRQ 2) go back wherever
    // the saved vector does.
    std::uint8_t SavedMasterMask = 0xFF;
    std::uint8_t SavedSlaveMask = 0xFF;
};

using CloseProcType = void (*)(PortRec*& port);
using ErrorHandlerType = void (*)(std::uint32_t data, std::uint16_t& code);
using AbortCheckType = bool (*)();

// Option bits of PortRec::Options.
constexpr std::uint16_t OptionRestoreState = 0x0010;  // close: write the saved UART state back
constexpr std::uint16_t OptionDropModem = 0x0020;     // close: write 0 to the MCR
constexpr std::uint16_t OptionRaiseLines = 0x0040;    // InitPort raises DTR and RTS
constexpr std::uint16_t OptionSecondPic = 0x1000;     // the IRQ is on the second controller
constexpr std::uint16_t DefaultOptions = 0x0077;

// One open port: allocated on the heap by OpenPort, freed by ClosePort. Clients hold only
// the pointer. Fields marked (isr) are also written by the interrupt handler; the
// foreground changes them only with interrupts held off.
struct PortRec {
    std::uint16_t BaseAddr;
    std::uint16_t Options;
    std::uint16_t RxSize;
    volatile std::uint16_t RxCount;  // (isr)
    std::uint16_t TxSize;
    volatile std::uint16_t TxCount;     // (isr)
    volatile std::uint16_t RxOverflow;  // (isr)
    std::uint16_t SwStopAt, SwResumeAt;
    std::uint16_t HwStopAt, HwResumeAt;
    std::int32_t Speed;
    std::uint8_t* RxBuf;
    std::uint8_t* volatile RxHead;  // written by the handler only
    std::uint8_t* RxTail;
    std::uint8_t* RxEnd;
    std::uint8_t* TxBuf;
    std::uint8_t* TxHead;
    std::uint8_t* volatile TxTail;  // (isr)
    std::uint8_t* TxEnd;
    std::uint8_t ComIndex;
    std::uint8_t Vector;
    std::uint8_t Irq;
    std::uint8_t IerValue;
    std::uint8_t TableIndex;             // 1..36
    std::uint8_t IrqSlot;                // 1..4
    volatile std::uint8_t ModemStatus;   // (isr)
    volatile std::uint8_t ModemControl;  // (isr, hardware flow)
    volatile std::uint8_t LineStatus;    // (isr)
    std::uint8_t LineControl;
    std::uint8_t SwFlow;
    volatile bool XoffReceived;  // (isr)
    volatile bool XoffSent;      // (isr)
    std::uint8_t XonChar, XoffChar;
    volatile bool BreakSeen;  // handler only
    volatile bool TxIdle;     // (isr)
    bool TxBuffered;
    volatile bool TxIntOn;  // (isr)
    bool OldUart;
    std::uint8_t UartKind;  // DetectUart's answer at the opening
    std::uint8_t Parity, DataBits, StopBits;
    volatile std::uint8_t LastRx;  // handler only
    volatile std::uint8_t TxHold;  // (isr) 0 free, 1 held by modem lines, 2 held by XOFF
    std::uint8_t HwTxLevels, HwTxMask, HwRxLevels, HwRxMask;
    volatile bool HwRxHeld;  // (isr)
    bool PlainCodes;
    CloseProcType CloseProc;
    ErrorHandlerType ErrorHandler;
    std::uint32_t HandlerData;
    AbortCheckType AbortCheck;
    // Whether the transmitter waits while CTS is low, as CtsUnseen.. below.
    volatile std::uint8_t CtsWatch;  // (isr)
    // A drain wait ran out while the modem held the transmitter, and no byte went out
    // since: the next wait does not wait for it again.
    volatile bool TxStuck;  // (isr)
    // The FOSSIL driver's note of the FOSSIL's own buffers, as it last asked them: bytes
    // waiting each way and room to send, and the low word of the tick count then.
    std::uint16_t FossilRxUsed, FossilTxUsed, FossilTxFree;
    std::uint16_t FossilAsked;
    std::uint16_t FossilLastTx;  // TxCount at the last count
    std::uint8_t FossilHighest;  // the highest int 14h function the FOSSIL has
    // Last: the fields the per-byte paths use keep short offsets in the DOS code.
    UartState Saved;
};

// Values of CtsWatch. The transmitter waits while CTS is low once CTS has been seen up on
// the port (at its opening or since): a modem that uses it, such as one whose port speed
// is locked above the connection's, drops it while its buffer is full. A cable without
// CTS never raises it, and its line is not held. A client that sets hardware flow control
// itself decides from then on.
constexpr std::uint8_t CtsUnseen = 0;
constexpr std::uint8_t CtsWatched = 1;
constexpr std::uint8_t CtsByClient = 2;

// Values of TxHold.
constexpr std::uint8_t TxHoldNone = 0;
constexpr std::uint8_t TxHoldModem = 1;
constexpr std::uint8_t TxHoldXoff = 2;

}  // namespace serial
