// Tick timer and timed waits on the BIOS tick count.
#include "serial/timer.h"

#include "platform/machine.h"
#include "platform/runtime.h"
#include "serial/ops.h"

namespace serial {

namespace {
// The day's tick count, in the timer's signed arithmetic.
constexpr auto kTicksPerDay = static_cast<std::int32_t>(platform::kTicksPerDay);
// Bytes that still wait to go out, in the driver's buffers.
std::uint16_t TxWaiting(PortRec* port) {
    std::uint16_t rx_free, tx_free, rx_used, tx_used;
    PortOps.BufferCounts(port, rx_free, tx_free, rx_used, tx_used);
    return tx_used;
}

}  // namespace

std::int32_t TickCount() { return static_cast<std::int32_t>(platform::BiosTicks()); }

void StartTimer(TickTimer& timer, std::int32_t ticks) {
    if (ticks > kTicksPerDay) ticks = kTicksPerDay;
    timer.Start = TickCount();
    timer.Expire = static_cast<std::int32_t>(static_cast<std::uint32_t>(timer.Start) +
                                             static_cast<std::uint32_t>(ticks));
}

bool TimerExpired(TickTimer timer) {
    std::int32_t now = TickCount();
    if (now > timer.Expire) return true;
    if (now >= timer.Start) return false;
    // The count was reset at midnight since the timer started.
    return now + kTicksPerDay > timer.Expire;
}

bool WaitOver(PortRec* port, const TickTimer& timer) {
    if (TimerExpired(timer)) {
        PortStatus = StatusTimeout;
        return true;
    }
    if (port->AbortCheck()) {
        PortStatus = StatusAborted;
        return true;
    }
    return false;
}

void DrainOutput(PortRec* port, std::uint16_t ticks) {
    PortStatus = 0;
    TickTimer timer;
    StartTimer(timer, ticks);
    // A transmitter that the modem held through a whole wait, with nothing sent since, is
    // not waited for again: a CTS stuck low would cost a full wait for every byte the
    // door sends, and keep it from its carrier and time checks. The next byte that goes
    // out ends that.
    // The count is asked of the port's driver at every pass: the UART's interrupt handler
    // lowers it meanwhile, and a FOSSIL's buffers lie beyond the port record.
    while (PortStatus == 0 && TxWaiting(port) != 0) {
        if (WaitOver(port, timer)) break;
        if (port->TxStuck && port->TxHold == TxHoldModem) {
            PortStatus = StatusTimeout;
            break;
        }
        // The interrupt handler sends the rest; nothing to do before its next interrupt:
        // the slice goes back to a multitasking host, bare DOS halts.
        const std::uint16_t waiting = TxWaiting(port);
        if (waiting != 0) {
            platform::ExpectSend(port->BaseAddr, waiting);
            platform::WaitIdle();
        }
    }
    std::uint16_t base = static_cast<std::uint16_t>(PortStatus % ReportedCodeOffset);
    // (A byte the handler sends meanwhile ends the hold, and with it what this notes.)
    if (base == StatusTimeout && port->TxHold == TxHoldModem) port->TxStuck = true;
    if (base == StatusTimeout || base == StatusAborted)
        PortOps.ReportPortError(port, static_cast<std::uint16_t>(base + ReportedCodeOffset));
}

}  // namespace serial
