// Serial devices: a UART's bit rate and format on a real device, its modem lines and break.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/os/handle.h"

namespace os {

struct SerialFormat {
    std::uint32_t bits_per_second = 0;  // 0: the device keeps its rate
    std::uint8_t data_bits = 8;
    char parity = 'N';  // N, O, E, M (mark), S (space)
    std::uint8_t stop_bits = 1;
};

// Opens a serial device for a line: raw, not blocking, the modem lines the program's own
// to watch and set (no hang-up on carrier loss, DTR left as it is when the device is
// closed), no flow control of its own; a byte received with a parity or framing error
// arrives as FFh 00h byte, a break as FFh 00h 00h, a data byte FFh as FFh FFh.
// kNoHandle, with a message naming the device in `error`, on failure.
Handle OpenSerial(const std::string& device, std::string& error);

// Sets the device to the nearest bit rate it has and to the format; `parity_checked`
// tells whether received bytes are checked for parity now. False when the device's
// settings cannot be read.
bool SetSerialFormat(Handle device, const SerialFormat& format, bool& parity_checked);

// Modem lines, as bits.
using ModemLines = unsigned;
inline constexpr ModemLines kDtr = 1, kRts = 2;                             // out
inline constexpr ModemLines kCarrier = 4, kCts = 8, kDsr = 16, kRing = 32;  // in
// What the lines show now (outputs and inputs); false when the device has none.
bool GetModemLines(Handle device, ModemLines& lines);
// Raises (on) or drops the output lines named.
bool SetModemLines(Handle device, ModemLines lines, bool on);
bool SetBreak(Handle device, bool on);

}  // namespace os
