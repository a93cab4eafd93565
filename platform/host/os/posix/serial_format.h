// The UART's format as termios settings (serial.cpp; apart for its test).
#pragma once

#include <termios.h>

#include "platform/host/os/serial.h"

namespace os {

// The nearest bit rate the device has, data bits, parity (mark and space as stick
// parity), stop bits, and the parity check on input when there is parity.
void ApplyFormat(termios& t, const SerialFormat& format);

}  // namespace os
