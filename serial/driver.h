// The UART driver's own state and internal operations (not for clients).
#pragma once

#include <cstdint>

#include "platform/uart_regs.h"
#include "serial/ops.h"

namespace serial {

constexpr int ComPorts = 8;
constexpr int IrqSlots = 4;

// COM resource tables, indexed by ComIndex; SetPortResources and OpenPort change them.
extern std::uint16_t ComBaseTable[ComPorts];
extern std::uint8_t ComIrqTable[ComPorts];
extern std::uint8_t ComVectorTable[ComPorts];

// Which COM3/COM4 addresses OpenPort puts in the tables: 0 alternate, 1 standard,
// 2 alternate when AltComMachine says so, anything else leaves the tables alone.
extern std::uint8_t Com34Mode;
// What SetPortResources configured for each COM index (the bits below): the COM3/COM4 set
// of Com34Mode leaves those entries alone.
extern std::uint8_t ComConfigured[ComPorts];
constexpr std::uint8_t ConfiguredBase = 0x01;
constexpr std::uint8_t ConfiguredIrq = 0x02;
constexpr std::uint8_t ConfiguredVector = 0x04;

// Entry j (1..4) is IrqInUse[j - 1].
extern bool IrqInUse[IrqSlots];
// Entry j (1..4) is IsrEntry[j - 1]: the far address of PortInterrupt's entry j.
extern platform::FarPtr IsrEntry[IrqSlots];

// UartType from DetectUart and the name tables.
constexpr std::uint8_t UartNone = 0;
constexpr std::uint8_t Uart8250B = 1;
constexpr std::uint8_t Uart16450 = 2;
constexpr std::uint8_t Uart16550 = 3;
constexpr std::uint8_t Uart16550A = 4;
extern const char* const UartTypeNames[5];
extern const char* const ParityNames[5];

// Parity codes.
constexpr std::uint8_t ParityNone = 0;
constexpr std::uint8_t ParityOdd = 1;
constexpr std::uint8_t ParityEven = 2;
constexpr std::uint8_t ParityMark = 3;
constexpr std::uint8_t ParitySpace = 4;

constexpr std::uint16_t MinBufferSize = 10;
constexpr std::uint16_t MaxBufferSize = 65521;

bool InRange(std::uint32_t value, std::uint32_t low, std::uint32_t high);

// What every driver's OpenPort does first: PortStatus 0 and the caller's port variable
// nullptr, then a port record with its two buffers, the buffer fields, default options,
// flow characters and handlers set and every other field 0. nullptr with PortStatus 8901
// (a size or COM index out of range) or 8 (no memory), with nothing left allocated.
PortRec* NewPort(PortRec*& port, std::uint8_t com_index, std::uint16_t rx_size,
                 std::uint16_t tx_size, CloseProcType close);
// Frees a record from NewPort with its buffers and sets the pointer to nullptr.
void FreePort(PortRec*& port);
// The first free entry of OpenPorts (0-based), -1 when all are taken.
int FreeTableEntry();
// GetLine's answer from the record: the speed and format as last set or read.
void StoredLine(const PortRec* port, std::int32_t& speed, std::uint8_t& parity,
                std::uint8_t& data_bits, std::uint8_t& stop_bits);
// The modem control copy SetModemControl keeps: OUT2 (the UART's interrupt onto the bus)
// always, DTR and RTS as asked.
constexpr std::uint8_t ModemControlFor(bool dtr, bool rts) {
    return static_cast<std::uint8_t>(uart::kMcrOut2 | (dtr ? uart::kMcrDtr : 0) |
                                     (rts ? uart::kMcrRts : 0));
}
// Software flow options (SwFlow): send XOFF/XON for what comes in, obey them on what goes out.
constexpr std::uint8_t kSwSendXoff = 0x01;
constexpr std::uint8_t kSwObeyXoff = 0x02;
// Flow thresholds outside 10..RxSize or 10..stop_at: reported as 18901, and true.
bool BadThresholds(PortRec* port, std::uint16_t stop_at, std::uint16_t resume_at);
// Reads the line status register until one of `bits` is set; false when the UART did
// not show it within kLineStatusPolls reads (a UART that does not answer).
constexpr std::uint32_t kLineStatusPolls = 150000;
bool WaitLineStatus(PortRec* port, std::uint8_t bits);
std::uint8_t DetectUart(std::uint16_t base_addr, bool full_test);
bool UartPresent(std::uint16_t base_addr);
bool IerWorks(std::uint16_t base_addr);
void SetFifo(std::uint16_t base_addr, bool enable, std::uint8_t trigger_level);

// The transmit engine, shared by the handler and the foreground (which calls both with
// interrupts held off): the flow checks, then up to `load` bytes of the ring (a
// transmit-empty interrupt with the 16550A's FIFO on takes kTxFifoDepth). The first byte
// waits for the holding register unless `lsr`, the line status just read, shows it empty.
constexpr std::uint8_t kTxFifoDepth = 16;
void TransmitNext(PortRec* port, std::uint8_t load = 1, std::uint8_t lsr = 0);
// Starts the CTS watch (CtsWatch) when ModemStatus shows CTS up for the first time.
void NoteCts(PortRec* port);
void SendImmediate(PortRec* port, std::uint8_t b);

// Reads the LSR of a port. Reading it clears the UART's error and break bits, so every
// read keeps them: overrun, parity, framing and break are ORed into LineStatus until
// GetChar reports them, and a break sets BreakSeen.
std::uint8_t ReadLineStatus(PortRec* port);
// A read of the IIR that reports a transmit-empty cause clears it, and the handler then
// never sends the next byte. After such a read outside the handler this does what the
// handler would have done, when the port is open and its transmitted byte is gone.
void ResumeTransmitter(PortRec* port);
// A change of the flow settings may end a hold on the transmitter; bytes waiting then go out.
void ReleaseTransmitHold(PortRec* port);

// The port interrupt entry j (1..4) serves, EntryPort[j - 1]: the port whose vector points
// at the entry, set where ActivatePort hooks the vector and where a saved vector is written
// back (nullptr when that vector is another). The handler finds its port only here.
extern PortRec* EntryPort[IrqSlots];
// The IRQ that interrupt entry j (1..4) served last, EntryIrq[j - 1]: a request that
// arrives after its port is gone still gets the end of interrupt of its controllers.
extern std::uint8_t EntryIrq[IrqSlots];

// The interrupt vector of IRQ n: 08h + n on the first controller, 70h + n - 8 on the second.
std::uint8_t IrqVector(std::uint8_t irq);

// The driver's start-up: installs its operations, fills IsrEntry and frees the four
// interrupt slots and entries.
void StartDriver();
// The driver's 29 operations, as the table holds them.
extern const PortOpsTable UartOps;

// The driver's real operations, as installed in the slots (all but 19).
namespace driver {
#define SERIAL_OP_DECLARE(n, name, ret, params) ret name params;
#define SERIAL_OP_NONE(n, name, ret, params)
SERIAL_PORT_OPS(SERIAL_OP_DECLARE, SERIAL_OP_NONE)
#undef SERIAL_OP_DECLARE
#undef SERIAL_OP_NONE
}  // namespace driver

}  // namespace serial
