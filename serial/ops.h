// The serial library's interface: the table of 29 operation slots, the status word and
// its codes, the list of open ports, and the convenience operations built on the slots.
// Every call of a slot name below goes through the table, so before the driver is
// installed it meets the stand-by default (status 8905) rather than nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "serial/op_list.h"
#include "serial/portrec.h"

namespace serial {

// ---- Status word and codes -------------------------------------------------------------

// 0 after success, else one of the codes below (reported codes carry +10000 unless the
// port's PlainCodes is set). Written only by foreground code.
extern volatile std::uint16_t PortStatus;

constexpr std::uint16_t StatusOk = 0;
constexpr std::uint16_t StatusNoMemory = 8;
constexpr std::uint16_t StatusNoFreeSlot = 2900;
constexpr std::uint16_t StatusOverrun = 2901;
constexpr std::uint16_t StatusParity = 2902;
constexpr std::uint16_t StatusFraming = 2903;
constexpr std::uint16_t StatusBufferFull = 2921;
constexpr std::uint16_t StatusBufferEmpty = 2922;
constexpr std::uint16_t StatusTimeout = 2923;
constexpr std::uint16_t StatusAborted = 2926;
constexpr std::uint16_t StatusOutOfRange = 8901;
constexpr std::uint16_t StatusBadSpeed = 8903;
constexpr std::uint16_t StatusBadArgument = 8904;
constexpr std::uint16_t StatusNoDriver = 8905;
constexpr std::uint16_t StatusNoUart = 8906;

constexpr std::uint16_t ReportedCodeOffset = 10000;
// Option bits ClearPortOptions never clears.
constexpr std::uint16_t ProtectedOptions = OptionSecondPic;

// ---- The operation table -----------------------------------------------------------------

// One function pointer per slot, in slot order (serial/op_list.h).
struct PortOpsTable {
#define SERIAL_OP_SLOT(n, name, ret, params) ret(*name) params;
    SERIAL_PORT_OPS(SERIAL_OP_SLOT, SERIAL_OP_SLOT)
#undef SERIAL_OP_SLOT
};
constexpr int PortOpsSlots = 29;
static_assert(sizeof(PortOpsTable) == PortOpsSlots * sizeof(void (*)()));
// Slot n is the n-th pointer of the table.
#define SERIAL_OP_PLACE(n, name, ret, params) \
    static_assert(offsetof(PortOpsTable, name) == (n - 1) * sizeof(void (*)()));
SERIAL_PORT_OPS(SERIAL_OP_PLACE, SERIAL_OP_PLACE)
#undef SERIAL_OP_PLACE

extern PortOpsTable PortOps;

// Slot n (1..29) as an untyped pointer, for checks of the table's order.
inline void (*const& SlotOf(const PortOpsTable& table, int n))() {
    return reinterpret_cast<void (*const*)()>(&table)[n - 1];
}

// ---- Open ports --------------------------------------------------------------------------

constexpr int MaxOpenPorts = 36;
// Entry i (1..36) is OpenPorts[i - 1]; nullptr when free.
extern PortRec* OpenPorts[MaxOpenPorts];

// ---- Calls through the table ---------------------------------------------------------------

// serial::Name(...) calls slot Name of PortOps, with the slot's own parameter types.
template <class Slot>
struct CallThrough;
template <class Ret, class... Params>
struct CallThrough<Ret (*)(Params...)> {
    template <Ret (*PortOpsTable::*slot)(Params...)>
    static Ret Call(Params... args) {
        return (PortOps.*slot)(args...);
    }
};
#define SERIAL_OP_CALL(n, name, ret, params) \
    inline constexpr auto& name =            \
        CallThrough<decltype(PortOpsTable::name)>::Call<&PortOpsTable::name>;
SERIAL_PORT_OPS(SERIAL_OP_CALL, SERIAL_OP_CALL)
#undef SERIAL_OP_CALL

// ---- Table module ------------------------------------------------------------------------

// The library's reporting of an error that belongs to an open port (installed in slot 19
// by the driver): sets PortStatus to code, tells the port's ErrorHandler, and removes the
// 10000 offset when the port's PlainCodes is set.
void ReportPortErrorProc(PortRec* port, std::uint16_t code);
// The ErrorHandler and AbortCheck a port gets at open.
void DefaultErrorHandler(std::uint32_t data, std::uint16_t& code);
bool DefaultAbortCheck();

// Fills the driver's slots (all but 19) with the stand-by defaults: status 8905, 0 or
// false returned, no out parameter written.
void FillStandBy(PortOpsTable& table);

// The exit step: closes every port still in OpenPorts through its CloseProc, after giving
// the bytes still queued for it up to ExitDrainTicks to go out.
void ClosePortsAtExit();
constexpr std::uint16_t ExitDrainTicks = 100;
// Once the UART has sent its last byte, the line stays up this long before the port is
// closed and the program ends: an emulator's modem (DOSBox) takes the byte into a queue
// of its own and passes that queue to the network on a 1 ms timer, and drops what it
// still holds when the emulator quits right after the door. A one-tick timer runs out
// at the second tick edge, 55 to 110 ms on, far more than that millisecond.
constexpr std::uint16_t ExitSettleTicks = 1;

// What HardwareFlowState and SoftwareFlowState return.
constexpr std::uint8_t FlowOff = 0;
constexpr std::uint8_t FlowOn = 1;             // on, nothing held
constexpr std::uint8_t FlowHeldByRemote = 2;   // our transmission is held by the remote
constexpr std::uint8_t FlowHoldingRemote = 3;  // we have told the remote to stop
constexpr std::uint8_t FlowHeldBoth = 4;       // both of the above

// ---- Convenience operations ----------------------------------------------------------------

std::uint16_t OutputFree(PortRec* port);
// Queues the first bytes of a run for the caller, as many as the transmit buffer has room
// for, and returns how many: the UART driver takes them in one copy into its ring and one
// start of the transmitter, the same bytes that PutChar would have queued one by one;
// another driver takes the first byte through its PutChar when OutputFree says it has
// room. 0 when nothing fits, with nothing reported: the caller waits for room and tries
// again, or lets PutChar drop and report the byte.
std::uint16_t PutBlock(PortRec* port, const std::uint8_t* bytes, std::uint16_t count);
void SetDtr(PortRec* port, bool on);
void SetRts(PortRec* port, bool on);
std::uint8_t TakeModemStatus(PortRec* port, std::uint8_t mask);
bool CarrierDetect(PortRec* port);
void ClearPortOptions(PortRec* port, std::uint16_t mask);
// True when the BIOS says the machine puts COM3/COM4 at 3220h/3228h.
bool AltComMachine();
// True when the machine has a second interrupt controller (IRQ 8-15), whose output takes
// the first one's IRQ 2: the configuration table's feature bit says so, or without that
// service the model byte of an AT.
bool SecondInterruptController();

}  // namespace serial
