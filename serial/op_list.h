// The 29 slots of the serial operation table, in their order, declared once. Everything
// that names every slot (the table, the calls through it, the stand-by defaults, the
// driver's declarations and its installation) is expanded from this list, so a slot
// whose type and operation disagree does not compile.
//
// SERIAL_PORT_OPS(DRIVER, TABLE) expands each slot as
//     DRIVER(n, Name, ReturnType, (parameters))  an operation of the UART driver, driver::Name
//     TABLE(n, Name, ReturnType, (parameters))   the table module's own NameProc, which the
//                                                driver installs and the stand-by leaves alone
// where n is the slot number (1..29) and the slot's place in PortOpsTable.
#pragma once

#define SERIAL_PORT_OPS(DRIVER, TABLE)                                                             \
    DRIVER(1, InitPort, void,                                                                      \
           (PortRec * &port, std::uint8_t com_index, std::int32_t speed, std::uint8_t parity,      \
            std::uint8_t data_bits, std::uint8_t stop_bits, std::uint16_t rx_size,                 \
            std::uint16_t tx_size, std::uint16_t options))                                         \
    DRIVER(                                                                                        \
        2, OpenPort, void,                                                                         \
        (PortRec * &port, std::uint8_t com_index, std::uint16_t rx_size, std::uint16_t tx_size))   \
    DRIVER(3, ClosePort, void, (PortRec * &port))                                                  \
    DRIVER(4, SetLine, void,                                                                       \
           (PortRec * port, std::int32_t speed, std::uint8_t parity, std::uint8_t data_bits,       \
            std::uint8_t stop_bits))                                                               \
    DRIVER(5, GetLine, void,                                                                       \
           (PortRec * port, std::int32_t & speed, std::uint8_t & parity, std::uint8_t & data_bits, \
            std::uint8_t & stop_bits, bool from_uart))                                             \
    DRIVER(6, SetModemControl, void, (PortRec * port, bool dtr, bool rts))                         \
    DRIVER(7, GetModemControl, void, (PortRec * port, bool& dtr, bool& rts))                       \
    DRIVER(8, GetChar, void, (PortRec * port, std::uint8_t & ch))                                  \
    DRIVER(9, PeekChar, void, (PortRec * port, std::uint8_t & ch, std::uint16_t n))                \
    DRIVER(10, PutChar, void, (PortRec * port, std::uint8_t ch))                                   \
    DRIVER(11, StartTransmit, void, (PortRec * port))                                              \
    DRIVER(12, CharReady, bool, (PortRec * port))                                                  \
    DRIVER(13, TransmitReady, bool, (PortRec * port))                                              \
    DRIVER(14, SendBreak, void, (PortRec * port))                                                  \
    DRIVER(15, ActivatePort, void, (PortRec * port, bool set_vector))                              \
    DRIVER(16, DeactivatePort, void, (PortRec * port, bool restore_vector))                        \
    DRIVER(17, SaveUartState, void, (PortRec * port, UartState & state))                           \
    DRIVER(18, RestoreUartState, void, (PortRec * port, const UartState& state))                   \
    TABLE(19, ReportPortError, void, (PortRec * port, std::uint16_t code))                         \
    DRIVER(20, GetLineStatus, std::uint8_t, (PortRec * port))                                      \
    DRIVER(21, GetModemStatus, std::uint8_t, (PortRec * port))                                     \
    DRIVER(22, SetHardwareFlow, void,                                                              \
           (PortRec * port, bool enable, std::uint16_t stop_at, std::uint16_t resume_at,           \
            std::uint16_t flow_options))                                                           \
    DRIVER(23, HardwareFlowState, std::uint8_t, (PortRec * port))                                  \
    DRIVER(24, SetSoftwareFlow, void,                                                              \
           (PortRec * port, bool enable, std::uint16_t stop_at, std::uint16_t resume_at,           \
            std::uint16_t flow_options))                                                           \
    DRIVER(25, SoftwareFlowState, std::uint8_t, (PortRec * port))                                  \
    DRIVER(26, SetFlowChars, void,                                                                 \
           (PortRec * port, std::uint8_t xon, std::uint8_t xoff, bool resume))                     \
    DRIVER(27, BufferCounts, void,                                                                 \
           (PortRec * port, std::uint16_t & rx_free, std::uint16_t & tx_free,                      \
            std::uint16_t & rx_used, std::uint16_t & tx_used))                                     \
    DRIVER(28, FlushBuffers, void, (PortRec * port, bool flush_rx, bool flush_tx))                 \
    DRIVER(                                                                                        \
        29, SetPortResources, void,                                                                \
        (std::uint8_t com_index, std::uint16_t base_addr, std::uint8_t irq, std::uint8_t vector))
