// TCP lines: a listening socket that waits for one caller, a connection to a server that
// holds the caller (a BBS that waits for its door to connect back), an inherited connected
// socket, and telnet on top of any of them through libtelnet.
// libtelnet.h uses size_t without declaring it.
// clang-format off
#include <cstddef>
#include <libtelnet.h>
// clang-format on

#include <bitset>
#include <cstdio>

#include "platform/host/lines/stream_line.h"
#include "platform/host/os/socket.h"
#include "platform/uart_regs.h"

namespace host {

namespace {

bool SplitWhere(const std::string& where, std::string& address, std::string& port) {
    auto colon = where.rfind(':');
    if (colon == std::string::npos) {
        address = "127.0.0.1";
        port = where;
    } else {
        address = where.substr(0, colon);
        port = where.substr(colon + 1);
        // [::1]:2323
        if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
            address = address.substr(1, address.size() - 2);
    }
    if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos ||
        port.size() > 5 || std::stoul(port) > 65535)
        return false;
    return !address.empty();
}

// The message for a socket call that failed on `where`.
std::string Failed(const char* doing, const std::string& where, const std::string& address,
                   const os::NetFailure& failure) {
    if (failure.resolving) return "cannot resolve " + address + ": " + failure.reason;
    return std::string(doing) + " " + where + ": " + failure.reason;
}

}  // namespace

os::Handle ListenOn(const std::string& where, std::uint16_t* bound_port, std::string& error) {
    std::string address, port;
    if (!SplitWhere(where, address, port)) {
        error = "'" + where + "' is not PORT or ADDRESS:PORT";
        return os::kNoHandle;
    }
    os::NetFailure failure;
    os::Handle listening = os::Listen(address, port, bound_port, failure);
    if (!listening.Valid())
        error = Failed("cannot listen on", address + ":" + port, address, failure);
    return listening;
}

os::Handle AcceptOn(os::Handle listening, std::string& error) {
    os::NetFailure failure;
    os::Handle caller = os::Accept(listening, failure);
    if (!caller.Valid()) error = "accept: " + failure.reason;
    return caller;
}

os::Handle ConnectTo(const std::string& where, std::string& error) {
    std::string address, port;
    if (!SplitWhere(where, address, port)) {
        error = "'" + where + "' is not PORT or HOST:PORT";
        return os::kNoHandle;
    }
    os::NetFailure failure;
    os::Handle server = os::Connect(address, port, failure);
    if (!server.Valid()) error = Failed("cannot connect to", where, address, failure);
    return server;
}

os::Handle AcceptCaller(const std::string& where, std::string& error) {
    os::Handle listening = ListenOn(where, nullptr, error);
    if (!listening.Valid()) return os::kNoHandle;
    // A BBS starts a door only for a caller on the line: the program starts once one is.
    std::fprintf(stderr, "waiting for a caller on %s\n", os::LocalAddress(listening).c_str());
    std::fflush(stderr);
    os::Handle caller = AcceptOn(listening, error);
    os::Close(listening);
    return caller;
}

namespace {

class SocketLine : public StreamLine {
public:
    SocketLine(Pc& pc, os::Handle socket) : StreamLine(pc, socket, socket, true) {}
};

// Telnet (RFC 854) with the options a BBS caller needs: BINARY both ways (RFC 856) so
// every byte of a screen passes, SUPPRESS-GO-AHEAD both ways (RFC 858) and ECHO by the
// door (RFC 857), which puts the caller's client into character-at-a-time mode. Any other
// option is refused by libtelnet's option table. IAC (FFh) is doubled in both directions.
class TelnetLine : public StreamLine {
public:
    TelnetLine(Pc& pc, os::Handle socket) : StreamLine(pc, socket, socket, true) {
        static const telnet_telopt_t kOptions[] = {
            {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
            {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
            {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
            {-1, 0, 0},
        };
        telnet_ = telnet_init(kOptions, &TelnetLine::Event, 0, this);
        telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
        telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
        telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
        telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
        telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
    }
    ~TelnetLine() override { telnet_free(telnet_); }

    // A break on the line is telnet's BREAK command (RFC 854), sent as the UART starts it.
    void SetBreak(bool on, Nanos when) override {
        (void)when;
        if (on) telnet_iac(telnet_, TELNET_BREAK);
    }

protected:
    void FromFarSide(const std::uint8_t* data, std::size_t size) override {
        // What the UART sent before is encoded in the modes it was sent in.
        Encode();
        telnet_recv(telnet_, reinterpret_cast<const char*>(data), size);
    }

    void ToFarSide(const std::uint8_t* data, std::size_t size) override {
        if (send_binary_) {  // every byte as it is, FFh doubled: one call for them all
            cr_sent_ = false;
            telnet_send(telnet_, reinterpret_cast<const char*>(data), size);
            return;
        }
        for (std::size_t i = 0; i < size; ++i) {
            // Without BINARY a bare CR is sent as CR NUL (RFC 854), so the client does not
            // wait for the LF that would make it a newline.
            if (cr_sent_ && data[i] != '\n') {
                static const char kNul = 0;
                telnet_send(telnet_, &kNul, 1);
            }
            cr_sent_ = data[i] == '\r';
            telnet_send(telnet_, reinterpret_cast<const char*>(data + i), 1);
        }
    }

private:
    static void Event(telnet_t*, telnet_event_t* ev, void* user) {
        static_cast<TelnetLine*>(user)->OnEvent(*ev);
    }

    void OnEvent(const telnet_event_t& ev) {
        switch (ev.type) {
            case TELNET_EV_DATA:
                for (std::size_t i = 0; i < ev.data.size; ++i)
                    FromCaller(static_cast<std::uint8_t>(ev.data.buffer[i]));
                break;
            case TELNET_EV_SEND:
                if (RepeatedRefusal(ev.data.buffer, ev.data.size)) break;
                Send(reinterpret_cast<const std::uint8_t*>(ev.data.buffer), ev.data.size);
                break;
            case TELNET_EV_DO:
                if (ev.neg.telopt == TELNET_TELOPT_BINARY) send_binary_ = true;
                break;
            case TELNET_EV_DONT:
                if (ev.neg.telopt == TELNET_TELOPT_BINARY) send_binary_ = false;
                break;
            case TELNET_EV_WILL:
                if (ev.neg.telopt == TELNET_TELOPT_BINARY) receive_binary_ = true;
                break;
            case TELNET_EV_WONT:
                if (ev.neg.telopt == TELNET_TELOPT_BINARY) receive_binary_ = false;
                break;
            case TELNET_EV_IAC:
                // The caller's BREAK reaches the UART as a break: a 00h with LSR's BI.
                if (ev.iac.cmd == TELNET_BREAK) Deliver(0, uart::kLsrBreak);
                break;
            default:  // other commands (AYT, IP...), warnings and errors change nothing
                break;
        }
    }

    // A caller who asks for an option again and again (a negotiation storm) would get a
    // refusal for every request: each option is refused once until the line offers or
    // accepts it again, and the repeats go unanswered. (libtelnet sends each negotiation
    // as one three-byte event.)
    bool RepeatedRefusal(const char* data, std::size_t size) {
        if (size != 3 || static_cast<unsigned char>(data[0]) != TELNET_IAC) return false;
        const auto cmd = static_cast<unsigned char>(data[1]);
        const auto opt = static_cast<unsigned char>(data[2]);
        switch (cmd) {
            case TELNET_WILL:
                refused_will_[opt] = false;
                return false;
            case TELNET_DO:
                refused_do_[opt] = false;
                return false;
            case TELNET_WONT:
                if (refused_will_[opt]) return true;
                refused_will_[opt] = true;
                return false;
            case TELNET_DONT:
                if (refused_do_[opt]) return true;
                refused_do_[opt] = true;
                return false;
            default:
                return false;
        }
    }

    // A client not in BINARY sends its Enter key as CR NUL or CR LF (the NVT newline):
    // the door sees the one CR it would get from a terminal on a modem.
    void FromCaller(std::uint8_t byte) {
        bool after_cr = cr_received_;
        cr_received_ = byte == '\r';
        if (!receive_binary_ && after_cr && (byte == 0 || byte == '\n')) return;
        Deliver(byte);
    }

    telnet_t* telnet_ = nullptr;
    bool send_binary_ = false, receive_binary_ = false;
    bool cr_sent_ = false, cr_received_ = false;
    // The options the line has refused (sent WONT, DONT) since it last offered or accepted
    // them.
    std::bitset<256> refused_will_, refused_do_;
};

}  // namespace

std::unique_ptr<Line> MakeSocketLine(Pc& pc, os::Handle socket) {
    return std::make_unique<SocketLine>(pc, socket);
}
std::unique_ptr<Line> MakeTelnetLine(Pc& pc, os::Handle socket) {
    return std::make_unique<TelnetLine>(pc, socket);
}

}  // namespace host
