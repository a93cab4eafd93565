// The serial library's interface: the table of 29 operation slots, the status word and
// its codes, the list of open ports, and the convenience operations built on the slots.
// Every call of a slot name below goes through the table, so before the driver is
// installed it meets the stand-by default (status 8905) rather than nothing.
#pragma once

#include <cstdint>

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

struct PortOpsTable {
    void (*InitPort)(PortRec*& port, std::uint8_t com_index, std::int32_t speed,
                     std::uint8_t parity, std::uint8_t data_bits, std::uint8_t stop_bits,
                     std::uint16_t rx_size, std::uint16_t tx_size, std::uint16_t options);  // 1
    void (*OpenPort)(PortRec*& port, std::uint8_t com_index, std::uint16_t rx_size,
                     std::uint16_t tx_size);                                                // 2
    void (*ClosePort)(PortRec*& port);                                                      // 3
    void (*SetLine)(PortRec* port, std::int32_t speed, std::uint8_t parity,
                    std::uint8_t data_bits, std::uint8_t stop_bits);                        // 4
    void (*GetLine)(PortRec* port, std::int32_t& speed, std::uint8_t& parity,
                    std::uint8_t& data_bits, std::uint8_t& stop_bits, bool from_uart);      // 5
    void (*SetModemControl)(PortRec* port, bool dtr, bool rts);                             // 6
    void (*GetModemControl)(PortRec* port, bool& dtr, bool& rts);                           // 7
    void (*GetChar)(PortRec* port, std::uint8_t& ch);                                       // 8
    void (*PeekChar)(PortRec* port, std::uint8_t& ch, std::uint16_t n);                     // 9
    void (*PutChar)(PortRec* port, std::uint8_t ch);                                        // 10
    void (*StartTransmit)(PortRec* port);                                                   // 11
    bool (*CharReady)(PortRec* port);                                                       // 12
    bool (*TransmitReady)(PortRec* port);                                                   // 13
    void (*SendBreak)(PortRec* port);                                                       // 14
    void (*ActivatePort)(PortRec* port, bool set_vector);                                   // 15
    void (*DeactivatePort)(PortRec* port, bool restore_vector);                             // 16
    void (*SaveUartState)(PortRec* port, UartState& state);                                 // 17
    void (*RestoreUartState)(PortRec* port, const UartState& state);                        // 18
    void (*ReportPortError)(PortRec* port, std::uint16_t code);                             // 19
    std::uint8_t (*GetLineStatus)(PortRec* port);                                           // 20
    std::uint8_t (*GetModemStatus)(PortRec* port);                                          // 21
    void (*SetHardwareFlow)(PortRec* port, bool enable, std::uint16_t stop_at,
                            std::uint16_t resume_at, std::uint16_t flow_options);           // 22
    std::uint8_t (*HardwareFlowState)(PortRec* port);                                       // 23
    void (*SetSoftwareFlow)(PortRec* port, bool enable, std::uint16_t stop_at,
                            std::uint16_t resume_at, std::uint16_t flow_options);           // 24
    std::uint8_t (*SoftwareFlowState)(PortRec* port);                                       // 25
    void (*SetFlowChars)(PortRec* port, std::uint8_t xon, std::uint8_t xoff, bool resume);  // 26
    void (*BufferCounts)(PortRec* port, std::uint16_t& rx_free, std::uint16_t& tx_free,
                         std::uint16_t& rx_used, std::uint16_t& tx_used);                   // 27
    void (*FlushBuffers)(PortRec* port, bool flush_rx, bool flush_tx);                      // 28
    void (*SetPortResources)(std::uint8_t com_index, std::uint16_t base_addr,
                             std::uint8_t irq, std::uint8_t vector);                        // 29
};
constexpr int PortOpsSlots = 29;
static_assert(sizeof(PortOpsTable) == PortOpsSlots * sizeof(void (*)()));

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

inline void InitPort(PortRec*& port, std::uint8_t com_index, std::int32_t speed,
                     std::uint8_t parity, std::uint8_t data_bits, std::uint8_t stop_bits,
                     std::uint16_t rx_size, std::uint16_t tx_size, std::uint16_t options) {
    PortOps.InitPort(port, com_index, speed, parity, data_bits, stop_bits, rx_size, tx_size,
                     options);
}
inline void OpenPort(PortRec*& port, std::uint8_t com_index, std::uint16_t rx_size,
                     std::uint16_t tx_size) {
    PortOps.OpenPort(port, com_index, rx_size, tx_size);
}
inline void ClosePort(PortRec*& port) { PortOps.ClosePort(port); }
inline void SetLine(PortRec* port, std::int32_t speed, std::uint8_t parity,
                    std::uint8_t data_bits, std::uint8_t stop_bits) {
    PortOps.SetLine(port, speed, parity, data_bits, stop_bits);
}
inline void GetLine(PortRec* port, std::int32_t& speed, std::uint8_t& parity,
                    std::uint8_t& data_bits, std::uint8_t& stop_bits, bool from_uart) {
    PortOps.GetLine(port, speed, parity, data_bits, stop_bits, from_uart);
}
inline void SetModemControl(PortRec* port, bool dtr, bool rts) {
    PortOps.SetModemControl(port, dtr, rts);
}
inline void GetModemControl(PortRec* port, bool& dtr, bool& rts) {
    PortOps.GetModemControl(port, dtr, rts);
}
inline void GetChar(PortRec* port, std::uint8_t& ch) { PortOps.GetChar(port, ch); }
inline void PeekChar(PortRec* port, std::uint8_t& ch, std::uint16_t n) {
    PortOps.PeekChar(port, ch, n);
}
inline void PutChar(PortRec* port, std::uint8_t ch) { PortOps.PutChar(port, ch); }
inline void StartTransmit(PortRec* port) { PortOps.StartTransmit(port); }
inline bool CharReady(PortRec* port) { return PortOps.CharReady(port); }
inline bool TransmitReady(PortRec* port) { return PortOps.TransmitReady(port); }
inline void SendBreak(PortRec* port) { PortOps.SendBreak(port); }
inline void ActivatePort(PortRec* port, bool set_vector) { PortOps.ActivatePort(port, set_vector); }
inline void DeactivatePort(PortRec* port, bool restore_vector) {
    PortOps.DeactivatePort(port, restore_vector);
}
inline void SaveUartState(PortRec* port, UartState& state) { PortOps.SaveUartState(port, state); }
inline void RestoreUartState(PortRec* port, const UartState& state) {
    PortOps.RestoreUartState(port, state);
}
inline void ReportPortError(PortRec* port, std::uint16_t code) { PortOps.ReportPortError(port, code); }
inline std::uint8_t GetLineStatus(PortRec* port) { return PortOps.GetLineStatus(port); }
inline std::uint8_t GetModemStatus(PortRec* port) { return PortOps.GetModemStatus(port); }
inline void SetHardwareFlow(PortRec* port, bool enable, std::uint16_t stop_at,
                            std::uint16_t resume_at, std::uint16_t flow_options) {
    PortOps.SetHardwareFlow(port, enable, stop_at, resume_at, flow_options);
}
inline std::uint8_t HardwareFlowState(PortRec* port) { return PortOps.HardwareFlowState(port); }
inline void SetSoftwareFlow(PortRec* port, bool enable, std::uint16_t stop_at,
                            std::uint16_t resume_at, std::uint16_t flow_options) {
    PortOps.SetSoftwareFlow(port, enable, stop_at, resume_at, flow_options);
}
inline std::uint8_t SoftwareFlowState(PortRec* port) { return PortOps.SoftwareFlowState(port); }
inline void SetFlowChars(PortRec* port, std::uint8_t xon, std::uint8_t xoff, bool resume) {
    PortOps.SetFlowChars(port, xon, xoff, resume);
}
inline void BufferCounts(PortRec* port, std::uint16_t& rx_free, std::uint16_t& tx_free,
                         std::uint16_t& rx_used, std::uint16_t& tx_used) {
    PortOps.BufferCounts(port, rx_free, tx_free, rx_used, tx_used);
}
inline void FlushBuffers(PortRec* port, bool flush_rx, bool flush_tx) {
    PortOps.FlushBuffers(port, flush_rx, flush_tx);
}
inline void SetPortResources(std::uint8_t com_index, std::uint16_t base_addr, std::uint8_t irq,
                             std::uint8_t vector) {
    PortOps.SetPortResources(com_index, base_addr, irq, vector);
}

// ---- Table module ------------------------------------------------------------------------

// The library's reporting of an error that belongs to an open port (installed in slot 19
// by the driver): sets PortStatus to code, tells the port's ErrorHandler, and removes the
// 10000 offset when the port's PlainCodes is set.
void ReportPortErrorProc(PortRec* port, std::uint16_t code);
// The ErrorHandler and AbortCheck a port gets at open.
void DefaultErrorHandler(std::uint32_t data, std::uint16_t& code);
bool DefaultAbortCheck();

// Fills slots 1-18 and 20-29 with the stand-by defaults (8905, no out parameter written).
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

// ---- Convenience operations ----------------------------------------------------------------

std::uint16_t OutputFree(PortRec* port);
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
