// MakeLine: the file: line is made here; every other kind of line is a live line.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/lines/line.h"
#include "platform/host/lines/scripted.h"

namespace host {

namespace {

// A caller whose side of the conversation is a file: every byte the UART sends is
// appended to it; carrier, DSR and CTS are up; what the caller types comes from a script.
// The bytes reach the file once the oldest unwritten one has waited kHold of machine time
// (a catch-up of the machine falls due then), so a reader (a test, tail -f) sees every
// byte soon after it was sent, with one write for many bytes; the rest when the line
// closes.
class FileLine : public ScriptedLine {
public:
    static constexpr Nanos kHold = 4'000'000;

    FileLine(Pc& pc, std::FILE* file) : pc_(pc), file_(file) {
        SetKeepBytes(false);
        Pc::EventSource flush;
        flush.next_event = [] { return kNever; };  // nothing the foreground waits for
        flush.next_due = [this] { return waiting_ ? since_ + kHold : kNever; };
        flush.catch_up = [this](Nanos now) {
            if (waiting_ && now >= since_ + kHold) {
                std::fflush(file_);
                waiting_ = false;
            }
        };
        source_id_ = pc_.AddEventSource(std::move(flush));
    }
    ~FileLine() override {
        pc_.RemoveEventSource(source_id_);
        std::fclose(file_);
    }
    FileLine(const FileLine&) = delete;
    FileLine& operator=(const FileLine&) = delete;

    void Transmit(std::uint8_t byte, Nanos when) override {
        std::fputc(byte, file_);
        if (!waiting_) {
            waiting_ = true;
            since_ = when;
            pc_.Reschedule();  // the flush may fall due before anything the machine has
        }
    }

private:
    Pc& pc_;
    std::FILE* file_;
    bool waiting_ = false;  // bytes in the stream's buffer that the file has not
    Nanos since_ = 0;       // since this machine time
    int source_id_ = 0;
};

}  // namespace

std::unique_ptr<Line> MakeLine(const std::string& value, const std::string& input_script,
                               std::string& error) {
    if (value.rfind("file:", 0) == 0) {
        std::string path = value.substr(5);
        if (path.empty()) {
            error = "file: needs a path";
            return nullptr;
        }
        std::FILE* file = std::fopen(path.c_str(), "ab");
        if (!file) {
            error = "cannot open " + path + ": " + std::strerror(errno);
            return nullptr;
        }
        auto line = std::make_unique<FileLine>(ThePc(), file);
        if (!ParseCallerScript(input_script, *line, error)) return nullptr;
        return line;
    }
    if (!input_script.empty()) {
        error = "a caller script is only for a file: line";
        return nullptr;
    }
    return MakeLiveLine(value, error);
}

}  // namespace host
