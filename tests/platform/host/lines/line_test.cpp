// The live line endpoints through the Line interface the UART uses: bytes both ways,
// carrier while the far side is there, telnet's options and IAC doubling, the PTY's other
// side coming and going, a serial device's format and modem lines.
#include "platform/host/pc/line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/lines/idle.h"
#include "platform/host/lines/kinds.h"
#include "platform/host/lines/stream_line.h"
#include "platform/host/os/posix/fd.h"
#include "platform/host/pc/install.h"
#include "platform/host/pc/uart.h"
#include "platform/machine.h"
#include "platform/uart_regs.h"

namespace {

using host::Line;
using host::Nanos;

std::string Bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

// Everything readable on fd within `ms` (until it is quiet for 50 ms).
std::string ReadSome(int fd, int ms = 500) {
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, out.empty() ? 50 : 50) <= 0) {
            if (!out.empty()) break;
            continue;
        }
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

void WriteAll(int fd, const std::string& s) {
    ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
}

// What the UART's receiver would take from the line, after the watchers have run.
std::string Received(Line& line, int wait_ms = 300) {
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    do {
        host::PollWatches(10'000'000);
        std::uint8_t b = 0, e = 0;
        while (line.Receive(host::ThePc().Now(), b, e)) out += static_cast<char>(b);
    } while (out.empty() && std::chrono::steady_clock::now() < deadline);
    // Anything that arrives right behind the first bytes.
    for (int i = 0; i < 3; ++i) {
        host::PollWatches(20'000'000);
        std::uint8_t b = 0, e = 0;
        while (line.Receive(host::ThePc().Now(), b, e)) out += static_cast<char>(b);
    }
    return out;
}

void SendAll(Line& line, const std::string& s) {
    for (char c : s) line.Transmit(static_cast<std::uint8_t>(c), host::ThePc().Now());
}

class LiveLine : public ::testing::Test {
protected:
    void SetUp() override { host::ResetPc(); }
    void TearDown() override { host::ResetPc(); }
};

// ---- sockets -------------------------------------------------------------------------

TEST_F(LiveLine, SocketCarriesBytesBothWaysAndDropsCarrierAfterTheCallersLastByte) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    auto line = host::MakeSocketLine(host::ThePc(), os::Handle(sv[0]));
    host::ModemInputs in = line->Inputs(0);
    EXPECT_TRUE(in.dcd && in.dsr && in.cts);
    EXPECT_FALSE(in.ri);

    std::string all(256, '\0');
    for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
    SendAll(*line, all);
    EXPECT_EQ(ReadSome(sv[1]), all);  // every byte value unchanged, FFh and 00h included

    WriteAll(sv[1], "hi\xFF");
    close(sv[1]);  // the caller hangs up right behind the bytes
    host::PollWatches(100'000'000);
    // The bytes sent before the hang-up still reach the UART under carrier.
    EXPECT_TRUE(line->Inputs(0).dcd);
    std::uint8_t b = 0, e = 0;
    std::string got;
    while (line->Receive(0, b, e)) got += static_cast<char>(b);
    EXPECT_EQ(got, "hi\xFF");
    in = line->Inputs(0);
    EXPECT_FALSE(in.dcd);
    EXPECT_FALSE(in.dsr);
    EXPECT_FALSE(in.cts);
    SendAll(*line, "gone");  // lost on a dead line, no SIGPIPE, no error
}

// A connected TCP pair on loopback: sv[0] as the door accepted it, sv[1] the caller's.
bool TcpPair(int sv[2]) {
    std::string error;
    std::uint16_t port = 0;
    os::Handle listening = host::ListenOn("0", &port, error);
    if (!listening.Valid()) return false;
    sv[1] = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(sv[1], reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    sv[0] = ok ? os::Fd(host::AcceptOn(listening, error)) : -1;
    os::Close(listening);
    return sv[0] >= 0;
}

// A raw TCP caller floods the line and hangs up: the line keeps about a second of line
// time and drops the rest as it reads it, so the hang-up shows as soon as the flood has
// been read, and the carrier drops at the latest a second after it, however much is queued.
TEST_F(LiveLine, FloodIsDroppedAndTheHangUpBehindItShowsAtOnce) {
    int sv[2];
    ASSERT_TRUE(TcpPair(sv));
    int client = sv[1];
    auto line = host::MakeSocketLine(host::ThePc(), os::Handle(sv[0]));
    host::LineFormat format;
    format.bits_per_second = 9600;
    line->SetFormat(format, 0);
    auto& stream = static_cast<host::StreamLine&>(*line);
    const std::size_t second = 960;  // characters of ten bits at 9600 bit/s
    EXPECT_EQ(stream.InputLimit(), second);

    fcntl(client, F_SETFL, fcntl(client, F_GETFL) | O_NONBLOCK);
    const std::size_t flood = 16u << 20;
    std::vector<char> chunk(64 * 1024, 'x');
    std::size_t sent = 0;
    for (int held = 0; held < 50 && sent < flood;) {
        ssize_t n = write(client, chunk.data(), chunk.size());
        held = n > 0 ? 0 : held + 1;
        if (n > 0) sent += static_cast<std::size_t>(n);
        host::PollWatches(n > 0 ? 0 : 1'000'000);  // the machine reads what it takes
    }
    EXPECT_EQ(sent, flood) << "the caller was held back instead of read";

    // The caller drops the connection right behind the flood (a reset, as a lost
    // carrier); the line has not caught up with all of it yet.
    linger drop{1, 0};
    setsockopt(client, SOL_SOCKET, SO_LINGER, &drop, sizeof drop);
    close(client);
    for (int i = 0; i < 200 && stream.Connected(); ++i) host::PollWatches(10'000'000);
    EXPECT_FALSE(stream.Connected());
    EXPECT_EQ(stream.QueuedInput(), second);
    EXPECT_GE(stream.DroppedInput() + second, flood / 2);

    // What is queued may still reach the UART under carrier, but not past a second.
    const Nanos hung_up = line->NextInputChange() - host::StreamLine::kCarrierAfterHangUp;
    EXPECT_TRUE(line->Inputs(hung_up).dcd);
    std::uint8_t b = 0, e = 0;
    ASSERT_TRUE(line->Receive(hung_up + 1, b, e));
    EXPECT_FALSE(line->Inputs(hung_up + host::StreamLine::kCarrierAfterHangUp).dcd);
    EXPECT_FALSE(line->Receive(hung_up + host::StreamLine::kCarrierAfterHangUp, b, e));
    EXPECT_EQ(line->NextInputChange(), host::kNever);
}

// A telnet caller floods the line with doubled IACs: what is dropped is dropped after
// telnet's decoding, so no IAC sequence is cut and what the queue keeps is whole bytes.
TEST_F(LiveLine, TelnetFloodIsDroppedAfterDecoding) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    auto line = host::MakeTelnetLine(host::ThePc(), os::Handle(sv[0]));
    ReadSome(sv[1], 100);  // the line's own offers
    host::LineFormat format;
    format.bits_per_second = 9600;
    line->SetFormat(format, 0);
    auto& stream = static_cast<host::StreamLine&>(*line);
    fcntl(sv[1], F_SETFL, fcntl(sv[1], F_GETFL) | O_NONBLOCK);
    std::string iacs(8191, '\xFF');  // an odd count: a chunk's edge cuts a pair in two
    std::size_t sent = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int i = 0; i < 64; ++i) {
        for (std::size_t at = 0; at < iacs.size() && std::chrono::steady_clock::now() < give_up;) {
            ssize_t n = write(sv[1], iacs.data() + at, iacs.size() - at);
            if (n > 0) at += static_cast<std::size_t>(n);
            host::PollWatches(1'000'000);
        }
        sent += iacs.size();
    }
    for (int i = 0; i < 10; ++i) host::PollWatches(1'000'000);
    EXPECT_EQ(stream.QueuedInput(), stream.InputLimit());
    EXPECT_EQ(stream.QueuedInput() + stream.DroppedInput(), sent / 2);
    std::uint8_t b = 0, e = 0;
    std::size_t ffs = 0;
    while (line->Receive(host::kNever - 1, b, e)) ffs += b == 0xFF;
    EXPECT_EQ(ffs, stream.InputLimit());
    close(sv[1]);
}

// A program that writes to the UART whenever THR is empty, CTS or not, to a caller who
// stops reading for a while and to one who hangs up meanwhile: while the caller's side is
// full the line holds the UART's transmitter (THRE stays off), so the program waits and no
// byte is lost, however much it sends; a hang-up ends the hold at once.
TEST_F(LiveLine, HeldTransmitterLosesNoByteAndAHangUpEndsTheHold) {
    for (const bool hang_up : {false, true}) {
        SCOPED_TRACE(hang_up ? "the caller hangs up during the hold" : "the caller comes back");
        host::ResetPc();
        host::Pc& pc = host::ThePc();
        pc.SetVirtualClock(true);
        host::InstallPics(pc);
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        const int caller = sv[1];
        fcntl(caller, F_SETFL, fcntl(caller, F_GETFL) | O_NONBLOCK);
        auto owned = host::MakeSocketLine(pc, os::Handle(sv[0]));
        auto& stream = static_cast<host::StreamLine&>(*owned);
        host::UartConfig config;
        config.unlimited = true;  // no line time: megabytes in a moment
        auto& uart = pc.Own<host::Uart>(pc, config, std::move(owned));
        const auto out = [&](std::uint16_t reg, std::uint8_t v) {
            platform::PortOut(static_cast<std::uint16_t>(uart.Config().base + reg), v);
        };
        const auto thre = [&] {
            return (platform::PortIn(static_cast<std::uint16_t>(uart.Config().base + uart::kLsr)) &
                    uart::kLsrThre) != 0;
        };
        out(uart::kFcr, uart::kFcrEnable);

        // Twice the line's old limit of a megabyte.
        std::string sent(2u << 20, '\0');
        for (std::size_t i = 0; i < sent.size(); ++i)
            sent[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
        std::string got;
        const auto read_some = [&] {
            char buf[65536];
            for (ssize_t n; (n = read(caller, buf, sizeof buf)) > 0;)
                got.append(buf, static_cast<std::size_t>(n));
        };
        std::size_t written = 0;
        // Runs the program for `ms` of machine time, or until `most` bytes are written; the
        // caller reads meanwhile when `reading`.
        const auto run = [&](int ms, bool reading, std::size_t most = SIZE_MAX) {
            for (int t = 0; t < ms && written < std::min(most, sent.size());) {
                if (thre()) {
                    for (int k = 0; k < 16 && written < sent.size(); ++k)
                        out(uart::kThr, static_cast<std::uint8_t>(sent[written++]));
                } else {
                    pc.Advance(1'000'000);
                    ++t;
                }
                if (reading) read_some();
            }
        };
        run(5000, true, 200'000);  // the first 200 KB, read as they come
        ASSERT_EQ(written, 200'000u);
        // The caller stops reading: what the socket holds, then the hold.
        run(300, false);
        EXPECT_LT(written, sent.size());
        EXPECT_FALSE(thre());
        EXPECT_GE(stream.PendingOutput(), host::StreamLine::kHoldAt);
        EXPECT_FALSE(uart.GetLine()->Inputs(pc.Now()).cts);
        EXPECT_TRUE(uart.GetLine()->Inputs(pc.Now()).dcd);
        if (hang_up) {
            close(caller);
            run(1000, false);
            EXPECT_FALSE(uart.GetLine()->Inputs(pc.Now()).dcd);
            EXPECT_FALSE(uart.GetLine()->HoldsTransmitter());
            EXPECT_TRUE(thre()) << "the transmitter is still held after the hang-up";
            continue;
        }
        // Back again: the caller reads on, and the program sends the rest.
        for (int i = 0; i < 10'000 && (written < sent.size() || got.size() < sent.size()); ++i)
            if (written < sent.size()) {
                run(1, true);
            } else {
                pc.Advance(1'000'000);
                read_some();
            }
        EXPECT_EQ(written, sent.size());
        ASSERT_EQ(got.size(), sent.size());
        EXPECT_TRUE(got == sent) << "the bytes arrived out of order or changed";
        close(caller);
    }
    host::ResetPc();
}

TEST_F(LiveLine, ListeningSocketTakesOneCallerOnLoopback) {
    std::string error;
    std::uint16_t port = 0;
    os::Handle listening = host::ListenOn("0", &port, error);
    ASSERT_TRUE(listening.Valid()) << error;
    ASSERT_NE(port, 0);
    int client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    os::Handle accepted = host::AcceptOn(listening, error);
    ASSERT_TRUE(accepted.Valid()) << error;
    os::Close(listening);
    auto line = host::MakeSocketLine(host::ThePc(), accepted);
    SendAll(*line, "welcome");
    EXPECT_EQ(ReadSome(client), "welcome");
    WriteAll(client, "k");
    EXPECT_EQ(Received(*line), "k");
    close(client);
}

TEST(LiveLineValues, BadValuesAreReportedWithTheirReason) {
    host::ResetPc();
    int not_socket = open("/dev/null", O_RDONLY);
    int unconnected = socket(AF_INET, SOCK_STREAM, 0);
    struct Case {
        std::string value;
        const char* says;
    } cases[] = {
        {"tcp-listen:", "is not PORT"},
        {"tcp-listen:99999", "is not PORT"},
        {"telnet-listen:localhost:x", "is not PORT"},
        {"tcp-listen:192.0.2.1:2323", "cannot listen"},  // an address this host does not have
        {"socket:abc", "does not name a descriptor"},
        {"socket:" + std::to_string(not_socket), "is not an open socket"},
        {"socket:" + std::to_string(unconnected), "not connected"},
        {"socket:3:ssh", "raw or telnet"},
        {"tty:", "needs a device"},
        {"tty:/nonexistent/ttyS9", "cannot open"},
        {"tty:/dev/null", "not a serial device"},
        {"modem:1", "unknown line"},
    };
    for (const Case& c : cases) {
        std::string error;
        auto line = host::MakeLine(c.value, "", error);
        EXPECT_EQ(line, nullptr) << c.value;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.value << ": " << error;
    }
    close(not_socket);
    close(unconnected);
    host::ResetPc();
}

// ---- telnet --------------------------------------------------------------------------

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, BRK = 243;
constexpr int BINARY = 0, ECHO_ = 1, SGA = 3, TTYPE = 24, NAWS = 31;

class Telnet : public LiveLine {
protected:
    void SetUp() override {
        LiveLine::SetUp();
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        peer = sv[1];
        line = host::MakeTelnetLine(host::ThePc(), os::Handle(sv[0]));
        opening = ReadSome(peer);
    }
    void TearDown() override {
        line.reset();
        close(peer);
        LiveLine::TearDown();
    }
    // The client agrees to everything the door asked for.
    void AgreeToAll() {
        WriteAll(peer, Bytes({IAC, DO, ECHO_, IAC, DO, SGA, IAC, WILL, SGA, IAC, DO, BINARY, IAC,
                              WILL, BINARY}));
        Received(*line, 100);
    }
    int peer = -1;
    std::unique_ptr<Line> line;
    std::string opening;
};

TEST_F(Telnet, OffersEchoSuppressGoAheadAndBinary) {
    for (const std::string& offer :
         {Bytes({IAC, WILL, ECHO_}), Bytes({IAC, WILL, SGA}), Bytes({IAC, DO, SGA}),
          Bytes({IAC, WILL, BINARY}), Bytes({IAC, DO, BINARY})})
        EXPECT_NE(opening.find(offer), std::string::npos);
}

TEST_F(Telnet, RefusesOtherOptionsPolitely) {
    WriteAll(peer, Bytes({IAC, WILL, TTYPE, IAC, WILL, NAWS, IAC, DO, TTYPE}));
    host::PollWatches(100'000'000);
    std::string answer = ReadSome(peer);
    EXPECT_NE(answer.find(Bytes({IAC, DONT, TTYPE})), std::string::npos);
    EXPECT_NE(answer.find(Bytes({IAC, DONT, NAWS})), std::string::npos);
    EXPECT_NE(answer.find(Bytes({IAC, WONT, TTYPE})), std::string::npos);
    EXPECT_EQ(Received(*line, 50), "");  // negotiation never reaches the door
}

// A storm of requests for options the door refuses, and of binary switched off and on:
// each refusal is sent once until the option's state changes, each change is answered,
// and what the caller types behind the storm still arrives.
TEST_F(Telnet, ANegotiationStormIsAnsweredOncePerState) {
    AgreeToAll();
    ReadSome(peer, 50);
    std::string storm;
    for (int i = 0; i < 20000; ++i)
        storm += Bytes({IAC, DO, TTYPE, IAC, WILL, NAWS, IAC, DONT, TTYPE});
    storm += Bytes({IAC, DONT, BINARY, IAC, DONT, BINARY, IAC, DO, BINARY, IAC, DO, BINARY});
    storm += "k";
    std::string answer;
    std::thread reader([&] { answer = ReadSome(peer, 3000); });
    for (std::size_t at = 0; at < storm.size();) {
        ssize_t n = write(peer, storm.data() + at, std::min<std::size_t>(4096, storm.size() - at));
        if (n > 0) at += static_cast<std::size_t>(n);
        host::PollWatches(1'000'000);
    }
    EXPECT_EQ(Received(*line), "k");
    reader.join();
    auto count = [&answer](const std::string& what) {
        std::size_t n = 0;
        for (auto p = answer.find(what); p != std::string::npos; p = answer.find(what, p + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(Bytes({IAC, WONT, TTYPE})), 1u);
    EXPECT_EQ(count(Bytes({IAC, DONT, NAWS})), 1u);
    EXPECT_EQ(count(Bytes({IAC, WONT, BINARY})), 1u);
    EXPECT_EQ(count(Bytes({IAC, WILL, BINARY})), 1u);
    EXPECT_EQ(answer.size(), 12u) << "more answers than the four changes";
}

TEST_F(Telnet, DoublesIacBothWaysInBinaryMode) {
    AgreeToAll();
    SendAll(*line, Bytes({'A', 0xFF, 'B', '\r', 'C', 0}));
    EXPECT_EQ(ReadSome(peer), Bytes({'A', 0xFF, 0xFF, 'B', '\r', 'C', 0}));
    WriteAll(peer, Bytes({'x', IAC, IAC, 'y', '\r', 0}));
    EXPECT_EQ(Received(*line), Bytes({'x', 0xFF, 'y', '\r', 0}));
}

TEST_F(Telnet, NvtNewlinesBecomeOneCarriageReturnWithoutBinary) {
    // The client refuses binary: its Enter arrives as CR NUL or CR LF.
    WriteAll(peer, Bytes({IAC, DONT, BINARY, IAC, WONT, BINARY}));
    Received(*line, 50);
    ReadSome(peer, 100);
    WriteAll(peer, "a\r\nb\r" + std::string(1, '\0') + "c\n");
    EXPECT_EQ(Received(*line), "a\rb\rc\n");
    // A bare CR goes out as CR NUL; CR LF stays CR LF.
    SendAll(*line, "1\r2\r\n3");
    EXPECT_EQ(ReadSome(peer), std::string("1\r\0"
                                          "2\r\n3",
                                          7));
}

TEST_F(Telnet, BreakIsTelnetsBreakCommandBothWays) {
    AgreeToAll();
    line->SetBreak(true, 0);
    line->SetBreak(false, 0);
    EXPECT_EQ(ReadSome(peer), Bytes({IAC, BRK}));
    WriteAll(peer, Bytes({'a', IAC, BRK, 'b'}));
    host::PollWatches(100'000'000);
    std::uint8_t b = 0, e = 0;
    std::vector<std::pair<int, int>> got;
    while (line->Receive(0, b, e)) got.emplace_back(b, e);
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{'a', 0}, {0, 0x10}, {'b', 0}}));
}

TEST_F(Telnet, HangUpDropsTheCarrier) {
    AgreeToAll();
    EXPECT_TRUE(line->Inputs(0).dcd);
    close(peer);
    peer = open("/dev/null", O_RDONLY);  // TearDown closes something harmless
    Received(*line, 100);
    EXPECT_FALSE(line->Inputs(0).dcd);
}

// ---- pseudo-terminal -----------------------------------------------------------------

TEST_F(LiveLine, PtyCarrierFollowsTheTerminalProgramAndBytesPassRaw) {
    std::string name, error;
    auto line = host::MakePtyLine(host::ThePc(), host::PtyOpen::kAtOnce, name, error);
    ASSERT_NE(line, nullptr) << error;
    ASSERT_TRUE(std::filesystem::exists(name)) << name;
    EXPECT_FALSE(line->Inputs(0).dcd);  // nobody on the other side yet

    int term = open(name.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(term, 0);
    Nanos t = 100'000'000;
    EXPECT_TRUE(line->Inputs(t).dcd);
    // Raw both ways: no CR/LF translation, no echo back to the door, no line buffering.
    SendAll(*line, "ab\ncd\r");
    EXPECT_EQ(ReadSome(term), "ab\ncd\r");
    WriteAll(term, "k\r\x03");
    EXPECT_EQ(Received(*line), "k\r\x03");
    close(term);
    Received(*line, 100);
    EXPECT_FALSE(line->Inputs(2 * t).dcd);
    // A terminal program that comes back brings the carrier back.
    term = open(name.c_str(), O_RDWR | O_NOCTTY);
    EXPECT_TRUE(line->Inputs(3 * t).dcd);
    close(term);
}

TEST_F(LiveLine, PtyMadeThroughItsSettingWaitsForTheTerminalProgram) {
    int err_pipe[2];
    ASSERT_EQ(pipe(err_pipe), 0);
    int saved = dup(2);
    dup2(err_pipe[1], 2);
    std::string name;
    std::thread opener([&] {
        // The name is on stderr: open it like a terminal program would.
        std::string text;
        char c;
        while (read(err_pipe[0], &c, 1) == 1 && c != '\n') text += c;
        name = text.substr(text.rfind(' ') + 1);
        int fd = open(name.c_str(), O_RDWR | O_NOCTTY);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        close(fd);
    });
    std::string error;
    auto line = host::MakeLine("pty", "", error);
    dup2(saved, 2);
    close(saved);
    ASSERT_NE(line, nullptr) << error;
    EXPECT_TRUE(line->Inputs(0).dcd);
    opener.join();
    close(err_pipe[0]);
    close(err_pipe[1]);
    EXPECT_EQ(name.rfind("/dev/pts/", 0), 0u) << name;
}

// ---- serial device -------------------------------------------------------------------

// A null-modem cable made by socat: two pseudo-terminals whose masters it joins.
class SerialPair : public LiveLine {
protected:
    void SetUp() override {
        LiveLine::SetUp();
        dir = std::filesystem::temp_directory_path() / ("spin-tty-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        a = (dir / "a").string();
        b = (dir / "b").string();
        pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            execlp("socat", "socat", ("pty,raw,echo=0,link=" + a).c_str(),
                   ("pty,raw,echo=0,link=" + b).c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 200 && !(std::filesystem::exists(a) && std::filesystem::exists(b)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!std::filesystem::exists(b))
            GTEST_SKIP() << "socat did not make the pseudo-terminal pair";
    }
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        std::filesystem::remove_all(dir);
        LiveLine::TearDown();
    }
    std::filesystem::path dir;
    std::string a, b;
    pid_t pid = -1;
};

// Modem lines of a test cable: what the door set, and what the far modem shows.
struct FakeModem : host::ModemPort {
    struct Lines {
        os::ModemLines out = 0;  // DTR, RTS as set
        os::ModemLines in = 0;   // DCD, CTS, DSR, RI as the far modem drives them
        int breaks = 0;
        bool breaking = false;
    };
    std::shared_ptr<Lines> lines = std::make_shared<Lines>();
    bool Get(os::Handle, os::ModemLines& bits) override {
        bits = lines->in | lines->out;
        return true;
    }
    bool Set(os::Handle, os::ModemLines bits, bool on) override {
        if (on)
            lines->out |= bits;
        else
            lines->out &= ~bits;
        return true;
    }
    bool Break(os::Handle, bool on) override {
        if (on && !lines->breaking) ++lines->breaks;
        lines->breaking = on;
        return true;
    }
};

TEST_F(SerialPair, BitRateReachesTheDevice) {
    std::string error;
    auto line = host::MakeLine("tty:" + a, "", error);
    ASSERT_NE(line, nullptr) << error;
    int probe = open(a.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(probe, 0);
    // (A pseudo-terminal keeps the rate and stop bits; it forces 8 bits without parity.)
    for (auto [bps, speed] : {std::pair{115200u, B115200}, {2400u, B2400}, {300u, B300}}) {
        host::LineFormat f;
        f.bits_per_second = bps;
        f.stop_bits = 2;
        line->SetFormat(f, 0);
        termios t{};
        ASSERT_EQ(tcgetattr(probe, &t), 0);
        EXPECT_EQ(cfgetospeed(&t), speed) << bps;
        EXPECT_TRUE(t.c_cflag & CSTOPB);
        EXPECT_TRUE(t.c_cflag & CLOCAL);  // the door watches DCD itself
        EXPECT_FALSE(t.c_cflag & HUPCL);  // DTR stays as the door leaves it
    }
    close(probe);
}

TEST_F(SerialPair, BytesCrossTheCableAndModemLinesAreTheDevicesOwn) {
    FakeModem modem;
    auto lines = modem.lines;
    std::string error;
    auto line = host::MakeTtyLine(host::ThePc(), a, std::make_unique<FakeModem>(modem), error);
    ASSERT_NE(line, nullptr) << error;
    int far = open(b.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(far, 0);

    SendAll(*line, Bytes({'A', 0xFF, 0, '\r'}));
    EXPECT_EQ(ReadSome(far), Bytes({'A', 0xFF, 0, '\r'}));
    WriteAll(far, Bytes({'z', 0xFF, 0}));  // FFh arrives once, not as an error mark
    EXPECT_EQ(Received(*line), Bytes({'z', 0xFF, 0}));

    line->SetModemControl(true, false, 0);
    EXPECT_EQ(lines->out, os::kDtr);
    line->SetModemControl(true, true, 0);
    EXPECT_EQ(lines->out, os::kDtr | os::kRts);
    line->SetModemControl(false, true, 0);
    EXPECT_EQ(lines->out, os::kRts);

    // The far modem raises carrier and DSR, rings, then hangs up.
    Nanos t = 10'000'000;
    EXPECT_FALSE(line->Inputs(t).dcd);
    lines->in = os::kCarrier | os::kDsr | os::kCts;
    host::ModemInputs in = line->Inputs(2 * t);
    EXPECT_TRUE(in.dcd && in.dsr && in.cts);
    EXPECT_FALSE(in.ri);
    lines->in |= os::kRing;
    EXPECT_TRUE(line->Inputs(3 * t).ri);
    lines->in = 0;
    EXPECT_FALSE(line->Inputs(4 * t).dcd);

    line->SetBreak(true, 0);
    EXPECT_TRUE(lines->breaking);
    line->SetBreak(false, 0);
    EXPECT_FALSE(lines->breaking);
    EXPECT_EQ(lines->breaks, 1);
    close(far);
}

TEST_F(SerialPair, CableWithoutModemLinesHasCarrierWhileTheFarEndIsThere) {
    // A pseudo-terminal pair has no modem lines at all (TIOCMGET fails on it).
    std::string error;
    auto line = host::MakeLine("tty:" + a, "", error);
    ASSERT_NE(line, nullptr) << error;
    EXPECT_TRUE(line->Inputs(0).dcd);
    kill(pid, SIGTERM);  // the cable is pulled: socat closes both ends
    waitpid(pid, nullptr, 0);
    pid = -1;
    Received(*line, 200);
    EXPECT_FALSE(line->Inputs(10'000'000).dcd);
}

// ---- stdio ---------------------------------------------------------------------------

TEST(StdioLine, CallerOnStandardStreamsWhichNothingElseCanWriteInto) {
    // In a child process, since the line takes over descriptors 0 and 1.
    int to_child[2], from_child[2];
    ASSERT_EQ(pipe(to_child), 0);
    ASSERT_EQ(pipe(from_child), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(to_child[0], 0);
        dup2(from_child[1], 1);
        close(to_child[1]);
        close(from_child[0]);
        host::ResetPc();
        std::string error;
        auto line = host::MakeLine("stdio", "", error);
        if (!line) _exit(10);
        if (write(1, "stray", 5) != 5) _exit(11);  // goes to /dev/null now
        for (char c : std::string("door>")) line->Transmit(static_cast<std::uint8_t>(c), 0);
        std::string got;
        for (int i = 0; i < 200 && got.size() < 3; ++i) {
            host::PollWatches(10'000'000);
            std::uint8_t b, e;
            while (line->Receive(0, b, e)) got += static_cast<char>(b);
        }
        if (got != "key") _exit(12);
        for (int i = 0; i < 200 && line->Inputs(0).dcd; ++i) host::PollWatches(10'000'000);
        _exit(line->Inputs(0).dcd ? 13 : 0);
    }
    close(to_child[0]);
    close(from_child[1]);
    EXPECT_EQ(ReadSome(from_child[0], 2000), "door>");
    WriteAll(to_child[1], "key");
    close(to_child[1]);  // end of input: the caller hung up
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    close(from_child[0]);
}

}  // namespace
