#include "platform/host/lines/scripted.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

#include "platform/host/pc/keyscript.h"
#include "platform/uart_regs.h"

namespace host {

ScriptedLine::ScriptedLine(ModemInputs initial, Nanos start) : ready_(start), inputs_(initial) {}

void ScriptedLine::Push(const Step& step) {
    steps_.push_back(step);
    ThePc().Reschedule();  // the step may come before anything the machine has due
}

ScriptedLine& ScriptedLine::Send(std::string_view bytes) {
    for (char c : bytes) SendByte(static_cast<std::uint8_t>(c));
    return *this;
}

ScriptedLine& ScriptedLine::SendByte(std::uint8_t byte, std::uint8_t lsr_errors) {
    Step s{Step::kByte};
    s.byte = byte;
    s.errors = lsr_errors;
    Push(s);
    return *this;
}

ScriptedLine& ScriptedLine::Break() { return SendByte(0, uart::kLsrBreak); }

ScriptedLine& ScriptedLine::Wait(Nanos delta) {
    Step s{Step::kWait};
    s.delta = delta;
    Push(s);
    return *this;
}

ScriptedLine& ScriptedLine::WaitSeconds(double seconds) {
    return Wait(static_cast<Nanos>(seconds * static_cast<double>(kNanosPerSecond)));
}

ScriptedLine& ScriptedLine::Signal(Step::Kind kind, bool on) {
    Step s{kind};
    s.on = on;
    Push(s);
    return *this;
}

ScriptedLine& ScriptedLine::Carrier(bool on) { return Signal(Step::kDcd, on); }
ScriptedLine& ScriptedLine::Cts(bool on) { return Signal(Step::kCts, on); }
ScriptedLine& ScriptedLine::Dsr(bool on) { return Signal(Step::kDsr, on); }

ScriptedLine& ScriptedLine::Prompt() {
    Push(Step{Step::kPrompt});
    return *this;
}

Nanos ScriptedLine::PromptTime(std::size_t ahead) const {
    const std::vector<Nanos>& shown = (clock_ ? *clock_ : ThePc()).Prompts();
    const std::size_t n = prompts_taken_ + ahead;
    return n < shown.size() ? shown[n] : kNever;
}

std::vector<Nanos> ScriptedLine::ByteTimes() const {
    std::vector<Nanos> times;
    for (const Record& r : log_)
        if (r.what == Record::kByte) times.push_back(r.when);
    return times;
}

Nanos ScriptedLine::CharTime() const {
    if (format_.bits_per_second == 0) return 0;
    std::uint64_t bits =
        1u + format_.data_bits + (format_.parity == 'N' ? 0u : 1u) + format_.stop_bits;
    return bits * kNanosPerSecond / format_.bits_per_second;
}

void ScriptedLine::RunSteps(Nanos now) {
    while (!steps_.empty()) {
        Step& s = steps_.front();
        if (s.kind == Step::kByte) return;
        if (s.kind == Step::kWait) {
            if (ready_ + s.delta > now) return;
            ready_ += s.delta;
        } else if (s.kind == Step::kPrompt) {
            const Nanos shown = PromptTime(0);
            if (shown == kNever || std::max(ready_, shown) > now) return;
            ready_ = std::max(ready_, shown);
            ++prompts_taken_;
        } else {
            if (ready_ > now) return;
            switch (s.kind) {
                case Step::kDcd:
                    inputs_.dcd = s.on;
                    break;
                case Step::kCts:
                    inputs_.cts = s.on;
                    break;
                case Step::kDsr:
                    inputs_.dsr = s.on;
                    break;
                default:
                    break;
            }
        }
        steps_.pop_front();
    }
}

bool ScriptedLine::Receive(Nanos now, std::uint8_t& byte, std::uint8_t& errors) {
    RunSteps(now);
    if (steps_.empty() || steps_.front().kind != Step::kByte || ready_ > now) return false;
    byte = steps_.front().byte;
    errors = steps_.front().errors;
    steps_.pop_front();
    // The caller's next step follows once this character has been on the line.
    ready_ = now + CharTime();
    return true;
}

Nanos ScriptedLine::NextReceive() const {
    if (steps_.empty()) return kNever;  // the script has played (a file: line's usual state)
    Nanos t = ready_;
    std::size_t prompts = 0;
    for (const Step& s : steps_) {
        if (s.kind == Step::kByte) return clock_ ? std::max(t, clock_->Now()) : t;
        if (s.kind == Step::kWait) t += s.delta;
        if (s.kind == Step::kPrompt) {
            const Nanos shown = PromptTime(prompts++);
            if (shown == kNever) return kNever;  // Pc::NotePrompt reschedules when it shows
            t = std::max(t, shown);
        }
    }
    return kNever;
}

Nanos ScriptedLine::NextInputChange() const {
    if (steps_.empty()) return kNever;
    Nanos t = ready_;
    std::size_t prompts = 0;
    for (const Step& s : steps_) {
        if (s.kind == Step::kByte) return kNever;  // waits until the byte has been taken
        if (s.kind == Step::kWait) {
            t += s.delta;
        } else if (s.kind == Step::kPrompt) {
            const Nanos shown = PromptTime(prompts++);
            if (shown == kNever) return kNever;
            t = std::max(t, shown);
        } else {
            return t;
        }
    }
    return kNever;
}

ModemInputs ScriptedLine::Inputs(Nanos now) {
    RunSteps(now);
    return inputs_;
}

void ScriptedLine::Transmit(std::uint8_t byte, Nanos when) {
    if (!keep_bytes_) return;
    log_.push_back({Record::kByte, when, byte});
    bytes_ += static_cast<char>(byte);
}

void ScriptedLine::SetModemControl(bool dtr, bool rts, Nanos when) {
    if (dtr != dtr_) log_.push_back({Record::kDtr, when, dtr ? 1u : 0u});
    if (rts != rts_) log_.push_back({Record::kRts, when, rts ? 1u : 0u});
    dtr_ = dtr;
    rts_ = rts;
}

void ScriptedLine::SetFormat(const LineFormat& format, Nanos when) {
    bool changed = format.bits_per_second != format_.bits_per_second ||
                   format.data_bits != format_.data_bits || format.parity != format_.parity ||
                   format.stop_bits != format_.stop_bits;
    format_ = format;
    if (changed) log_.push_back({Record::kFormat, when, format.bits_per_second});
}

void ScriptedLine::SetBreak(bool on, Nanos when) {
    log_.push_back({Record::kBreak, when, on ? 1u : 0u});
}

bool ParseCallerScript(const std::string& script, ScriptedLine& line, std::string& error) {
    std::istringstream words(script);
    std::string word;
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    auto number = [](const std::string& s, long& value) {
        if (s.empty() || s.size() > 3) return false;
        for (char c : s)
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        value = std::strtol(s.c_str(), nullptr, 10);
        return value <= 255;
    };
    while (words >> word) {
        std::string w = lower(word);
        long value = 0;
        if (w.rfind("text:", 0) == 0) {
            line.Send(std::string_view(word).substr(5));  // the text keeps its case
        } else if (w.rfind("wait:", 0) == 0) {
            double seconds = 0;
            if (!ParseWaitSeconds(std::string_view(w).substr(5), seconds)) {
                error = "bad wait in caller script: " + word;
                return false;
            }
            line.WaitSeconds(seconds);
        } else if (w.rfind("byte:", 0) == 0) {
            if (!number(w.substr(5), value)) {
                error = "bad byte in caller script: " + word;
                return false;
            }
            line.SendByte(static_cast<std::uint8_t>(value));
        } else if (number(w, value)) {
            line.SendByte(static_cast<std::uint8_t>(value));
        } else if (w == "hangup") {
            line.Carrier(false);
        } else if (w == "prompt") {
            line.Prompt();
        } else if (w == "cts-low" || w == "cts-high") {
            // The caller's modem holding the door's output, and letting it go.
            line.Cts(w == "cts-high");
        } else if (w == "enter") {
            line.SendByte(0x0D);
        } else if (w == "esc") {
            line.SendByte(0x1B);
        } else if (w == "space") {
            line.SendByte(0x20);
        } else if (w == "backspace") {
            line.SendByte(0x08);
        } else if (w == "tab") {
            line.SendByte(0x09);
        } else if (w == "del") {
            line.SendByte(0x7F);
        } else if (w.size() == 6 && w.rfind("ctrl-", 0) == 0 && w[5] >= 'a' && w[5] <= 'z') {
            line.SendByte(static_cast<std::uint8_t>(w[5] - 'a' + 1));
        } else {
            error = "unknown word in caller script: " + word;
            return false;
        }
    }
    return true;
}

}  // namespace host
