// The kinds of line, and MakeLine: the file: line is made here; every other kind of line
// is a live line.
#include "platform/host/lines/kinds.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "platform/host/lines/charset.h"
#include "platform/host/lines/hangup.h"
#include "platform/host/lines/scripted.h"
#include "platform/host/pc/notes.h"

namespace host {

namespace {

constexpr LineKind kLineKinds[] = {
    // A caller whose side is a file, with what the caller types from a script.
    {.prefix = "file:", .usage = "file:PATH", .waits_for_caller = false, .connection = false},
    // tcp-listen:[ADDRESS:]PORT, raw bytes; loopback unless an address is named.
    {.prefix = "tcp-listen:",
     .usage = "tcp-listen:PORT",
     .waits_for_caller = true,
     .connection = true},
    // The same through telnet.
    {.prefix = "telnet-listen:",
     .usage = "telnet-listen:PORT",
     .waits_for_caller = true,
     .connection = true},
    // tcp-connect:[HOST:]PORT, raw bytes over a connection the door makes to a server that
    // holds the caller (a BBS that waits for its door to connect back); loopback unless a
    // host is named.
    {.prefix = "tcp-connect:",
     .usage = "tcp-connect:HOST:PORT",
     .waits_for_caller = false,
     .connection = true},
    // The same through telnet.
    {.prefix = "telnet-connect:",
     .usage = "telnet-connect:HOST:PORT",
     .waits_for_caller = false,
     .connection = true},
    // socket:FD[:telnet], an inherited connected socket (a BBS hands over its caller).
    {.prefix = "socket:", .usage = "socket:FD", .waits_for_caller = false, .connection = true},
    // A pseudo-terminal for a terminal program.
    {.prefix = "pty", .usage = "pty", .waits_for_caller = true, .connection = false},
    // A real serial device.
    {.prefix = "tty:", .usage = "tty:DEVICE", .waits_for_caller = false, .connection = false},
    // The same by a COM port's name, as Windows names its serial ports (com:COM3); any
    // device the tty: line takes too.
    {.prefix = "com:", .usage = "com:PORT", .waits_for_caller = false, .connection = false},
    // Standard input and output.
    {.prefix = "stdio", .usage = "stdio", .waits_for_caller = false, .connection = true},
};

// A caller whose side of the conversation is a file: every byte the UART sends is
// appended to it; carrier, DSR and CTS are up; what the caller types comes from a script.
// The bytes reach the file once the oldest unwritten one has waited kHold of machine time
// (a catch-up of the machine falls due then), so a reader (a test, tail -f) sees every
// byte soon after it was sent, with one write for many bytes; the rest when the line
// closes.
class FileLine : public ScriptedLine {
public:
    static constexpr Nanos kHold = 4'000'000;

    FileLine(Pc& pc, std::FILE* file, CarrierWire carrier, std::string path)
        : pc_(pc),
          file_(file),
          carrier_wire_(carrier == CarrierWire::kDcd),
          path_(std::move(path)) {
        SetKeepBytes(false);
        Pc::EventSource flush;
        flush.next_event = [] { return kNever; };  // nothing the foreground waits for
        flush.next_due = [this] { return waiting_ ? since_ + kHold : kNever; };
        flush.catch_up = [this](Nanos now) {
            if (waiting_ && now >= since_ + kHold) {
                std::fflush(file_);
                waiting_ = false;
                NoteFailure();
            }
        };
        source_id_ = pc_.AddEventSource(std::move(flush));
    }
    ~FileLine() override {
        pc_.RemoveEventSource(source_id_);
        std::fflush(file_);
        NoteFailure();
        std::fclose(file_);
    }
    FileLine(const FileLine&) = delete;
    FileLine& operator=(const FileLine&) = delete;

    void Transmit(std::uint8_t byte, Nanos when) override {
        if (std::fputc(byte, file_) != EOF) CountHandedOn(1);
        if (!waiting_) {
            waiting_ = true;
            since_ = when;
            pc_.Reschedule();  // the flush may fall due before anything the machine has
        }
    }

    // On a line without a carrier wire DCD stays down, and the caller's hang-up (the
    // script's carrier drop) drops DSR and CTS instead.
    ModemInputs Inputs(Nanos now) override {
        ModemInputs in = ScriptedLine::Inputs(now);
        if (carrier_wire_) return in;
        in.dsr = in.dsr && in.dcd;
        in.cts = in.cts && in.dcd;
        in.dcd = false;
        return in;
    }

private:
    // A file that cannot take the caller's bytes (a full disk) is named for the sysop.
    void NoteFailure() {
        if (!std::ferror(file_)) return;
        std::clearerr(file_);
        NoteForSysop("file:" + path_ + ": the caller's bytes could not all be written (" +
                     std::strerror(errno) + ")");
    }

    Pc& pc_;
    std::FILE* file_;
    bool carrier_wire_;
    std::string path_;
    bool waiting_ = false;  // bytes in the stream's buffer that the file has not
    Nanos since_ = 0;       // since this machine time
    int source_id_ = 0;
};

}  // namespace

const LineKind* FindLineKind(const std::string& value) {
    for (const LineKind& kind : kLineKinds) {
        std::size_t n = std::strlen(kind.prefix);
        bool prefix = kind.prefix[n - 1] == ':';
        if (prefix ? value.compare(0, n, kind.prefix) == 0 : value == kind.prefix) return &kind;
    }
    return nullptr;
}

namespace {
std::uint64_t g_handed_on = 0;
}  // namespace

std::uint64_t CallerBytesHandedOn() { return g_handed_on; }
void CountHandedOn(std::size_t bytes) { g_handed_on += bytes; }

std::string LineKindList() {
    std::string list;
    for (const LineKind& kind : kLineKinds) {
        if (!list.empty()) list += &kind == &kLineKinds[std::size(kLineKinds) - 1] ? " or " : ", ";
        list += kind.usage;
    }
    return list;
}

std::unique_ptr<Line> MakeLine(const std::string& value, const std::string& input_script,
                               std::string& error, CarrierWire carrier) {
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
        auto line = std::make_unique<FileLine>(ThePc(), file, carrier, path);
        if (!ParseCallerScript(input_script, *line, error)) return nullptr;
        return line;
    }
    if (!input_script.empty()) {
        error = "a caller script is only for a file: line";
        return nullptr;
    }
    return MakeLiveLine(value, error);
}

ComLine MakeComLine(const MachineConfig& config, std::size_t n) {
    std::string error;
    std::unique_ptr<Line> line =
        MakeLine(config.com[n], config.com_input[n], error, config.carrier);
    if (!line) throw std::runtime_error("PC_COM" + std::to_string(n + 1) + ": " + error);
    const LineKind* kind = FindLineKind(config.com[n]);
    return {WithHangUpSignal(WithCharset(std::move(line), config.com_charset[n])),
            kind && kind->connection};
}

}  // namespace host
