// ANSWER [port] [seconds]: answers an incoming call on a modem the way a BBS does before
// it starts a door. Raises DTR and RTS on the UART (polled, interrupts stay off at the
// UART), sets the modem's escape character out of the way (ATS2=26), waits for RING,
// sends ATA, waits for carrier (DCD in the MSR), then reads what the modem still says
// ("CONNECT ...") until the line is quiet, so none of it reaches the door as keys. DTR and RTS stay
// up when it ends: the call stays connected. It writes nothing on the screen, which the door finds
// as it is. Exit code 0 when connected, 1 when no call came in time.
#include "platform/machine.h"
#include "platform/runtime.h"
#include "platform/uart_regs.h"

namespace {

using platform::PortIn;
using platform::PortOut;

std::uint16_t g_base = 0x3F8;

std::uint32_t Elapsed(std::uint32_t since) {
    std::uint32_t now = platform::BiosTicks();
    return now >= since ? now - since : now + platform::kTicksPerDay - since;
}

void Send(std::string_view s) {
    for (char c : s) {
        while (!(PortIn(g_base + uart::kLsr) & uart::kLsrThre)) {
        }
        PortOut(g_base + uart::kThr, static_cast<std::uint8_t>(c));
    }
}

bool Carrier() { return (PortIn(g_base + uart::kMsr) & 0x80) != 0; }

// Reads received bytes into a small window of the last ones; true when `want` was seen.
struct Listener {
    char last[16] = {};
    bool Poll(std::string_view want) {
        bool seen = false;
        while (PortIn(g_base + uart::kLsr) & uart::kLsrDataReady) {
            for (int i = 0; i < 15; ++i) last[i] = last[i + 1];
            last[15] = static_cast<char>(PortIn(g_base + uart::kRbr));
            std::string_view tail(last + 16 - want.size(), want.size());
            if (tail == want) seen = true;
        }
        return seen;
    }
};

}  // namespace

namespace platform {

void ProgramMain() {
    Text port = ParamStr(1);
    if (port == "2") g_base = 0x2F8;
    std::uint32_t limit = 30;
    Text secs = ParamStr(2);
    if (!secs.Empty()) {
        limit = 0;
        for (char c : secs.View()) limit = limit * 10 + static_cast<std::uint32_t>(c - '0');
    }
    limit = limit * 182 / 10;

    PortOut(g_base + uart::kIer, 0);
    PortOut(g_base + uart::kMcr, uart::kMcrDtr | uart::kMcrRts);
    Listener in;
    // The modem's escape character (S2, "+" by default) out of the way: DOSBox's modem
    // watches the door's bytes for it and, when one comes a second or more after the
    // caller's last input, drops everything it was about to pass on in that millisecond
    // (11 to 12 bytes at 115200 bit/s); three in a row put it in command mode. It takes
    // any value, 128-255 included, as a byte to watch for, so the one safe value is a
    // byte the door never sends: Ctrl-Z (26), which ends every screen file it reads.
    Send("ATS2=26\r");
    std::uint32_t start = BiosTicks();
    bool ring = false;
    while (!Carrier() && Elapsed(start) < limit) {
        if (in.Poll("RING")) ring = true;
        if (ring) {
            Send("ATA\r");
            ring = false;
        }
    }
    if (!Carrier()) {
        Halt(1);
    }
    // The modem's answer follows the carrier; wait until half a second passes in silence.
    std::uint32_t quiet = BiosTicks();
    while (Elapsed(quiet) < 9) {
        if (PortIn(g_base + uart::kLsr) & uart::kLsrDataReady) {
            PortIn(g_base + uart::kRbr);
            quiet = BiosTicks();
        }
    }
    // The delta bits the answer left in the MSR are not the door's business.
    PortIn(g_base + uart::kMsr);
    Halt(0);
}

}  // namespace platform
