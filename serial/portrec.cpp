// The port record's life, the same for every driver: a new record with its two buffers,
// its release, its place in the list of open ports, and the line settings it keeps.
#include "platform/runtime.h"
#include "serial/driver.h"

namespace serial {

PortRec* NewPort(PortRec*& port, std::uint8_t com_index, std::uint16_t rx_size,
                 std::uint16_t tx_size, CloseProcType close) {
    PortStatus = 0;
    port = nullptr;
    if (!InRange(rx_size, MinBufferSize, MaxBufferSize) ||
        !InRange(tx_size, MinBufferSize, MaxBufferSize) || com_index >= ComPorts) {
        PortStatus = StatusOutOfRange;
        return nullptr;
    }
    PortRec* p = static_cast<PortRec*>(platform::AllocBlock(sizeof(PortRec)));
    if (!p) {
        PortStatus = StatusNoMemory;
        return nullptr;
    }
    // Every field not set below starts as 0 or false.
    __builtin_memset(static_cast<void*>(p), 0, sizeof(PortRec));
    auto* rx = static_cast<std::uint8_t*>(platform::AllocBlock(rx_size));
    auto* tx = rx ? static_cast<std::uint8_t*>(platform::AllocBlock(tx_size)) : nullptr;
    p->RxSize = rx_size;
    p->TxSize = tx_size;
    p->RxBuf = rx;
    p->TxBuf = tx;
    if (!rx || !tx) {
        PortStatus = StatusNoMemory;
        FreePort(p);
        return nullptr;
    }
    p->RxHead = rx;
    p->RxTail = rx;
    p->RxEnd = rx + rx_size;
    p->TxHead = tx;
    p->TxTail = tx;
    p->TxEnd = tx + tx_size;
    p->ComIndex = com_index;
    p->XonChar = 0x11;
    p->XoffChar = 0x13;
    p->Options = DefaultOptions;
    p->TxIdle = true;
    p->TxBuffered = true;
    p->CloseProc = close;
    p->ErrorHandler = DefaultErrorHandler;
    p->AbortCheck = DefaultAbortCheck;
    return p;
}

void FreePort(PortRec*& port) {
    if (port == nullptr) return;
    if (port->RxBuf) platform::FreeBlock(port->RxBuf, port->RxSize);
    if (port->TxBuf) platform::FreeBlock(port->TxBuf, port->TxSize);
    platform::FreeBlock(port, sizeof(PortRec));
    port = nullptr;
}

void StoredLine(const PortRec* port, std::int32_t& speed, std::uint8_t& parity,
                std::uint8_t& data_bits, std::uint8_t& stop_bits) {
    speed = port->Speed;
    parity = port->Parity;
    data_bits = port->DataBits;
    stop_bits = port->StopBits;
}

int FreeTableEntry() {
    for (int i = 0; i < MaxOpenPorts; ++i)
        if (OpenPorts[i] == nullptr) return i;
    return -1;
}

}  // namespace serial
