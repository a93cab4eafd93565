// The FOSSIL driver: the operation table over a resident FOSSIL's int 14h services, for a
// port whose UART the FOSSIL owns (or that has no UART, as under an emulator's or a
// network FOSSIL). The port record keeps the door's receive and transmit buffers as the
// UART driver does; they are moved to and from the FOSSIL's own buffers with its block
// calls, so a screen costs a few calls rather than one per byte. The FOSSIL does the
// interrupts, so nothing here hooks a vector or touches an interrupt controller.
#include "serial/fossil.h"

#include "platform/fossil_calls.h"
#include "platform/machine.h"
#include "platform/uart_regs.h"
#include "serial/driver.h"
#include "serial/timer.h"

namespace serial {

namespace {

constexpr std::uint8_t kNoByte = 0xFF;
// Bytes gathered in the transmit buffer before they go to the FOSSIL as one block.
constexpr std::uint16_t kBatch = 128;

// The least a FOSSIL must have to serve a port: sending without a wait, and a look at the
// next received byte so that receiving never waits either.
constexpr std::uint8_t kLeastFunction = fossil::kPeek;

// One int 14h function on the port; with a buffer, ES:DI is the buffer and CX its size.
// A function above the FOSSIL's highest is not called (one that lacks it hands AX back
// unchanged, which reads as a count): the answer is 0.
std::uint16_t Call(const PortRec* p, std::uint8_t function, std::uint8_t al = 0,
                   void* buffer = nullptr, std::uint16_t size = 0,
                   platform::BufferWay way = platform::BufferWay::kFromBios) {
    if (function > p->FossilHighest) return 0;
    platform::Regs r;
    r.ax = platform::Regs::Pair(function, al);
    r.cx = size;
    r.dx = p->ComIndex;
    if (buffer)
        platform::BiosCallBuffer(fossil::kInterrupt, r, buffer, size, way);
    else
        platform::BiosCall(fossil::kInterrupt, r);
    return r.ax;
}

// Block transfers (18h and 19h) and the driver information block (1Bh) come late in the
// function list; a FOSSIL without them is served a byte at a time, its counts read from
// its status.
bool HasBlocks(const PortRec* p) { return p->FossilHighest >= fossil::kBlockWrite; }
bool HasInfo(const PortRec* p) { return p->FossilHighest >= fossil::kDriverInfo; }

void Info(const PortRec* p, fossil::DriverInfo& info) {
    info = {};
    Call(p, fossil::kDriverInfo, 0, &info, fossil::kDriverInfoBytes);
}

// Function 04h, which answers the signature on a port the FOSSIL serves, with its highest
// function in BL. One that leaves BL alone tells it in the byte after the signature in
// its handler. 0 when the FOSSIL does not serve the port.
std::uint8_t Initialise(const PortRec* p) {
    platform::Regs r;
    r.ax = platform::Regs::Pair(fossil::kInit, 0);
    r.dx = p->ComIndex;
    platform::BiosCall(fossil::kInterrupt, r);
    if (r.ax != fossil::kSignature) return 0;
    if (r.bl() != 0) return r.bl();
    platform::FarPtr handler = platform::GetVector(fossil::kInterrupt);
    return platform::PeekByte(
        platform::FarSeg(handler),
        static_cast<std::uint16_t>(platform::FarOff(handler) + fossil::kHighestFunctionOffset));
}

std::uint16_t TickWord() { return static_cast<std::uint16_t>(TickCount()); }

// Asks the FOSSIL how full its buffers are, at most once a tick while this driver's own
// transmit buffer holds bytes: the door asks for room before every byte it sends, and one
// call per byte is what the block calls are there to save. Between two asks the note only
// errs on the full side (the FOSSIL empties its buffers by itself), so a wait for the last
// bytes to go out never ends early. With nothing left here, a wait for the FOSSIL to send
// the rest asks every time, so that it ends with the FOSSIL's last byte, not a tick later.
void AskCounts(PortRec* p) {
    std::uint16_t now = TickWord();
    if (now == p->FossilAsked && p->TxCount != 0) return;
    if (HasInfo(p)) {
        fossil::DriverInfo info;
        Info(p, info);
        p->FossilRxUsed = static_cast<std::uint16_t>(info.rx_size - info.rx_free);
        p->FossilTxUsed = static_cast<std::uint16_t>(info.tx_size - info.tx_free);
        p->FossilTxFree = info.tx_free;
    } else {
        // The status tells only whether bytes wait each way and whether there is room.
        auto status = static_cast<std::uint8_t>(Call(p, fossil::kStatus) >> 8);
        p->FossilRxUsed = (status & fossil::kDataReady) ? 1 : 0;
        p->FossilTxUsed = (status & fossil::kOutputEmpty) ? 0 : 1;
        p->FossilTxFree = (status & fossil::kRoom) ? 1 : 0;
    }
    p->FossilAsked = now;
}

// Without the block write: each byte with the send that does not wait, until one is refused.
std::uint16_t SendEach(PortRec* p, std::uint16_t n) {
    std::uint16_t taken = 0;
    while (taken < n && Call(p, fossil::kSendNoWait, p->TxBuf[taken]) != 0) ++taken;
    return taken;
}

// Without the block read: a look at the next byte, and the byte taken only when there is
// one, so that the read never waits.
std::uint16_t ReceiveEach(PortRec* p, std::uint8_t* into, std::uint16_t room) {
    std::uint16_t got = 0;
    while (got < room && Call(p, fossil::kPeek) != fossil::kNothing)
        into[got++] = static_cast<std::uint8_t>(Call(p, fossil::kReceiveWait));
    return got;
}

// Hands what waits in the transmit buffer to the FOSSIL, as much as it takes; returns
// how much that was.
std::uint16_t Push(PortRec* p) {
    std::uint16_t n = p->TxCount;
    if (n == 0) return 0;
    std::uint16_t taken =
        HasBlocks(p) ? Call(p, fossil::kBlockWrite, 0, p->TxBuf, n, platform::BufferWay::kToBios)
                     : SendEach(p, n);
    if (taken > n) taken = n;
    __builtin_memmove(p->TxBuf, p->TxBuf + taken, n - taken);
    p->TxCount = static_cast<std::uint16_t>(n - taken);
    p->FossilTxUsed = static_cast<std::uint16_t>(p->FossilTxUsed + taken);
    p->FossilTxFree =
        static_cast<std::uint16_t>(p->FossilTxFree > taken ? p->FossilTxFree - taken : 0);
    return taken;
}

// Brings the FOSSIL's received bytes into the receive buffer until it holds `want`:
// false when fewer came. The waiting bytes move to the buffer's start first.
bool Fill(PortRec* p, std::uint16_t want) {
    std::uint16_t have = p->RxCount;
    if (have >= want) return true;
    __builtin_memmove(p->RxBuf, p->RxTail, have);
    p->RxTail = p->RxBuf;
    auto room = static_cast<std::uint16_t>(p->RxSize - have);
    std::uint16_t got = HasBlocks(p) ? Call(p, fossil::kBlockRead, 0, p->RxBuf + have, room)
                                     : ReceiveEach(p, p->RxBuf + have, room);
    if (got > room) got = room;
    p->RxCount = static_cast<std::uint16_t>(have + got);
    p->FossilRxUsed = static_cast<std::uint16_t>(p->FossilRxUsed > got ? p->FossilRxUsed - got : 0);
    return p->RxCount >= want;
}

// The FOSSIL's speed codes name eight speeds; -1 for any other.
int SpeedCode(std::int32_t speed) {
    for (int code = 0; code < 8; ++code)
        if (static_cast<std::int32_t>(fossil::kSpeedCodes[code]) == speed) return code;
    return -1;
}

void SetFlow(PortRec* p) {
    std::uint8_t al = fossil::kFlowHigh;
    if (p->SwFlow & kSwObeyXoff) al |= fossil::kFlowObeyXoff;
    if (p->SwFlow & kSwSendXoff) al |= fossil::kFlowSendXoff;
    if (p->HwTxMask | p->HwRxMask) al |= fossil::kFlowCtsRts;
    Call(p, fossil::kFlowControl, al);
}

}  // namespace

bool FossilInstalled() {
    platform::FarPtr handler = platform::GetVector(fossil::kInterrupt);
    return platform::PeekWord(
               platform::FarSeg(handler),
               static_cast<std::uint16_t>(platform::FarOff(handler) + fossil::kSignatureOffset)) ==
           fossil::kSignature;
}

namespace fossil_driver {

void ClosePort(PortRec*& port);
void SetLine(PortRec* port, std::int32_t speed, std::uint8_t parity, std::uint8_t data_bits,
             std::uint8_t stop_bits);
void GetLine(PortRec* port, std::int32_t& speed, std::uint8_t& parity, std::uint8_t& data_bits,
             std::uint8_t& stop_bits, bool from_uart);
void SetModemControl(PortRec* port, bool dtr, bool rts);

void OpenPort(PortRec*& port, std::uint8_t com_index, std::uint16_t rx_size,
              std::uint16_t tx_size) {
    PortRec* p = NewPort(port, com_index, rx_size, tx_size, ClosePort);
    if (!p) return;
    // Only a FOSSIL's handler carries the signature; asked first, a plain BIOS never
    // sees function 04h (its extended initialisation on some machines). A FOSSIL that
    // lacks the functions this driver needs is given its port back, and the port is
    // no FOSSIL's, as where none is loaded.
    p->FossilHighest = FossilInstalled() ? Initialise(p) : 0;
    if (p->FossilHighest < kLeastFunction) {
        Call(p, fossil::kDeinit);  // (none where no FOSSIL answered: its highest is 0)
        PortStatus = StatusNoUart;
        FreePort(p);
        return;
    }
    int table = FreeTableEntry();
    if (table < 0) {
        Call(p, fossil::kDeinit);
        PortStatus = StatusNoFreeSlot;
        FreePort(p);
        return;
    }
    p->TableIndex = static_cast<std::uint8_t>(table + 1);
    OpenPorts[table] = p;
    // The FOSSIL keeps the line's speed and format; its initialisation raises DTR.
    std::int32_t speed;
    std::uint8_t parity, data_bits, stop_bits;
    GetLine(p, speed, parity, data_bits, stop_bits, true);
    p->ModemControl = ModemControlFor(true, true);
    p->FossilAsked = static_cast<std::uint16_t>(TickWord() - 1);  // the first count asks
    PortStatus = 0;
    port = p;
}

void InitPort(PortRec*& port, std::uint8_t com_index, std::int32_t speed, std::uint8_t parity,
              std::uint8_t data_bits, std::uint8_t stop_bits, std::uint16_t rx_size,
              std::uint16_t tx_size, std::uint16_t options) {
    OpenPort(port, com_index, rx_size, tx_size);
    if (PortStatus != 0) return;
    SetLine(port, speed, parity, data_bits, stop_bits);
    if (PortStatus != 0) {
        std::uint16_t status = PortStatus;
        ClosePort(port);
        PortStatus = status;
        return;
    }
    port->Options = options;
    bool raise = (options & OptionRaiseLines) != 0;
    SetModemControl(port, raise, raise);
}

void ClosePort(PortRec*& port) {
    PortStatus = 0;
    if (port == nullptr) return;
    // De-initialising leaves DTR as it is, so the caller stays on the line unless the
    // port's options drop the modem lines at close.
    if (port->Options & OptionDropModem) Call(port, fossil::kDtr, 0);
    Call(port, fossil::kDeinit);
    int table = port->TableIndex - 1;
    FreePort(port);
    OpenPorts[table] = nullptr;
}

void SetLine(PortRec* port, std::int32_t speed, std::uint8_t parity, std::uint8_t data_bits,
             std::uint8_t stop_bits) {
    PortStatus = 0;
    if (speed != 0 && (speed < 110 || speed > 115200)) {
        PortOps.ReportPortError(port, StatusBadSpeed + ReportedCodeOffset);
        return;
    }
    if (speed != 0) port->Speed = speed;
    port->Parity = parity;
    port->DataBits = data_bits;
    port->StopBits = stop_bits;
    // A speed the FOSSIL has no code for (57600, 115200, 110...) leaves the line's speed
    // as the FOSSIL has it, as a speed of 0 does: it is often locked to the modem's.
    int code = SpeedCode(speed);
    if (code < 0 && HasInfo(port)) {
        fossil::DriverInfo info;
        Info(port, info);
        code = info.speed >> fossil::kSpeedShift;
    }
    // A FOSSIL that cannot tell its speed keeps the line as it has it, format and all.
    if (code < 0) return;
    // Mark and space parity have no code either: the line gets none.
    std::uint8_t al = static_cast<std::uint8_t>((code << fossil::kSpeedShift) |
                                                (parity == ParityOdd    ? fossil::kParityOdd
                                                 : parity == ParityEven ? fossil::kParityEven
                                                                        : 0) |
                                                (stop_bits == 2 ? fossil::kStop2 : 0) |
                                                ((data_bits - 5) & fossil::kDataMask));
    Call(port, fossil::kSetSpeed, al);
}

void GetLine(PortRec* port, std::int32_t& speed, std::uint8_t& parity, std::uint8_t& data_bits,
             std::uint8_t& stop_bits, bool from_uart) {
    PortStatus = 0;
    // A FOSSIL without its information block cannot tell: the record's values stand.
    if (from_uart && HasInfo(port)) {
        fossil::DriverInfo info;
        Info(port, info);
        std::uint8_t code = info.speed;
        port->Speed = static_cast<std::int32_t>(fossil::kSpeedCodes[code >> fossil::kSpeedShift]);
        std::uint8_t bits = code & fossil::kParityMask;
        port->Parity = bits == fossil::kParityEven  ? ParityEven
                       : bits == fossil::kParityOdd ? ParityOdd
                                                    : ParityNone;
        port->StopBits = (code & fossil::kStop2) ? 2 : 1;
        port->DataBits = static_cast<std::uint8_t>((code & fossil::kDataMask) + 5);
    }
    StoredLine(port, speed, parity, data_bits, stop_bits);
}

void SetModemControl(PortRec* port, bool dtr, bool rts) {
    PortStatus = 0;
    // The FOSSIL has DTR only; RTS is its own (flow control), so only the copy keeps it.
    Call(port, fossil::kDtr, dtr ? 1 : 0);
    port->ModemControl = ModemControlFor(dtr, rts);
}

void GetModemControl(PortRec* port, bool& dtr, bool& rts) {
    PortStatus = 0;
    dtr = (port->ModemControl & uart::kMcrDtr) != 0;
    rts = (port->ModemControl & uart::kMcrRts) != 0;
}

void GetChar(PortRec* port, std::uint8_t& ch) {
    PortStatus = 0;
    if (!Fill(port, 1)) {
        ch = kNoByte;
        PortOps.ReportPortError(port, StatusBufferEmpty + ReportedCodeOffset);
        PortStatus = StatusBufferEmpty;
        return;
    }
    ch = *port->RxTail;
    port->RxTail = port->RxTail + 1;
    port->RxCount = static_cast<std::uint16_t>(port->RxCount - 1);
}

void PeekChar(PortRec* port, std::uint8_t& ch, std::uint16_t n) {
    PortStatus = 0;
    ch = kNoByte;
    if (n == 0) {
        PortStatus = StatusBadArgument;
        return;
    }
    if (n > port->RxSize || !Fill(port, n)) {
        PortOps.ReportPortError(port, StatusBufferEmpty + ReportedCodeOffset);
        PortStatus = StatusBufferEmpty;
        return;
    }
    ch = port->RxTail[n - 1];
}

void PutChar(PortRec* port, std::uint8_t ch) {
    PortStatus = 0;
    // Unbuffered, the byte goes to the FOSSIL itself or not at all.
    if (!port->TxBuffered) {
        if (Call(port, fossil::kSendNoWait, ch) == 0)
            PortOps.ReportPortError(port, StatusBufferFull + ReportedCodeOffset);
        return;
    }
    if (port->TxCount == port->TxSize) Push(port);
    if (port->TxCount == port->TxSize) {
        PortOps.ReportPortError(port, StatusBufferFull + ReportedCodeOffset);
        return;
    }
    port->TxBuf[port->TxCount] = ch;
    port->TxCount = static_cast<std::uint16_t>(port->TxCount + 1);
}

void StartTransmit(PortRec* port) { Push(port); }

// The door polls this while it waits for a key: what it queued goes out meanwhile.
bool CharReady(PortRec* port) {
    Push(port);
    return Fill(port, 1);
}

bool TransmitReady(PortRec* port) {
    if (!port->TxBuffered) return (Call(port, fossil::kStatus) >> 8) & fossil::kRoom;
    if (port->TxCount == port->TxSize) Push(port);
    return port->TxCount < port->TxSize;
}

void SendBreak(PortRec* port) {
    PortStatus = 0;
    // A break of one to two ticks: the FOSSIL times it by its callers only.
    Call(port, fossil::kBreak, 1);
    TickTimer timer;
    StartTimer(timer, 1);
    while (!TimerExpired(timer)) platform::WaitForInterrupt();
    Call(port, fossil::kBreak, 0);
}

// The FOSSIL owns the interrupt and the UART's registers: there is nothing to hook,
// unhook, save or write back.
void ActivatePort(PortRec*, bool) {}
void DeactivatePort(PortRec*, bool) {}
void SaveUartState(PortRec*, UartState&) {}
void RestoreUartState(PortRec*, const UartState&) {}

// The FOSSIL's line status, with this driver's buffers counted in: bytes still in the
// transmit buffer keep the output from being empty.
std::uint8_t GetLineStatus(PortRec* port) {
    Push(port);
    auto status = static_cast<std::uint8_t>(Call(port, fossil::kStatus) >> 8);
    if (port->TxCount != 0) status &= static_cast<std::uint8_t>(~fossil::kOutputEmpty);
    if (port->RxCount != 0) status |= fossil::kDataReady;
    port->LineStatus = status;
    return status;
}

// The modem lines as the FOSSIL reports them; its always-set bit 3 is no change of the
// carrier, so it is not passed on.
std::uint8_t GetModemStatus(PortRec* port) {
    Push(port);
    return static_cast<std::uint8_t>(Call(port, fossil::kStatus) & ~fossil::kAlwaysSet);
}

void SetHardwareFlow(PortRec* port, bool enable, std::uint16_t stop_at, std::uint16_t resume_at,
                     std::uint16_t options) {
    PortStatus = 0;
    if (enable) {
        if (options == 0) {
            PortOps.ReportPortError(port, StatusBadArgument + ReportedCodeOffset);
            return;
        }
        if (BadThresholds(port, stop_at, resume_at)) return;
        port->HwStopAt = stop_at;
        port->HwResumeAt = resume_at;
    }
    // The FOSSIL knows CTS/RTS flow only, at its own thresholds.
    port->HwTxMask = enable ? uart::kMsrCts : 0;
    port->HwRxMask = enable ? uart::kMcrRts : 0;
    SetFlow(port);
}

// The FOSSIL does not say whether it holds either side: on or off.
std::uint8_t HardwareFlowState(PortRec* port) { return port->HwTxMask ? FlowOn : FlowOff; }

void SetSoftwareFlow(PortRec* port, bool enable, std::uint16_t stop_at, std::uint16_t resume_at,
                     std::uint16_t options) {
    PortStatus = 0;
    if (enable && (options & kSwSendXoff) && BadThresholds(port, stop_at, resume_at)) return;
    port->SwFlow = enable ? static_cast<std::uint8_t>(options) : 0;
    port->SwStopAt = stop_at;
    port->SwResumeAt = resume_at;
    SetFlow(port);
}

std::uint8_t SoftwareFlowState(PortRec* port) { return port->SwFlow ? FlowOn : FlowOff; }

// The FOSSIL uses XON and XOFF of its own; the characters are only kept.
void SetFlowChars(PortRec* port, std::uint8_t xon, std::uint8_t xoff, bool) {
    if (xon != xoff) {
        port->XonChar = xon;
        port->XoffChar = xoff;
    }
}

// This driver's buffers and the FOSSIL's together: what is free is this driver's room,
// what waits is in either. The bytes go to the FOSSIL in blocks: once kBatch have gathered
// and the FOSSIL has room for them, or when it has sent all it had (which also carries a
// wait for the last bytes to its end).
void BufferCounts(PortRec* port, std::uint16_t& rx_free, std::uint16_t& tx_free,
                  std::uint16_t& rx_used, std::uint16_t& tx_used) {
    // While the buffer grows from one count to the next the door is filling it, and the
    // note serves; a count over the same bytes again is a wait, which asks the FOSSIL.
    std::uint16_t queued = port->TxCount;
    if (queued == 0 || queued >= kBatch || queued == port->FossilLastTx) AskCounts(port);
    port->FossilLastTx = queued;
    // Without the block write there is no block to gather: each byte goes as it comes.
    if ((queued >= kBatch && port->FossilTxFree >= kBatch) || port->FossilTxUsed == 0 ||
        !HasBlocks(port))
        Push(port);
    rx_free = static_cast<std::uint16_t>(port->RxSize - port->RxCount);
    tx_free = static_cast<std::uint16_t>(port->TxSize - port->TxCount);
    rx_used = static_cast<std::uint16_t>(port->RxCount + port->FossilRxUsed);
    tx_used = static_cast<std::uint16_t>(port->TxCount + port->FossilTxUsed);
}

void FlushBuffers(PortRec* port, bool flush_rx, bool flush_tx) {
    if (flush_rx) {
        port->RxCount = 0;
        port->RxTail = port->RxBuf;
        port->FossilRxUsed = 0;
        Call(port, fossil::kPurgeInput);
    }
    if (flush_tx) {
        port->TxCount = 0;
        port->FossilTxUsed = 0;
        Call(port, fossil::kPurgeOutput);
    }
}

// The FOSSIL knows its ports itself; the resources are the UART driver's, for a port that
// is opened on the UART.
using driver::SetPortResources;

}  // namespace fossil_driver

#define SERIAL_OP_FOSSIL(n, name, ret, params) .name = fossil_driver::name,
#define SERIAL_OP_TABLE(n, name, ret, params) .name = name##Proc,
const PortOpsTable FossilOps = {SERIAL_PORT_OPS(SERIAL_OP_FOSSIL, SERIAL_OP_TABLE)};
#undef SERIAL_OP_FOSSIL
#undef SERIAL_OP_TABLE

}  // namespace serial
