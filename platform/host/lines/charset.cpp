// CP437 <-> UTF-8 on a host line: a Line that wraps the real one.
#include "platform/host/lines/charset.h"

#include <algorithm>
#include <array>
#include <deque>

#include "platform/host/pc/cp437.h"
#include "platform/host/pc/nocase.h"

namespace host {

namespace {

std::uint32_t DecodeGlyph(std::string_view u) {
    auto b = [&u](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(u[i]));
    };
    if (u.size() == 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    if (u.size() == 3) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return b(0);
}

class CharsetLine : public Line {
public:
    explicit CharsetLine(std::unique_ptr<Line> inner) : inner_(std::move(inner)) {}

    void Transmit(std::uint8_t byte, Nanos when) override {
        for (char c : Cp437ToUtf8(byte)) inner_->Transmit(static_cast<std::uint8_t>(c), when);
    }

    bool HoldsTransmitter() const override { return inner_->HoldsTransmitter(); }

    // One character for the UART: the bytes of one UTF-8 sequence that the caller's side
    // has waiting at `now` make one CP437 byte.
    bool Receive(Nanos now, std::uint8_t& byte, std::uint8_t& errors) override {
        while (ready_.empty()) {
            std::uint8_t raw = 0, raw_errors = 0;
            if (!inner_->Receive(now, raw, raw_errors)) return false;
            if (raw_errors != 0) {
                // A break or a framing error is no character of the caller's text.
                if (decoder_.Pending()) ready_.push_back({'?', 0});
                decoder_.Reset();
                ready_.push_back({raw, raw_errors});
                break;
            }
            std::uint8_t out[2];
            int n = decoder_.Feed(raw, out);
            for (int i = 0; i < n; ++i) ready_.push_back({out[i], 0});
        }
        byte = ready_.front().byte;
        errors = ready_.front().errors;
        ready_.pop_front();
        return true;
    }

    Nanos NextReceive() const override { return ready_.empty() ? inner_->NextReceive() : 0; }
    void SetModemControl(bool dtr, bool rts, Nanos when) override {
        inner_->SetModemControl(dtr, rts, when);
    }
    ModemInputs Inputs(Nanos now) override {
        ModemInputs in = inner_->Inputs(now);
        if (!ready_.empty()) in.dcd = in.dsr = true;  // as the line does for bytes still queued
        return in;
    }
    Nanos NextInputChange() const override { return inner_->NextInputChange(); }
    void SetFormat(const LineFormat& format, Nanos when) override {
        inner_->SetFormat(format, when);
    }
    void SetBreak(bool on, Nanos when) override { inner_->SetBreak(on, when); }
    void PluggedInto(const Pc& pc) override { inner_->PluggedInto(pc); }

private:
    struct Ready {
        std::uint8_t byte, errors;
    };
    std::unique_ptr<Line> inner_;
    Utf8ToCp437 decoder_;
    std::deque<Ready> ready_;
};

}  // namespace

bool ParseCharset(std::string_view name, Charset& charset) {
    // Names in any case.
    if (EqualNoCase(name, "cp437")) {
        charset = Charset::kCp437;
        return true;
    }
    if (EqualNoCase(name, "utf-8") || EqualNoCase(name, "utf8")) {
        charset = Charset::kUtf8;
        return true;
    }
    return false;
}

std::string_view Cp437ToUtf8(std::uint8_t byte) {
    static const auto kAscii = [] {
        std::array<char, 128> a{};
        for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<char>(i);
        return a;
    }();
    if (byte < 0x80) return {&kAscii[byte], 1};
    return kCp437Utf8[byte];
}

std::uint8_t Cp437OfCodePoint(std::uint32_t code_point) {
    static const auto kTable = [] {
        std::array<std::uint32_t, 128> t{};
        for (int i = 0; i < 128; ++i)
            t[static_cast<std::size_t>(i)] =
                DecodeGlyph(kCp437Utf8[static_cast<std::size_t>(i + 0x80)]);
        return t;
    }();
    if (code_point < 0x80) return 0;
    auto it = std::find(kTable.begin(), kTable.end(), code_point);
    return it == kTable.end() ? 0 : static_cast<std::uint8_t>(0x80 + (it - kTable.begin()));
}

int Utf8ToCp437::Feed(std::uint8_t byte, std::uint8_t out[2]) {
    int n = 0;
    if (need_ > 0) {
        if ((byte & 0xC0) == 0x80) {
            code_ = (code_ << 6) | (byte & 0x3F);
            if (--need_ > 0) return 0;
            bool valid = code_ >= min_ && code_ <= 0x10FFFF && (code_ < 0xD800 || code_ > 0xDFFF);
            std::uint8_t c = valid ? Cp437OfCodePoint(code_) : 0;
            out[0] = c ? c : static_cast<std::uint8_t>('?');
            return 1;
        }
        // The sequence broke off: it counts as one unknown character, and this byte
        // starts afresh.
        need_ = 0;
        out[n++] = '?';
    }
    if (byte < 0x80) {
        out[n++] = byte;
    } else if (byte >= 0xC2 && byte <= 0xDF) {
        code_ = byte & 0x1F, min_ = 0x80, need_ = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        code_ = byte & 0x0F, min_ = 0x800, need_ = 2;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        code_ = byte & 0x07, min_ = 0x10000, need_ = 3;
    } else {
        out[n++] = '?';  // a stray continuation byte, or one no UTF-8 text holds
    }
    return n;
}

std::unique_ptr<Line> WithCharset(std::unique_ptr<Line> line, Charset charset) {
    if (!line || charset == Charset::kCp437) return line;
    return std::make_unique<CharsetLine>(std::move(line));
}

}  // namespace host
