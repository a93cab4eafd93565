// The data path of an open port: the interrupt handler, the ring buffers it shares with
// the foreground, the character operations and flow control.
#include "platform/machine.h"
#include "platform/pic_regs.h"
#include "platform/uart_regs.h"
#include "serial/driver.h"

namespace serial {

PortRec* EntryPort[IrqSlots] = {};
std::uint8_t EntryIrq[IrqSlots] = {};

namespace {

constexpr std::uint8_t kIerNoThre = uart::kIerRxData | uart::kIerLineStatus | uart::kIerModemStatus;
constexpr std::uint8_t kIerWithThre = kIerNoThre | uart::kIerThre;
// Modem status change bits kept until TakeModemStatus clears them (not the RI edge).
constexpr std::uint8_t kMsrLatched = uart::kMsrDeltaCts | uart::kMsrDeltaDsr | uart::kMsrDeltaDcd;
// IIR bits 2-1 tell the cause. Bit 3, the FIFO's character time-out, comes only with the
// received-data cause and is served as that.
constexpr std::uint8_t kIirTimeoutBit = uart::kIirCharTimeout ^ uart::kIirRxData;
constexpr std::uint8_t kIirCause = uart::kIirIdMask & ~kIirTimeoutBit;

// Hardware flow options.
constexpr std::uint16_t kHwRxDtr = 0x01, kHwRxRts = 0x02, kHwTxDsr = 0x04, kHwTxCts = 0x08;
constexpr std::uint16_t kHwDtrLow = 0x10, kHwRtsLow = 0x20, kHwDsrLow = 0x40, kHwCtsLow = 0x80;

constexpr std::uint8_t kNoByte = 0xFF;

std::uint8_t Rd(const PortRec* p, std::uint16_t reg) {
    return platform::PortIn(static_cast<std::uint16_t>(p->BaseAddr + reg));
}
void Wr(const PortRec* p, std::uint16_t reg, std::uint8_t value) {
    platform::PortOut(static_cast<std::uint16_t>(p->BaseAddr + reg), value);
}

// ReadLineStatus where interrupts are already off: in the handler, and in the transmit
// engine, which the foreground calls only with them held off.
std::uint8_t LineStatusNow(PortRec* p) {
    std::uint8_t lsr = Rd(p, uart::kLsr);
    p->LineStatus = static_cast<std::uint8_t>(p->LineStatus | (lsr & uart::kLsrErrors));
    if (lsr & uart::kLsrBreak) p->BreakSeen = true;
    return lsr;
}

// Positions are advanced and wrapped, never taken modulo the size.
std::uint8_t* Advance(std::uint8_t* pos, std::uint8_t* start, std::uint8_t* end) {
    ++pos;
    return pos == end ? start : pos;
}

void Receive(PortRec* p, std::uint8_t iir) {
    for (;;) {
        std::uint8_t b = Rd(p, uart::kRbr);
        p->LastRx = b;
        bool flow_char = false;
        if (p->SwFlow & kSwObeyXoff) {
            if (b == p->XoffChar) {
                p->XoffReceived = true;
                flow_char = true;
            } else if (b == p->XonChar) {
                p->XoffReceived = false;
                if (p->TxCount > 0) TransmitNext(p);
                flow_char = true;
            }
        }
        if (!flow_char) {
            // The thresholds are compared with the count before this byte is stored.
            if ((p->SwFlow & kSwSendXoff) && p->RxCount >= p->SwStopAt && !p->XoffSent) {
                p->XoffSent = true;
                SendImmediate(p, p->XoffChar);
            }
            if (p->HwRxMask != 0 && p->RxCount >= p->HwStopAt && !p->HwRxHeld) {
                p->ModemControl = static_cast<std::uint8_t>(p->ModemControl ^ p->HwRxMask);
                p->HwRxHeld = true;
                Wr(p, uart::kMcr, p->ModemControl);
            }
            if (p->RxCount < p->RxSize) {
                *p->RxHead = b;
                p->RxCount = static_cast<std::uint16_t>(p->RxCount + 1);
                p->RxHead = Advance(p->RxHead, p->RxBuf, p->RxEnd);
            } else {
                p->RxOverflow = static_cast<std::uint16_t>(p->RxOverflow + 1);
                return;
            }
        }
        // In FIFO mode one interrupt empties the whole receive FIFO.
        if (!(iir & uart::kIirFifoMask)) return;
        std::uint8_t lsr = LineStatusNow(p);
        p->LineStatus = static_cast<std::uint8_t>(p->LineStatus | lsr);
        if (!(lsr & uart::kLsrDataReady)) return;
    }
}

// Runs once for every transmit-empty interrupt: the transmit engine's calls are folded
// into it. `load` is how many bytes the transmitter takes now: a whole FIFO's worth when
// the IIR shows the 16550A's FIFO on (its transmit-empty cause then means the FIFO is
// empty), else one.
__attribute__((flatten)) void Transmit(PortRec* p, std::uint8_t load) {
    p->TxIdle = true;
    const std::uint8_t lsr = LineStatusNow(p);
    p->LineStatus = static_cast<std::uint8_t>(p->LineStatus | lsr);
    if (p->TxCount > 0 && p->TxHold == TxHoldNone) {
        TransmitNext(p, load, lsr);
    } else {
        Wr(p, uart::kIer, kIerNoThre);
        p->TxIntOn = false;
    }
}

}  // namespace

void PortInterrupt(int entry) {
    PortRec* p = (entry >= 0 && entry < IrqSlots) ? EntryPort[entry] : nullptr;
    if (p == nullptr) {
        // A request that outlived its port: acknowledge it on the controllers it came
        // through, so that no level stays in service and holds the lower ones off.
        if (entry >= 0 && entry < IrqSlots && EntryIrq[entry] >= 8)
            platform::PortOut(pic::kSlaveCommand, pic::kNonSpecificEoi);
        platform::PortOut(pic::kMasterCommand, pic::kNonSpecificEoi);
        return;
    }
    std::uint8_t iir = Rd(p, uart::kIir);
    while (!(iir & uart::kIirNoInterrupt)) {
        switch (iir & kIirCause) {
            case uart::kIirLineStatus:
                p->LineStatus = static_cast<std::uint8_t>(p->LineStatus | LineStatusNow(p));
                break;
            case uart::kIirRxData:
                Receive(p, iir);
                break;
            case uart::kIirThre:
                Transmit(p, (iir & uart::kIirFifoMask) == uart::kIirFifo16550A ? kTxFifoDepth : 1);
                break;
            default: {  // modem status
                std::uint8_t msr = Rd(p, uart::kMsr);
                p->ModemStatus = static_cast<std::uint8_t>(msr | (p->ModemStatus & kMsrLatched));
                NoteCts(p);
                // A change of CTS or DSR may release a held transmitter.
                if (p->TxCount > 0) TransmitNext(p);
                break;
            }
        }
        iir = Rd(p, uart::kIir);
    }
    if (p->Options & OptionSecondPic) platform::PortOut(pic::kSlaveCommand, pic::kNonSpecificEoi);
    platform::PortOut(pic::kMasterCommand, pic::kNonSpecificEoi);
    if (!p->OldUart) {
        // A cause that arrived after the last IIR read keeps the UART's output high, and
        // the edge-triggered controller would never see it; dropping and restoring IER
        // makes a fresh edge.
        std::uint8_t ier = Rd(p, uart::kIer);
        Wr(p, uart::kIer, 0);
        Wr(p, uart::kIer, ier);
    }
}

void NoteCts(PortRec* p) {
    if (p->CtsWatch == CtsUnseen && (p->ModemStatus & uart::kMsrCts)) p->CtsWatch = CtsWatched;
}

void TransmitNext(PortRec* p, std::uint8_t load, std::uint8_t lsr) {
    // Nothing queued, nothing to send (a client may call StartTransmit on an empty buffer).
    if (p->TxCount == 0) return;
    std::uint8_t status = p->ModemStatus;
    if (p->CtsWatch == CtsWatched) {
        // CTS as it is now: the transmit-empty interrupt is served before the modem status
        // change that may have come with it, and a byte sent on the old CTS would find the
        // modem's buffer full. The change bits the read clears are kept, as the handler's.
        status = static_cast<std::uint8_t>(Rd(p, uart::kMsr) | (status & kMsrLatched));
        p->ModemStatus = status;
        if (!(status & uart::kMsrCts)) {
            // The modem's buffer is full; its CTS rising again (a modem status interrupt)
            // sends the rest.
            p->TxHold = TxHoldModem;
            return;
        }
    } else {
        NoteCts(p);
    }
    if ((status ^ p->HwTxLevels) & p->HwTxMask) {
        p->TxHold = TxHoldModem;
        return;
    }
    if ((p->SwFlow & kSwObeyXoff) && p->XoffReceived) {
        p->TxHold = TxHoldXoff;
        return;
    }
    Wr(p, uart::kIer, kIerWithThre);
    p->TxIntOn = true;
    p->TxHold = TxHoldNone;
    p->TxStuck = false;
    // The flow was looked at once for the whole load: an XOFF or a CTS drop that comes
    // meanwhile stops the next load, as with any FIFO the bytes already in it still go.
    // Interrupts are off, so the ring's tail and count are kept in locals meanwhile.
    std::uint8_t* tail = p->TxTail;
    std::uint16_t count = p->TxCount;
    if (!(lsr & uart::kLsrThre)) {
        SendImmediate(p, *tail);  // waits for the holding register
    } else {
        p->TxIdle = false;
        Wr(p, uart::kThr, *tail);
    }
    for (;;) {
        tail = Advance(tail, p->TxBuf, p->TxEnd);
        if (--count == 0 || --load == 0) break;
        Wr(p, uart::kThr, *tail);
    }
    p->TxCount = count;
    p->TxTail = tail;
}

void SendImmediate(PortRec* p, std::uint8_t b) {
    if (p->TxIntOn) p->TxIdle = false;
    // WaitLineStatus's poll, with interrupts already off (the handler, or a foreground
    // caller holding them off), so each read needs no hold of its own.
    for (std::uint32_t i = 0; i < kLineStatusPolls; ++i)
        if (LineStatusNow(p) & uart::kLsrThre) break;
    Wr(p, uart::kThr, b);
}

std::uint8_t ReadLineStatus(PortRec* p) {
    platform::InterruptsOff off;  // the handler updates both fields too
    return LineStatusNow(p);
}

void ResumeTransmitter(PortRec* p) {
    platform::InterruptsOff off;
    // Only while the port's own interrupt entry serves it: once its vector leads back to
    // another handler, the transmit-empty interrupt would go there.
    bool served = p->TableIndex >= 1 && p->TableIndex <= MaxOpenPorts &&
                  OpenPorts[p->TableIndex - 1] == p && EntryPort[p->IrqSlot - 1] == p;
    if (!served || p->TxIdle) return;
    // With the holding register still full its transmit-empty interrupt is still to come.
    if (ReadLineStatus(p) & uart::kLsrThre) Transmit(p, 1);
}

void ReleaseTransmitHold(PortRec* p) {
    platform::InterruptsOff off;
    if (p->TxHold == TxHoldNone) return;
    // TransmitNext holds it again if the new settings still say so.
    p->TxHold = TxHoldNone;
    if (p->TxCount > 0) driver::StartTransmit(p);
}

bool BadThresholds(PortRec* port, std::uint16_t stop_at, std::uint16_t resume_at) {
    if (InRange(stop_at, MinBufferSize, port->RxSize) && InRange(resume_at, MinBufferSize, stop_at))
        return false;
    PortOps.ReportPortError(port, StatusOutOfRange + ReportedCodeOffset);
    return true;
}

std::uint8_t IrqVector(std::uint8_t irq) {
    return static_cast<std::uint8_t>(irq < 8 ? pic::kMasterVectorBase + irq
                                             : pic::kSlaveVectorBase + (irq - 8));
}

namespace driver {

void StartTransmit(PortRec* port) {
    platform::InterruptsOff off;
    if (port->TxIdle) TransmitNext(port);
}

void PutChar(PortRec* port, std::uint8_t ch) {
    PortStatus = 0;
    if (port->TxBuffered) {
        if (port->TxCount < port->TxSize) {
            platform::InterruptsOff off;
            *port->TxHead = ch;
            port->TxCount = static_cast<std::uint16_t>(port->TxCount + 1);
            port->TxHead = Advance(port->TxHead, port->TxBuf, port->TxEnd);
            driver::StartTransmit(port);
        } else {
            PortOps.ReportPortError(port, StatusBufferFull + ReportedCodeOffset);
        }
        return;
    }
    if (ReadLineStatus(port) & uart::kLsrThre)
        Wr(port, uart::kThr, ch);
    else
        PortOps.ReportPortError(port, StatusBufferFull + ReportedCodeOffset);
}

}  // namespace driver

std::uint16_t PutBlock(PortRec* port, const std::uint8_t* bytes, std::uint16_t count) {
    if (count == 0) return 0;
    if (PortOps.PutChar != driver::PutChar || !port->TxBuffered) {
        if (OutputFree(port) == 0) return 0;
        PortOps.PutChar(port, bytes[0]);
        return 1;
    }
    PortStatus = 0;
    // The handler only takes bytes out meanwhile, so the room seen here stays free; the
    // bytes go behind TxHead, where it never reads, before the count lets it see them.
    const std::uint16_t room = static_cast<std::uint16_t>(port->TxSize - port->TxCount);
    if (count > room) count = room;
    std::uint8_t* head = port->TxHead;
    const auto to_end = static_cast<std::uint16_t>(port->TxEnd - head);
    if (count < to_end) {
        __builtin_memcpy(head, bytes, count);
        head += count;
    } else {  // up to the ring's end, the rest from its start
        __builtin_memcpy(head, bytes, to_end);
        __builtin_memcpy(port->TxBuf, bytes + to_end, count - to_end);
        head = port->TxBuf + (count - to_end);
    }
    platform::InterruptsOff off;
    port->TxHead = head;
    port->TxCount = static_cast<std::uint16_t>(port->TxCount + count);
    driver::StartTransmit(port);
    return count;
}

namespace driver {

bool CharReady(PortRec* port) { return port->RxCount > 0; }

bool TransmitReady(PortRec* port) {
    if (port->TxBuffered) return port->TxCount < port->TxSize;
    return (ReadLineStatus(port) & uart::kLsrThre) != 0;
}

void GetChar(PortRec* port, std::uint8_t& ch) {
    PortStatus = 0;
    if (port->RxCount == 0) {
        ch = kNoByte;
        PortOps.ReportPortError(port, StatusBufferEmpty + ReportedCodeOffset);
        PortStatus = StatusBufferEmpty;
        return;
    }
    ch = *port->RxTail;
    port->RxTail = Advance(port->RxTail, port->RxBuf, port->RxEnd);
    std::uint16_t code = 0;
    {
        platform::InterruptsOff off;
        port->RxCount = static_cast<std::uint16_t>(port->RxCount - 1);
        std::uint8_t lsr = port->LineStatus;
        if (lsr & uart::kLsrOverrun)
            code = StatusOverrun;
        else if (lsr & uart::kLsrParity)
            code = StatusParity;
        else if (lsr & uart::kLsrFraming)
            code = StatusFraming;
        if (code != 0) {
            port->LineStatus = static_cast<std::uint8_t>(
                lsr & ~(uart::kLsrOverrun | uart::kLsrParity | uart::kLsrFraming));
        } else if (port->RxOverflow > 0) {
            code = StatusBufferFull;
            port->RxOverflow = 0;
        }
    }
    if (code != 0)
        PortOps.ReportPortError(port, static_cast<std::uint16_t>(code + ReportedCodeOffset));
    if (port->HwRxMask != 0 && port->HwRxHeld && port->RxCount < port->HwResumeAt) {
        platform::InterruptsOff off;
        port->ModemControl = static_cast<std::uint8_t>(port->ModemControl ^ port->HwRxMask);
        Wr(port, uart::kMcr, port->ModemControl);
        port->HwRxHeld = false;
    }
    if (port->SwFlow != 0 && port->XoffSent && port->RxCount < port->SwResumeAt) {
        platform::InterruptsOff off;
        port->XoffSent = false;
        SendImmediate(port, port->XonChar);
    }
}

void PeekChar(PortRec* port, std::uint8_t& ch, std::uint16_t n) {
    PortStatus = 0;
    if (n == 0) {
        // There is no 0th waiting byte; the first is N = 1.
        ch = kNoByte;
        PortStatus = StatusBadArgument;
        return;
    }
    if (port->RxCount < n) {
        ch = kNoByte;
        PortOps.ReportPortError(port, StatusBufferEmpty + ReportedCodeOffset);
        PortStatus = StatusBufferEmpty;
        return;
    }
    // n <= RxCount <= RxSize, so one wrap is enough.
    std::uint8_t* tail = port->RxTail;
    std::uint16_t room = static_cast<std::uint16_t>(port->RxEnd - tail);
    ch = (n - 1u) < room ? tail[n - 1] : port->RxBuf[n - 1u - room];
}

void BufferCounts(PortRec* port, std::uint16_t& rx_free, std::uint16_t& tx_free,
                  std::uint16_t& rx_used, std::uint16_t& tx_used) {
    std::uint16_t rx = port->RxCount, tx = port->TxCount;
    rx_free = static_cast<std::uint16_t>(port->RxSize - rx);
    tx_free = static_cast<std::uint16_t>(port->TxSize - tx);
    rx_used = rx;
    tx_used = tx;
}

void FlushBuffers(PortRec* port, bool flush_rx, bool flush_tx) {
    if (flush_rx) {
        {
            platform::InterruptsOff off;
            port->RxTail = port->RxHead;
            port->RxCount = 0;
        }
        bool release = false;
        {
            platform::InterruptsOff off;
            if (port->HwRxHeld) {
                port->HwRxHeld = false;
                release = true;
            }
        }
        if (release) {
            if (port->HwRxMask & uart::kMcrDtr)
                driver::SetModemControl(port, (port->HwRxLevels & uart::kMcrDtr) != 0,
                                        (port->ModemControl & uart::kMcrRts) != 0);
            if (port->HwRxMask & uart::kMcrRts)
                driver::SetModemControl(port, (port->ModemControl & uart::kMcrDtr) != 0,
                                        (port->HwRxLevels & uart::kMcrRts) != 0);
        }
        // The XON goes straight to the line, as GetChar sends it: queued, it would wait
        // behind the bytes to send, or be flushed with them.
        platform::InterruptsOff off;
        if (port->SwFlow != 0 && port->XoffSent) {
            port->XoffSent = false;
            SendImmediate(port, port->XonChar);
        }
    }
    if (flush_tx) {
        platform::InterruptsOff off;
        port->TxTail = port->TxHead;
        port->TxCount = 0;
    }
}

void SetHardwareFlow(PortRec* port, bool enable, std::uint16_t stop_at, std::uint16_t resume_at,
                     std::uint16_t options) {
    PortStatus = 0;
    if (!enable) {
        // Lines already dropped stay as they are.
        port->HwRxMask = 0;
        port->HwTxMask = 0;
        port->CtsWatch = CtsByClient;
        ReleaseTransmitHold(port);
        return;
    }
    if (options == 0) {
        PortOps.ReportPortError(port, StatusBadArgument + ReportedCodeOffset);
        return;
    }
    if (BadThresholds(port, stop_at, resume_at)) return;
    port->HwTxMask = static_cast<std::uint8_t>(((options & kHwTxDsr) ? uart::kMsrDsr : 0) |
                                               ((options & kHwTxCts) ? uart::kMsrCts : 0));
    port->HwTxLevels = static_cast<std::uint8_t>(((options & kHwDsrLow) ? 0 : uart::kMsrDsr) |
                                                 ((options & kHwCtsLow) ? 0 : uart::kMsrCts));
    port->HwRxMask = static_cast<std::uint8_t>(((options & kHwRxDtr) ? uart::kMcrDtr : 0) |
                                               ((options & kHwRxRts) ? uart::kMcrRts : 0));
    port->HwRxLevels = static_cast<std::uint8_t>(((options & kHwDtrLow) ? 0 : uart::kMcrDtr) |
                                                 ((options & kHwRtsLow) ? 0 : uart::kMcrRts));
    port->HwStopAt = stop_at;
    port->HwResumeAt = resume_at;
    port->CtsWatch = CtsByClient;
    ReleaseTransmitHold(port);
}

std::uint8_t HardwareFlowState(PortRec* port) {
    if (port->HwRxMask == 0 && port->HwTxMask == 0) return FlowOff;
    bool held = port->TxHold == TxHoldModem;
    if (port->HwRxHeld && held) return FlowHeldBoth;
    if (held) return FlowHeldByRemote;
    if (port->HwRxHeld) return FlowHoldingRemote;
    return FlowOn;
}

void SetSoftwareFlow(PortRec* port, bool enable, std::uint16_t stop_at, std::uint16_t resume_at,
                     std::uint16_t options) {
    PortStatus = 0;
    if (!enable) {
        port->SwFlow = 0;
        ReleaseTransmitHold(port);
        return;
    }
    if ((options & kSwSendXoff) && BadThresholds(port, stop_at, resume_at)) return;
    platform::InterruptsOff off;
    port->SwFlow = static_cast<std::uint8_t>(options);
    port->SwStopAt = stop_at;
    port->SwResumeAt = resume_at;
    port->XoffReceived = false;
    port->XoffSent = false;
    ReleaseTransmitHold(port);
}

std::uint8_t SoftwareFlowState(PortRec* port) {
    if (port->SwFlow == 0) return FlowOff;
    if (port->XoffSent && port->XoffReceived) return FlowHeldBoth;
    if (port->XoffSent) return FlowHoldingRemote;
    if (port->XoffReceived) return FlowHeldByRemote;
    return FlowOn;
}

void SetFlowChars(PortRec* port, std::uint8_t xon, std::uint8_t xoff, bool resume) {
    if (resume) {
        platform::InterruptsOff off;
        if (port->XoffReceived) {
            port->XoffReceived = false;
            if (port->TxCount > 0) driver::StartTransmit(port);
        }
    }
    if (xon != xoff) {
        port->XonChar = xon;
        port->XoffChar = xoff;
    }
}

}  // namespace driver

}  // namespace serial
