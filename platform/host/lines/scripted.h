// A scripted caller on the far side of a UART, for tests and for the file: line.
//
// The script is a sequence of steps, each taking place when the one before it is done:
// a byte is done when the UART's receiver has taken it in (one character time at the
// line's format after it started), a wait after its time has passed, a modem-line change
// at once, a prompt step when the program shows a prompt (Pc::NotePrompt): the script's
// first prompt step is for the program's first prompt, its second for the second, and so
// on, so a prompt shown while the steps before it still played counts as well. So
// "text:bye hangup" drops the carrier after the last byte has arrived, and "prompt space"
// answers the next prompt as soon as it shows. A byte never starts before the machine's
// present: one queued on an idle line, or due while the machine was held up, starts when
// the UART next looks, and the bytes after it follow at the line's pace, as a caller
// typing then would send them.
//
// Everything the UART does to the line is recorded with its machine time: each byte
// transmitted, DTR and RTS changes, breaks and format changes.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/pc/line.h"

namespace host {

class ScriptedLine : public Line {
public:
    // The caller's modem lines start as given (a connected caller: DCD, CTS and DSR up).
    // Script steps count from machine time `start`.
    explicit ScriptedLine(ModemInputs initial = {true, true, true, false}, Nanos start = 0);

    // ---- the script -----------------------------------------------------------------
    ScriptedLine& Send(std::string_view bytes);
    ScriptedLine& SendByte(std::uint8_t byte, std::uint8_t lsr_errors = 0);
    ScriptedLine& Break();  // a break: one 00h character with the break indication
    ScriptedLine& Wait(Nanos delta);
    ScriptedLine& WaitSeconds(double seconds);
    ScriptedLine& Carrier(bool on);
    ScriptedLine& Cts(bool on);
    ScriptedLine& Dsr(bool on);
    ScriptedLine& Prompt();  // waits for the program's next prompt
    bool ScriptDone() const { return steps_.empty(); }

    // ---- what the UART did ---------------------------------------------------------------
    struct Record {
        enum What : std::uint8_t { kByte, kDtr, kRts, kBreak, kFormat } what;
        Nanos when;
        std::uint32_t value;  // the byte, the line's new level, or the bit rate
    };
    const std::vector<Record>& Log() const { return log_; }
    const std::string& Received() const { return bytes_; }  // every byte the UART sent
    std::vector<Nanos> ByteTimes() const;
    bool Dtr() const { return dtr_; }
    bool Rts() const { return rts_; }
    const LineFormat& Format() const { return format_; }
    // Keep no log of bytes (a long-running file: line); Received() stays empty.
    void SetKeepBytes(bool keep) { keep_bytes_ = keep; }

    // ---- Line ---------------------------------------------------------------------------
    void Transmit(std::uint8_t byte, Nanos when) override;
    bool Receive(Nanos now, std::uint8_t& byte, std::uint8_t& errors) override;
    Nanos NextReceive() const override;
    void SetModemControl(bool dtr, bool rts, Nanos when) override;
    ModemInputs Inputs(Nanos now) override;
    Nanos NextInputChange() const override;
    void SetFormat(const LineFormat& format, Nanos when) override;
    void SetBreak(bool on, Nanos when) override;
    void PluggedInto(const Pc& pc) override { clock_ = &pc; }

private:
    struct Step {
        enum Kind : std::uint8_t { kByte, kWait, kDcd, kCts, kDsr, kPrompt } kind;
        std::uint8_t byte = 0, errors = 0;
        bool on = false;
        Nanos delta = 0;
    };
    // Runs the steps that are not bytes while their time has come; returns the time at
    // which the next step (if any) may happen.
    void RunSteps(Nanos now);
    void Push(const Step& step);
    ScriptedLine& Signal(Step::Kind kind, bool on);  // a modem line's change, as a step
    Nanos CharTime() const;
    // The machine time of the program's prompt that the prompt step `ahead` prompt steps
    // after the next one is for; kNever while the program has not shown it.
    Nanos PromptTime(std::size_t ahead) const;

    std::deque<Step> steps_;
    Nanos ready_ = 0;                // the previous step was done at this time
    const Pc* clock_ = nullptr;      // the machine's present, once plugged into a UART
    std::size_t prompts_taken_ = 0;  // prompt steps done: the program's prompts they took
    ModemInputs inputs_;
    bool dtr_ = false, rts_ = false;
    LineFormat format_;
    std::vector<Record> log_;
    std::string bytes_;
    bool keep_bytes_ = true;
};

// Adds the steps of a caller script to `line`: blank-separated words `wait:N` (machine
// seconds, decimals allowed), `text:abc`, `byte:27` or a plain number (0..255), `hangup`
// (drops the carrier), `prompt` (waits for the program's next prompt), key names enter,
// esc, space, backspace, tab, del and ctrl-a..ctrl-z.
// False with a message naming the word when one is unknown.
bool ParseCallerScript(const std::string& script, ScriptedLine& line, std::string& error);

}  // namespace host
