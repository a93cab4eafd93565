// The hang-up signal's line: a Line that wraps the real one.
#include "platform/host/lines/hangup.h"

#include "platform/host/os/process.h"

namespace host {

namespace {

class HangUpSignalLine : public Line {
public:
    explicit HangUpSignalLine(std::unique_ptr<Line> inner) : inner_(std::move(inner)) {}

    void Transmit(std::uint8_t byte, Nanos when) override {
        if (!os::HangUpSignalled()) inner_->Transmit(byte, when);
    }
    bool HoldsTransmitter() const override {
        return !os::HangUpSignalled() && inner_->HoldsTransmitter();
    }
    bool Receive(Nanos now, std::uint8_t& byte, std::uint8_t& errors) override {
        return !os::HangUpSignalled() && inner_->Receive(now, byte, errors);
    }
    Nanos NextReceive() const override {
        return os::HangUpSignalled() ? kNever : inner_->NextReceive();
    }
    void SetModemControl(bool dtr, bool rts, Nanos when) override {
        inner_->SetModemControl(dtr, rts, when);
    }
    ModemInputs Inputs(Nanos now) override {
        ModemInputs in = inner_->Inputs(now);
        if (os::HangUpSignalled()) in = ModemInputs{};
        return in;
    }
    Nanos NextInputChange() const override {
        return os::HangUpSignalled() ? kNever : inner_->NextInputChange();
    }
    void SetFormat(const LineFormat& format, Nanos when) override {
        inner_->SetFormat(format, when);
    }
    void SetBreak(bool on, Nanos when) override { inner_->SetBreak(on, when); }
    void PluggedInto(const Pc& pc) override { inner_->PluggedInto(pc); }

private:
    std::unique_ptr<Line> inner_;
};

}  // namespace

std::unique_ptr<Line> WithHangUpSignal(std::unique_ptr<Line> line) {
    if (!line) return line;
    return std::make_unique<HangUpSignalLine>(std::move(line));
}

}  // namespace host
