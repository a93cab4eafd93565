// A real serial device (os/serial.h): the UART's divisor and LCR become the device's bit
// rate and format, DTR and RTS are the device's own, and DCD, CTS, DSR and RI are read from
// it, so the caller's modem hangs up and rings as it would on the PC.
#include "platform/host/lines/stream_line.h"
#include "platform/host/os/serial.h"
#include "platform/uart_regs.h"

namespace host {

namespace {

class DeviceModem : public ModemPort {
public:
    bool Get(os::Handle device, os::ModemLines& lines) override {
        return os::GetModemLines(device, lines);
    }
    bool Set(os::Handle device, os::ModemLines lines, bool on) override {
        return os::SetModemLines(device, lines, on);
    }
    bool Break(os::Handle device, bool on) override { return os::SetBreak(device, on); }
};

class TtyLine : public StreamLine {
public:
    TtyLine(Pc& pc, os::Handle device, std::unique_ptr<ModemPort> modem)
        : StreamLine(pc, device, device, true), modem_(std::move(modem)) {
        ReadModemLines();
    }

    void SetFormat(const LineFormat& f, Nanos when) override {
        StreamLine::SetFormat(f, when);
        os::SerialFormat format;
        format.bits_per_second = f.bits_per_second;
        format.data_bits = f.data_bits;
        format.parity = f.parity;
        format.stop_bits = f.stop_bits;
        bool parity = false;
        if (os::SetSerialFormat(ReadHandle(), format, parity)) parity_on_ = parity;
    }

    void SetModemControl(bool dtr, bool rts, Nanos when) override {
        (void)when;
        modem_->Set(ReadHandle(), os::kDtr, dtr);
        modem_->Set(ReadHandle(), os::kRts, rts);
    }

    void SetBreak(bool on, Nanos when) override {
        (void)when;
        modem_->Break(ReadHandle(), on);
    }

    ModemInputs Inputs(Nanos now) override {
        // One look per millisecond of machine time at most: the UART samples its inputs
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
    // As the device is opened (os::OpenSerial), a byte received with a parity or framing
    // error arrives as FFh 00h byte, a break as FFh 00h 00h, and a data byte FFh as FFh FFh.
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
        os::ModemLines bits = 0;
        has_modem_lines_ = modem_->Get(ReadHandle(), bits);
        if (!has_modem_lines_) return;
        ModemInputs in;
        in.dcd = (bits & os::kCarrier) != 0;
        in.cts = (bits & os::kCts) != 0;
        in.dsr = (bits & os::kDsr) != 0;
        in.ri = (bits & os::kRing) != 0;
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

std::unique_ptr<ModemPort> DeviceModemPort() { return std::make_unique<DeviceModem>(); }

std::unique_ptr<Line> MakeTtyLine(Pc& pc, const std::string& device,
                                  std::unique_ptr<ModemPort> modem, std::string& error) {
    os::Handle handle = os::OpenSerial(device, error);
    if (!handle.Valid()) return nullptr;
    if (!modem) modem = DeviceModemPort();
    return std::make_unique<TtyLine>(pc, handle, std::move(modem));
}

}  // namespace host
