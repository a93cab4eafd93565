// A serial device's settings: the UART's divisor and LCR as termios settings.
#include <gtest/gtest.h>
#include <termios.h>

#include "platform/host/os/posix/serial_format.h"

namespace {

TEST(SerialFormat, DivisorAndLcrBecomeTermiosSettings) {
    struct Case {
        std::uint32_t bps;
        int data;
        char parity;
        int stop;
        speed_t speed;
        tcflag_t cflags;  // of CSIZE | PARENB | PARODD | CMSPAR | CSTOPB
    } cases[] = {
        {115200, 8, 'N', 1, B115200, CS8},
        {38400, 8, 'N', 1, B38400, CS8},
        {2400, 7, 'E', 1, B2400, CS7 | PARENB},
        {300, 7, 'O', 2, B300, CS7 | PARENB | PARODD | CSTOPB},
        {9600, 8, 'M', 1, B9600, CS8 | PARENB | PARODD | CMSPAR},
        {1200, 5, 'S', 2, B1200, CS5 | PARENB | CMSPAR | CSTOPB},
        {16457, 8, 'N', 1, B19200, CS8},  // 115200 / 7: the nearest rate the device has
    };
    for (const Case& c : cases) {
        os::SerialFormat f;
        f.bits_per_second = c.bps;
        f.data_bits = static_cast<std::uint8_t>(c.data);
        f.parity = c.parity;
        f.stop_bits = static_cast<std::uint8_t>(c.stop);
        termios t{};
        t.c_cflag = CS8 | PARENB | CSTOPB | CLOCAL;
        os::ApplyFormat(t, f);
        EXPECT_EQ(cfgetospeed(&t), c.speed) << c.bps;
        EXPECT_EQ(cfgetispeed(&t), c.speed) << c.bps;
        EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB), c.cflags)
            << c.bps << c.parity;
        EXPECT_EQ((t.c_iflag & INPCK) != 0, c.parity != 'N');
        EXPECT_TRUE(t.c_cflag & CLOCAL);
    }
}

}  // namespace
