// Serial devices through termios and the modem-line ioctls.
#include "platform/host/os/serial.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/os/posix/fd.h"
#include "platform/host/os/posix/serial_format.h"

namespace os {

namespace {

struct Speed {
    std::uint32_t bps;
    speed_t code;
};
constexpr Speed kSpeeds[] = {
    {50, B50},       {75, B75},         {110, B110},   {134, B134},     {150, B150},
    {200, B200},     {300, B300},       {600, B600},   {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600}, {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200},
};

// The device's rate nearest to the UART's (divisors like 115200 / 7 have no exact match).
speed_t NearestSpeed(std::uint32_t bps) {
    const Speed* best = &kSpeeds[0];
    double best_ratio = 1e30;
    for (const Speed& s : kSpeeds) {
        double r =
            s.bps > bps ? static_cast<double>(s.bps) / bps : static_cast<double>(bps) / s.bps;
        if (r < best_ratio) {
            best_ratio = r;
            best = &s;
        }
    }
    return best->code;
}

struct Bit {
    ModemLines line;
    int tiocm;
};
constexpr Bit kBits[] = {{kDtr, TIOCM_DTR}, {kRts, TIOCM_RTS}, {kCarrier, TIOCM_CAR},
                         {kCts, TIOCM_CTS}, {kDsr, TIOCM_DSR}, {kRing, TIOCM_RNG}};

}  // namespace

void ApplyFormat(termios& t, const SerialFormat& f) {
    if (f.bits_per_second) {
        cfsetispeed(&t, NearestSpeed(f.bits_per_second));
        cfsetospeed(&t, NearestSpeed(f.bits_per_second));
    }
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    static constexpr tcflag_t kSize[4] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= kSize[(f.data_bits < 5 ? 5 : f.data_bits > 8 ? 8 : f.data_bits) - 5];
    switch (f.parity) {
        case 'O':
            t.c_cflag |= PARENB | PARODD;
            break;
        case 'E':
            t.c_cflag |= PARENB;
            break;
        case 'M':
            t.c_cflag |= PARENB | CMSPAR | PARODD;
            break;  // mark: stick parity 1
        case 'S':
            t.c_cflag |= PARENB | CMSPAR;
            break;  // space: stick parity 0
        default:
            break;
    }
    if (f.stop_bits == 2) t.c_cflag |= CSTOPB;
    if (t.c_cflag & PARENB)
        t.c_iflag |= INPCK;
    else
        t.c_iflag &= ~static_cast<tcflag_t>(INPCK);
}

Handle OpenSerial(const std::string& device, std::string& error) {
    int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + device + ": " + std::strerror(errno);
        return kNoHandle;
    }
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        error = device + " is not a serial device: " + std::strerror(errno);
        close(fd);
        return kNoHandle;
    }
    cfmakeraw(&t);
    // The door watches DCD itself through the modem status register: the device must not
    // block or hang up on it (CLOCAL), nor drop DTR when the program closes it (no HUPCL;
    // the door decides with its closing options). Errors are marked, not dropped.
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~static_cast<tcflag_t>(HUPCL | CRTSCTS);
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | ISTRIP | IXON | IXOFF);
    t.c_iflag |= PARMRK;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        error = "cannot set up " + device + ": " + std::strerror(errno);
        close(fd);
        return kNoHandle;
    }
    return Handle(fd);
}

bool SetSerialFormat(Handle device, const SerialFormat& format, bool& parity_checked) {
    termios t{};
    if (tcgetattr(Fd(device), &t) != 0) return false;
    ApplyFormat(t, format);
    parity_checked = (t.c_cflag & PARENB) != 0;
    tcsetattr(Fd(device), TCSANOW, &t);
    return true;
}

bool GetModemLines(Handle device, ModemLines& lines) {
    int bits = 0;
    if (ioctl(Fd(device), TIOCMGET, &bits) != 0) return false;
    lines = 0;
    for (const Bit& b : kBits)
        if (bits & b.tiocm) lines |= b.line;
    return true;
}

bool SetModemLines(Handle device, ModemLines lines, bool on) {
    int bits = 0;
    for (const Bit& b : kBits)
        if (lines & b.line) bits |= b.tiocm;
    return ioctl(Fd(device), on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

bool SetBreak(Handle device, bool on) { return ioctl(Fd(device), on ? TIOCSBRK : TIOCCBRK) == 0; }

}  // namespace os
