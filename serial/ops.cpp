// The table module: the operation table with its stand-by defaults, the status word, the
// list of open ports and its exit step, and the convenience operations on the slots.
#include "serial/ops.h"

#include "platform/machine.h"
#include "platform/runtime.h"
#include "platform/uart_regs.h"
#include "serial/timer.h"

namespace serial {

volatile std::uint16_t PortStatus = 0;
PortOpsTable PortOps = {};
PortRec* OpenPorts[MaxOpenPorts] = {};

namespace {

// The stand-by default of a slot of type Ret (*)(Params...): status 8905, 0 or false
// returned, no out parameter written.
template <class Slot>
struct StandBy;
template <class Ret, class... Params>
struct StandBy<Ret (*)(Params...)> {
    static Ret Answer(Params...) {
        PortStatus = StatusNoDriver;
        return static_cast<Ret>(0);
    }
};

// BIOS ROM: model byte at F000:FFFE; int 15h function C0h returns the configuration
// table in ES:BX (byte 2 model, byte 3 submodel), carry set when unsupported.
constexpr std::uint16_t kRomSeg = 0xF000;
constexpr std::uint16_t kModelByteOff = 0xFFFE;
constexpr std::uint8_t kSystemServices = 0x15;
constexpr std::uint16_t kGetConfiguration = 0xC000;
constexpr std::uint8_t kModelAt = 0xFC;
// Bytes of the configuration table: model, submodel, first feature byte and its bit for
// a second interrupt controller.
constexpr std::uint16_t kConfigModel = 2;
constexpr std::uint16_t kConfigSubmodel = 3;
constexpr std::uint16_t kConfigFeatures = 5;
constexpr std::uint8_t kFeatureSecondPic = 0x40;

}  // namespace

namespace {
// Slot 19 stays empty: the driver's start-up fills it.
#define SERIAL_OP_STANDBY(n, name, ret, params) \
    .name = StandBy<decltype(PortOpsTable::name)>::Answer,
#define SERIAL_OP_KEEP(n, name, ret, params) .name = nullptr,
constexpr PortOpsTable kStandBy = {SERIAL_PORT_OPS(SERIAL_OP_STANDBY, SERIAL_OP_KEEP)};
#undef SERIAL_OP_STANDBY
#undef SERIAL_OP_KEEP
}  // namespace

void FillStandBy(PortOpsTable& t) {
    auto* report = t.ReportPortError;
    t = kStandBy;
    t.ReportPortError = report;
}

void DefaultErrorHandler(std::uint32_t, std::uint16_t&) {}
bool DefaultAbortCheck() { return false; }

void ReportPortErrorProc(PortRec* port, std::uint16_t code) {
    PortStatus = code;
    if (port == nullptr) return;
    if (port->ErrorHandler != nullptr && port->ErrorHandler != DefaultErrorHandler) {
        std::uint16_t copy = code;  // the handler's changes do not reach PortStatus
        port->ErrorHandler(port->HandlerData, copy);
    }
    if (port->PlainCodes) PortStatus = static_cast<std::uint16_t>(PortStatus % ReportedCodeOffset);
}

namespace {

// Lets what is still queued for a port go out before it is closed at program end: the
// transmit buffer, then the UART's own holding register, FIFO and shift register, which
// a close that writes the saved UART state back (FIFO reset, divisor) would cut off.
// Both waits share one limit, so a held transmitter delays the end by ExitDrainTicks.
void DrainAtExit(PortRec* port) {
    TickTimer limit;
    StartTimer(limit, ExitDrainTicks);
    DrainOutput(port, ExitDrainTicks);
    if (PortStatus != 0) return;
    while (!(PortOps.GetLineStatus(port) & uart::kLsrTemt)) {
        if (TimerExpired(limit)) return;
        platform::WaitIdle();
    }
    StartTimer(limit, ExitSettleTicks);
    while (!TimerExpired(limit)) platform::WaitIdle();
}

}  // namespace

void ClosePortsAtExit() {
    // The runtime runs each exit step once, so this step is already off the list.
    for (int i = 0; i < MaxOpenPorts; ++i) {
        PortRec*& entry = OpenPorts[i];
        if (entry == nullptr) continue;
        DrainAtExit(entry);
        if (entry != nullptr) entry->CloseProc(entry);
    }
}

std::uint16_t OutputFree(PortRec* port) {
    std::uint16_t rx_free = 0, tx_free = 0, rx_used = 0, tx_used = 0;
    PortOps.BufferCounts(port, rx_free, tx_free, rx_used, tx_used);
    return tx_free;
}

void SetDtr(PortRec* port, bool on) {
    PortOps.SetModemControl(port, on, (port->ModemControl & uart::kMcrRts) != 0);
}

void SetRts(PortRec* port, bool on) {
    PortOps.SetModemControl(port, (port->ModemControl & uart::kMcrDtr) != 0, on);
}

std::uint8_t TakeModemStatus(PortRec* port, std::uint8_t mask) {
    // The handler writes ModemStatus too, so each update is made with interrupts off.
    {
        platform::InterruptsOff off;
        port->ModemStatus = PortOps.GetModemStatus(port);
    }
    std::uint8_t status = port->ModemStatus;
    {
        platform::InterruptsOff off;
        port->ModemStatus = static_cast<std::uint8_t>(port->ModemStatus & mask);
    }
    return status;
}

bool CarrierDetect(PortRec* port) { return (TakeModemStatus(port, 0xFF) & uart::kMsrDcd) != 0; }

void ClearPortOptions(PortRec* port, std::uint16_t mask) {
    port->Options = static_cast<std::uint16_t>(port->Options & ~(mask & ~ProtectedOptions));
}

namespace {

// The BIOS's system configuration table (int 15h function C0h): false when the machine
// has none.
bool ConfigurationTable(std::uint16_t& seg, std::uint16_t& off) {
    platform::Regs r;
    r.ax = kGetConfiguration;
    r.es = 0;
    r.bx = 0;
    platform::BiosCall(kSystemServices, r);
    if ((r.es == 0 && r.bx == 0) || r.carry) return false;
    seg = r.es;
    off = r.bx;
    return true;
}

}  // namespace

bool AltComMachine() {
    if (platform::PeekByte(kRomSeg, kModelByteOff) > kModelAt) return false;
    std::uint16_t seg = 0, off = 0;
    if (!ConfigurationTable(seg, off)) return false;
    std::uint8_t model = platform::PeekByte(seg, static_cast<std::uint16_t>(off + kConfigModel));
    std::uint8_t submodel =
        platform::PeekByte(seg, static_cast<std::uint16_t>(off + kConfigSubmodel));
    if (submodel & 0x80) return false;
    return model < kModelAt || (model == kModelAt && submodel > 3);
}

bool SecondInterruptController() {
    std::uint16_t seg = 0, off = 0;
    if (ConfigurationTable(seg, off))
        return (platform::PeekByte(seg, static_cast<std::uint16_t>(off + kConfigFeatures)) &
                kFeatureSecondPic) != 0;
    return platform::PeekByte(kRomSeg, kModelByteOff) == kModelAt;
}

}  // namespace serial
