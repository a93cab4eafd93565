// The caller's port: opened at start-up with the BBS's resources, reopened with the
// door's buffers and line settings, drained and closed at exit.
#include "door/port.h"

#include "door/state.h"
#include "door/util.h"
#include "platform/runtime.h"
#include "platform/uart_regs.h"
#include "platform/visit.h"
#include "serial/ops.h"
#include "serial/timer.h"

namespace door {

namespace {

constexpr std::uint16_t kFirstRxSize = 2148;
constexpr std::uint16_t kFirstTxSize = 4096;
constexpr std::uint16_t kRxSize = 1000;
constexpr std::uint16_t kTxSize = 1000;
// Closing options cleared after each opening: keep the UART's own registers (10h) and the
// modem lines (20h) at close, so the caller stays connected when the door ends.
constexpr std::uint16_t kKeepLineOptions = serial::OptionRestoreState | serial::OptionDropModem;
constexpr std::uint8_t kNoParity = 0, kDataBits = 8, kStopBits = 1;

// A failed opening is one console line, no banner, and the end of the program.
void FailOpen() {
    const platform::Text message =
        platform::Text("\xFE Failed to open port: ") + LongToText(serial::PortStatus);
    platform::ConWriteLn(message);
    platform::NoteVisit(platform::VisitNote::kStartFailed, 0, &message);
    platform::Halt(0);
}

// Which modem input tells that the caller is there: the carrier (DCD), or on a line
// without a carrier wire (an emulator's null-modem cable) DSR, or none at all.
enum class CarrierLine : std::uint8_t { kDcd, kDsr, kNone };
CarrierLine Carrier = CarrierLine::kDcd;

// SPINCD from the door's environment: DSR or NONE, in any case; anything else, or
// nothing, keeps the carrier.
CarrierLine CarrierLineSetting() {
    const platform::Text value = UpperCase(platform::GetEnv("SPINCD").View());
    if (value == "DSR") return CarrierLine::kDsr;
    if (value == "NONE") return CarrierLine::kNone;
    return CarrierLine::kDcd;
}

// The port's timed waits (room to send, the last bytes before closing) stop as soon as
// the carrier drops: what is still queued would only go into a dead line, and the door
// is to free the node within a second of the caller leaving.
bool CallerGone() { return DoorPort != nullptr && !CarrierUp(); }

void KeepLineUp() {
    DoorPort->AbortCheck = CallerGone;
    serial::ClearPortOptions(DoorPort, kKeepLineOptions);
    serial::SetDtr(DoorPort, true);
    serial::SetRts(DoorPort, true);
}

}  // namespace

void OpenDoorPort() {
    if (DoorInfo.LocalMode()) return;
    Carrier = CarrierLineSetting();
    DoorPort = nullptr;
    DoorPortIndex = static_cast<std::uint8_t>(BbsConfig.ComPort() - 1);
    serial::SetPortResources(
        DoorPortIndex, static_cast<std::uint16_t>(TextToLong(BbsConfig.ComBase())),
        BbsConfig.ComIrq(), static_cast<std::uint8_t>(TextToLong(BbsConfig.ComVector())));
    serial::PortOps.OpenPort(DoorPort, DoorPortIndex, kFirstRxSize, kFirstTxSize);
    if (serial::PortStatus != 0) FailOpen();
    KeepLineUp();
    ReopenDoorPort();
}

void ReopenDoorPort() {
    if (DoorInfo.LocalMode()) return;
    if (DoorPort != nullptr) CloseDoorPort(DoorPort);
    DoorPortIndex = static_cast<std::uint8_t>(BbsConfig.ComPort() - 1);
    serial::PortOps.OpenPort(DoorPort, DoorPortIndex, kRxSize, kTxSize);
    if (serial::PortStatus != 0) FailOpen();
    // A speed of 0, or one the library refuses, leaves the UART's speed as it is.
    serial::SetLine(DoorPort, DoorInfo.BaudRate(), kNoParity, kDataBits, kStopBits);
    KeepLineUp();
}

bool CarrierUp() {
    switch (Carrier) {
        case CarrierLine::kDsr:
            return (serial::TakeModemStatus(DoorPort, 0xFF) & uart::kMsrDsr) != 0;
        case CarrierLine::kNone:
            return true;
        default:
            return serial::CarrierDetect(DoorPort);
    }
}

void CloseDoorPort(serial::PortRec*& port) {
    if (port != nullptr) serial::ClosePort(port);
}

void DrainDoorPort(serial::PortRec* port, std::uint16_t ticks) {
    if (port != nullptr) serial::DrainOutput(port, ticks);
}

}  // namespace door
