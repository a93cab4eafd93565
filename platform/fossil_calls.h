// The FOSSIL serial driver's int 14h services (revision 5) that the serial library uses:
// function numbers (AH), the answers' bits and the driver information block. Used by the
// serial library's FOSSIL driver and by the host's FOSSIL model alike. DX is the port,
// 0 for COM1.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fossil {

constexpr std::uint8_t kInterrupt = 0x14;

// Function numbers, in AH.
constexpr std::uint8_t kSetSpeed = 0x00;     // AL: speed and format, as kSpeedCodes below
constexpr std::uint8_t kSendWait = 0x01;     // AL: the byte; waits for room
constexpr std::uint8_t kReceiveWait = 0x02;  // AL: the byte; waits for one
constexpr std::uint8_t kStatus = 0x03;       // AH line status, AL modem status
constexpr std::uint8_t kInit = 0x04;         // AX kSignature when the driver serves the port
constexpr std::uint8_t kDeinit = 0x05;       // leaves DTR as it is
constexpr std::uint8_t kDtr = 0x06;          // AL 1 raises DTR, 0 drops it
constexpr std::uint8_t kPurgeOutput = 0x09;  // drops what waits to go out
constexpr std::uint8_t kPurgeInput = 0x0A;   // drops what came in
constexpr std::uint8_t kSendNoWait = 0x0B;   // AX 1 when the byte was taken, 0 when full
constexpr std::uint8_t kPeek = 0x0C;         // AX the next byte, kNothing when none
constexpr std::uint8_t kFlowControl = 0x0F;  // AL: kFlow* bits
constexpr std::uint8_t kBlockRead = 0x18;    // CX bytes at most into ES:DI; AX bytes read
constexpr std::uint8_t kBlockWrite = 0x19;   // CX bytes from ES:DI; AX bytes taken
constexpr std::uint8_t kBreak = 0x1A;        // AL 1 starts a break, 0 ends it
constexpr std::uint8_t kDriverInfo = 0x1B;   // CX bytes of DriverInfo into ES:DI

constexpr std::uint16_t kSignature = 0x1954;  // AX after kInit
// Where a FOSSIL's int 14h handler keeps its signature word and, after it, its highest
// function.
constexpr std::uint16_t kSignatureOffset = 6;
constexpr std::uint16_t kHighestFunctionOffset = 8;
constexpr std::uint16_t kNothing = 0xFFFF;  // AX of kPeek with nothing waiting

// Line status (AH of kStatus).
constexpr std::uint8_t kDataReady = 0x01;    // input waits in the driver's buffer
constexpr std::uint8_t kOverrun = 0x02;      // input was lost
constexpr std::uint8_t kRoom = 0x20;         // the output buffer has room
constexpr std::uint8_t kOutputEmpty = 0x40;  // the output buffer is empty
// Modem status (AL of kStatus): bit 3 is always set; bit 7 is the carrier.
constexpr std::uint8_t kAlwaysSet = 0x08;
constexpr std::uint8_t kCarrier = 0x80;

// kFlowControl bits: XON/XOFF obeyed on what goes out, CTS/RTS, XON/XOFF sent for what
// comes in; FOSSIL drivers expect the high nibble set.
constexpr std::uint8_t kFlowObeyXoff = 0x01;
constexpr std::uint8_t kFlowCtsRts = 0x02;
constexpr std::uint8_t kFlowSendXoff = 0x08;
constexpr std::uint8_t kFlowHigh = 0xF0;

// AL of kSetSpeed: speed code in bits 7-5, parity in 4-3 (00 none, 01 odd, 11 even), two
// stop bits in bit 2, data bits - 5 in 1-0. The speeds of the codes 0..7:
constexpr std::uint32_t kSpeedCodes[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};
constexpr std::uint8_t kSpeedShift = 5;
constexpr std::uint8_t kParityOdd = 0x08;
constexpr std::uint8_t kParityEven = 0x18;
constexpr std::uint8_t kParityMask = 0x18;
constexpr std::uint8_t kStop2 = 0x04;
constexpr std::uint8_t kDataMask = 0x03;

// The driver information block of kDriverInfo, as the driver lays it out.
struct DriverInfo {
    std::uint16_t size;            // bytes of this block
    std::uint8_t fossil_revision;  // FOSSIL revision the driver follows (5)
    std::uint8_t driver_revision;
    std::uint32_t ident;  // far pointer to the driver's name
    std::uint16_t rx_size, rx_free, tx_size, tx_free;
    std::uint8_t screen_width, screen_height;
    std::uint8_t speed;  // the line's speed and format, as AL of kSetSpeed
};
static_assert(sizeof(DriverInfo) == 20);
// The block up to its speed byte, as revision 5 lays it out.
constexpr std::uint16_t kDriverInfoBytes = offsetof(DriverInfo, speed) + 1;

}  // namespace fossil
