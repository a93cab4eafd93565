// A real serial device through termios: the UART's divisor and LCR become the device's bit
// rate and format, DTR and RTS are the device's own, and DCD, CTS, DSR and RI are read from
// it, so the caller's modem hangs up and rings as it would on the PC.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host/lines/stream_line.h"
#include "platform/uart_regs.h"

namespace host {

namespace {

class DeviceModem : public ModemPort {
public:
    bool Get(int fd, int& bits) override { return ioctl(fd, TIOCMGET, &bits) == 0; }
    bool Set(int fd, int bits, bool on) override {
        return ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
    }
    bool Break(int fd, bool on) override { return ioctl(fd, on ? TIOCSBRK : TIOCCBRK) == 0; }
};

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

class TtyLine : public StreamLine {
public:
    TtyLine(Pc& pc, int fd, std::unique_ptr<ModemPort> modem)
        : StreamLine(pc, fd, fd, true), modem_(std::move(modem)) {
        ReadModemLines();
    }

    void SetFormat(const LineFormat& f, Nanos when) override {
        StreamLine::SetFormat(f, when);
        termios t{};
        if (tcgetattr(ReadFd(), &t) != 0) return;
        ApplyFormat(t, f);
        parity_on_ = (t.c_cflag & PARENB) != 0;
        tcsetattr(ReadFd(), TCSANOW, &t);
    }

    void SetModemControl(bool dtr, bool rts, Nanos when) override {
        (void)when;
        modem_->Set(ReadFd(), TIOCM_DTR, dtr);
        modem_->Set(ReadFd(), TIOCM_RTS, rts);
    }

    void SetBreak(bool on, Nanos when) override {
        (void)when;
        modem_->Break(ReadFd(), on);
    }

    ModemInputs Inputs(Nanos now) override {
        // One ioctl per millisecond of machine time at most: the UART samples its inputs
        // at every service point.
        if (now - last_read_ >= kReadEvery || now < last_read_) {
            last_read_ = now;
            ReadModemLines();
        }
        if (!has_modem_lines_) {
            // A device without modem lines (a pseudo-terminal pair standing in for a cable):
            // the carrier is up while the other end is there.
            ModemInputs in = StreamLine::Inputs(now);
            return in;
        }
        return inputs_;
    }

protected:
    // With PARMRK, a byte received with a parity or framing error arrives as FFh 00h byte,
    // a break as FFh 00h 00h, and a data byte FFh as FFh FFh.
    void FromFarSide(const std::uint8_t* data, std::size_t size) override {
        for (std::size_t i = 0; i < size; ++i) {
            std::uint8_t b = data[i];
            switch (mark_) {
                case 0:
                    if (b == 0xFF)
                        mark_ = 1;
                    else
                        Deliver(b);
                    break;
                case 1:
                    if (b == 0xFF) {
                        Deliver(0xFF);
                        mark_ = 0;
                    } else {
                        mark_ = 2;  // 00h: an error mark follows
                    }
                    break;
                default:
                    mark_ = 0;
                    if (b == 0)
                        Deliver(0, uart::kLsrBreak);
                    else
                        Deliver(b, parity_on_ ? uart::kLsrParity : uart::kLsrFraming);
                    break;
            }
        }
    }

private:
    static constexpr Nanos kReadEvery = 1'000'000;

    void ReadModemLines() {
        int bits = 0;
        has_modem_lines_ = modem_->Get(ReadFd(), bits);
        if (!has_modem_lines_) return;
        ModemInputs in;
        in.dcd = (bits & TIOCM_CAR) != 0;
        in.cts = (bits & TIOCM_CTS) != 0;
        in.dsr = (bits & TIOCM_DSR) != 0;
        in.ri = (bits & TIOCM_RNG) != 0;
        if (in.dcd != inputs_.dcd || in.cts != inputs_.cts || in.dsr != inputs_.dsr ||
            in.ri != inputs_.ri)
            Machine().NoteActivity();
        inputs_ = in;
    }

    std::unique_ptr<ModemPort> modem_;
    bool has_modem_lines_ = false;
    bool parity_on_ = false;
    int mark_ = 0;
    ModemInputs inputs_;
    Nanos last_read_ = 0;
};

}  // namespace

void ApplyFormat(termios& t, const LineFormat& f) {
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

std::unique_ptr<ModemPort> DeviceModemPort() { return std::make_unique<DeviceModem>(); }

std::unique_ptr<Line> MakeTtyLine(Pc& pc, const std::string& device,
                                  std::unique_ptr<ModemPort> modem, std::string& error) {
    int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + device + ": " + std::strerror(errno);
        return nullptr;
    }
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        error = device + " is not a serial device: " + std::strerror(errno);
        close(fd);
        return nullptr;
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
        return nullptr;
    }
    if (!modem) modem = DeviceModemPort();
    return std::make_unique<TtyLine>(pc, fd, std::move(modem));
}

}  // namespace host
