// The serial library's start-up: the operation table, then the port drivers. The tick timer
// needs none: it reads the BIOS tick count where it lies (TickCount).
//
// Which driver serves a port is chosen when it opens. The UART driver comes first, as a
// door that drives its UART itself needs nothing resident; where no UART answers at the
// port (a machine whose serial port only a FOSSIL reaches: an emulator's built-in FOSSIL,
// a network FOSSIL) the FOSSIL driver opens it, when a FOSSIL is loaded. A sysop whose
// FOSSIL owns the UART sets SPIN_FOSSIL=1, and the order turns round: the FOSSIL first,
// the UART where no FOSSIL serves the port, so the door still runs where none is loaded.
// The table holds one driver at a time: while a port is open, the next one opens on the
// same driver.
#include "serial/startup.h"

#include "platform/runtime.h"
#include "serial/driver.h"
#include "serial/fossil.h"
#include "serial/ops.h"

namespace serial {

namespace {

const PortOpsTable* Current = &UartOps;
bool PreferFossil = false;

void ChooseInit(PortRec*& port, std::uint8_t com_index, std::int32_t speed, std::uint8_t parity,
                std::uint8_t data_bits, std::uint8_t stop_bits, std::uint16_t rx_size,
                std::uint16_t tx_size, std::uint16_t options);
void ChooseOpen(PortRec*& port, std::uint8_t com_index, std::uint16_t rx_size,
                std::uint16_t tx_size);

void Use(const PortOpsTable& table) {
    Current = &table;
    PortOps = table;
    PortOps.InitPort = ChooseInit;
    PortOps.OpenPort = ChooseOpen;
}

// The driver a new port tries first (0) and next (1). While a port is open, the table's
// driver is the only one.
bool AnyPortOpen() {
    for (PortRec* entry : OpenPorts)
        if (entry != nullptr) return true;
    return false;
}
const PortOpsTable& Driver(int turn) {
    if (AnyPortOpen()) return *Current;
    return (turn == 0) == PreferFossil ? FossilOps : UartOps;
}

// Each driver in turn, until one finds something at the port (any status but 8906).
void ChooseInit(PortRec*& port, std::uint8_t com_index, std::int32_t speed, std::uint8_t parity,
                std::uint8_t data_bits, std::uint8_t stop_bits, std::uint16_t rx_size,
                std::uint16_t tx_size, std::uint16_t options) {
    for (int turn = 0; turn < 2; ++turn) {
        const PortOpsTable& driver = Driver(turn);
        driver.InitPort(port, com_index, speed, parity, data_bits, stop_bits, rx_size, tx_size,
                        options);
        Use(driver);
        if (PortStatus != StatusNoUart) return;
    }
}

void ChooseOpen(PortRec*& port, std::uint8_t com_index, std::uint16_t rx_size,
                std::uint16_t tx_size) {
    for (int turn = 0; turn < 2; ++turn) {
        const PortOpsTable& driver = Driver(turn);
        driver.OpenPort(port, com_index, rx_size, tx_size);
        Use(driver);
        if (PortStatus != StatusNoUart) return;
    }
}

}  // namespace

void StartPortOps() {
    FillStandBy(PortOps);
    for (auto& entry : OpenPorts) entry = nullptr;
    platform::AddExitStep(ClosePortsAtExit);
}

void StartUartDriver() {
    StartDriver();
    PreferFossil = platform::GetEnv("SPIN_FOSSIL") == "1";
    Use(UartOps);
}

}  // namespace serial
