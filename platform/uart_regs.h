// 8250-family UART registers, as offsets from the base address, and their bits. Used by
// the serial driver and by the host's UART model alike.
#pragma once

#include <cstdint>

namespace uart {

// Register offsets.
constexpr std::uint16_t kRbr = 0;  // receive buffer (read, DLAB 0)
constexpr std::uint16_t kThr = 0;  // transmit holding (write, DLAB 0)
constexpr std::uint16_t kDll = 0;  // divisor latch low (DLAB 1)
constexpr std::uint16_t kIer = 1;  // interrupt enable (DLAB 0)
constexpr std::uint16_t kDlm = 1;  // divisor latch high (DLAB 1)
constexpr std::uint16_t kIir = 2;  // interrupt identification (read)
constexpr std::uint16_t kFcr = 2;  // FIFO control (write)
constexpr std::uint16_t kLcr = 3;  // line control
constexpr std::uint16_t kMcr = 4;  // modem control
constexpr std::uint16_t kLsr = 5;  // line status
constexpr std::uint16_t kMsr = 6;  // modem status
constexpr std::uint16_t kScr = 7;  // scratch
constexpr std::uint16_t kRegisterCount = 8;

// IER
constexpr std::uint8_t kIerRxData = 0x01;       // received data available (ERBFI)
constexpr std::uint8_t kIerThre = 0x02;         // transmit holding register empty (ETBEI)
constexpr std::uint8_t kIerLineStatus = 0x04;   // receiver line status (ELSI)
constexpr std::uint8_t kIerModemStatus = 0x08;  // modem status (EDSSI)
constexpr std::uint8_t kIerMask = 0x0F;         // the bits IER keeps; the upper four read 0

// IIR
constexpr std::uint8_t kIirNoInterrupt = 0x01;  // bit 0 set: nothing pending
constexpr std::uint8_t kIirIdMask = 0x0E;
constexpr std::uint8_t kIirModemStatus = 0x00;
constexpr std::uint8_t kIirThre = 0x02;
constexpr std::uint8_t kIirRxData = 0x04;
constexpr std::uint8_t kIirLineStatus = 0x06;
constexpr std::uint8_t kIirCharTimeout = 0x0C;
constexpr std::uint8_t kIirFifoMask = 0xC0;    // the FIFO state, while the FIFO is enabled:
constexpr std::uint8_t kIirFifoNone = 0x00;    // no FIFO (8250, 16450)
constexpr std::uint8_t kIirFifo16550 = 0x80;   // the first 16550, whose FIFO is unusable
constexpr std::uint8_t kIirFifo16550A = 0xC0;  // a working FIFO

// FCR
constexpr std::uint8_t kFcrEnable = 0x01;
constexpr std::uint8_t kFcrClearRx = 0x02;
constexpr std::uint8_t kFcrClearTx = 0x04;
constexpr std::uint8_t kFcrDmaMode = 0x08;
constexpr std::uint8_t kFcrTriggerMask = 0xC0;  // 00 1, 40 4, 80 8, C0 14 bytes
constexpr std::uint8_t kFcrTrigger1 = 0x00;
constexpr std::uint8_t kFcrTrigger4 = 0x40;
constexpr std::uint8_t kFcrTrigger8 = 0x80;
constexpr std::uint8_t kFcrTrigger14 = 0xC0;

// LCR
constexpr std::uint8_t kLcrWordMask = 0x03;  // 5..8 data bits = 0..3
constexpr std::uint8_t kLcrStop2 = 0x04;
constexpr std::uint8_t kLcrParityMask = 0x38;
constexpr std::uint8_t kLcrParityEnable = 0x08;
constexpr std::uint8_t kLcrEvenParity = 0x10;
constexpr std::uint8_t kLcrStickParity = 0x20;
constexpr std::uint8_t kLcrBreak = 0x40;
constexpr std::uint8_t kLcrDlab = 0x80;

// MCR
constexpr std::uint8_t kMcrDtr = 0x01;
constexpr std::uint8_t kMcrRts = 0x02;
constexpr std::uint8_t kMcrOut1 = 0x04;
constexpr std::uint8_t kMcrOut2 = 0x08;  // gates the UART's interrupt output on a PC
constexpr std::uint8_t kMcrLoop = 0x10;

// LSR
constexpr std::uint8_t kLsrDataReady = 0x01;
constexpr std::uint8_t kLsrOverrun = 0x02;
constexpr std::uint8_t kLsrParity = 0x04;
constexpr std::uint8_t kLsrFraming = 0x08;
constexpr std::uint8_t kLsrBreak = 0x10;
constexpr std::uint8_t kLsrThre = 0x20;
constexpr std::uint8_t kLsrTemt = 0x40;
constexpr std::uint8_t kLsrFifoError = 0x80;
constexpr std::uint8_t kLsrErrors = kLsrOverrun | kLsrParity | kLsrFraming | kLsrBreak;

// MSR
constexpr std::uint8_t kMsrDeltaCts = 0x01;
constexpr std::uint8_t kMsrDeltaDsr = 0x02;
constexpr std::uint8_t kMsrTrailingRi = 0x04;
constexpr std::uint8_t kMsrDeltaDcd = 0x08;
constexpr std::uint8_t kMsrCts = 0x10;
constexpr std::uint8_t kMsrDsr = 0x20;
constexpr std::uint8_t kMsrRi = 0x40;
constexpr std::uint8_t kMsrDcd = 0x80;
constexpr std::uint8_t kMsrDeltaMask = 0x0F;  // the change bits, cleared by reading MSR
constexpr std::uint8_t kMsrInputMask = 0xF0;  // the modem inputs themselves

// Divisor = kDivisorBase / bit rate (the UART's 1.8432 MHz clock divided by 16).
constexpr std::uint32_t kDivisorBase = 115200;

}  // namespace uart
