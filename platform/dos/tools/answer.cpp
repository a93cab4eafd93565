// ANSWER [port] [seconds] [base]: answers an incoming call on a modem the way a BBS does
// before it starts a door. The port is COM1 to COM4 at its standard address (3F8h, 2F8h,
// 3E8h, 2E8h), or any COM number with its base address given in hex; the UART is polled
// with its interrupts off, so its IRQ is never touched. ANSWER raises DTR and RTS, and when
// the carrier is already up (a modem that answered by itself, a call already connected)
// that is the answer. Otherwise it sets the modem's escape character out of the way
// (ATS2=26), answers each RING with ATA until the carrier comes, then reads what the modem
// still says ("CONNECT ...") until the line is quiet, so none of it reaches the door as
// keys. DTR and RTS stay up when it ends: the call stays connected.
//
// SPINCD, as the door reads it, names the line without a carrier wire: with DSR it waits
// for DSR (the far end of a null-modem cable) and sends no AT command; with NONE there is
// nothing to wait for. ANSWER writes nothing on the screen, which the door finds as it is.
//
// Exit code 0 when the caller is there, 1 when no call came in time, 2 at once when no UART
// answers at the port or an argument is not understood.
#include "platform/machine.h"
#include "platform/runtime.h"
#include "platform/uart_regs.h"

namespace {

using platform::PortIn;
using platform::PortOut;

constexpr std::uint16_t kStandardBase[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr std::uint8_t kNoUart = 2, kNoCall = 1;

std::uint16_t g_base = 0x3F8;
std::uint8_t g_carrier_bit = uart::kMsrDcd;  // 0: no line to watch (SPINCD=NONE)

std::uint32_t Elapsed(std::uint32_t since) {
    std::uint32_t now = platform::BiosTicks();
    return now >= since ? now - since : now + platform::kTicksPerDay - since;
}

// Equal to `upper` (upper-case letters) in any case.
bool SameWord(std::string_view s, std::string_view upper) {
    if (s.size() != upper.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i] >= 'a' && s[i] <= 'z' ? static_cast<char>(s[i] - 'a' + 'A') : s[i];
        if (c != upper[i]) return false;
    }
    return true;
}

bool Carrier() { return g_carrier_bit == 0 || (PortIn(g_base + uart::kMsr) & g_carrier_bit) != 0; }

// A number of the given base (10 or 16) made of digits alone, a hex one with an optional
// trailing H; false for anything else or a value past 16 bits.
bool ParseNumber(std::string_view s, std::uint32_t radix, std::uint32_t& value) {
    if (radix == 16 && !s.empty() && (s.back() == 'h' || s.back() == 'H')) s.remove_suffix(1);
    if (s.empty()) return false;
    value = 0;
    for (char c : s) {
        std::uint32_t d = 0;
        if (c >= '0' && c <= '9')
            d = static_cast<std::uint32_t>(c - '0');
        else if (radix == 16 && c >= 'a' && c <= 'f')
            d = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (radix == 16 && c >= 'A' && c <= 'F')
            d = static_cast<std::uint32_t>(c - 'A' + 10);
        else
            return false;
        value = value * radix + d;
        if (value > 0xFFFF) return false;
    }
    return true;
}

// A UART keeps the top four bits of its IER at 0 and its LSR is never all ones; an empty
// bus reads FFh at every address.
bool UartPresent() {
    PortOut(g_base + uart::kIer, 0);
    return PortIn(g_base + uart::kIer) == 0 && PortIn(g_base + uart::kLsr) != 0xFF;
}

// Reads received bytes into a small window of the last ones; true when `want` was seen
// since the last call.
struct Listener {
    char last[16] = {};
    bool seen = false;
    void Take() {
        while (PortIn(g_base + uart::kLsr) & uart::kLsrDataReady) {
            for (int i = 0; i < 15; ++i) last[i] = last[i + 1];
            last[15] = static_cast<char>(PortIn(g_base + uart::kRbr));
            if (std::string_view(last + 12, 4) == "RING") seen = true;
        }
    }
    bool Ring() {
        Take();
        bool ring = seen;
        seen = false;
        return ring;
    }
};

// Sends a command; what the modem says meanwhile (its echo, a RING) is read as it comes,
// so a UART without a FIFO loses none of it.
void Send(Listener& in, std::string_view s) {
    for (char c : s) {
        while (!(PortIn(g_base + uart::kLsr) & uart::kLsrThre)) in.Take();
        PortOut(g_base + uart::kThr, static_cast<std::uint8_t>(c));
    }
}

}  // namespace

namespace platform {

void ProgramMain() {
    std::uint32_t com = 1, limit = 30, base = 0;
    const Text port = ParamStr(1), secs = ParamStr(2), base_arg = ParamStr(3);
    if (!port.Empty() && (!ParseNumber(port.View(), 10, com) || com < 1 || com > 8)) Halt(kNoUart);
    if (!secs.Empty() && !ParseNumber(secs.View(), 10, limit)) Halt(kNoUart);
    if (!base_arg.Empty() && (!ParseNumber(base_arg.View(), 16, base) || base == 0)) Halt(kNoUart);
    if (base == 0 && com > 4) Halt(kNoUart);  // COM5 to COM8 have no standard address
    g_base = static_cast<std::uint16_t>(base != 0 ? base : kStandardBase[com - 1]);
    limit = limit * 182 / 10;

    const Text line = GetEnv("SPINCD");
    bool modem = true;
    if (SameWord(line.View(), "DSR")) {
        g_carrier_bit = uart::kMsrDsr;
        modem = false;
    } else if (SameWord(line.View(), "NONE")) {
        g_carrier_bit = 0;
        modem = false;
    }

    if (!UartPresent()) Halt(kNoUart);
    PortOut(g_base + uart::kMcr, uart::kMcrDtr | uart::kMcrRts);
    Listener in;
    std::uint32_t start = BiosTicks();
    if (modem && !Carrier()) {
        // The modem's escape character (S2, "+" by default) out of the way: DOSBox's modem
        // watches the door's bytes for it and, when one comes a second or more after the
        // caller's last input, drops everything it was about to pass on in that
        // millisecond (11 to 12 bytes at 115200 bit/s); three in a row put it in command
        // mode. It takes any value, 128-255 included, as a byte to watch for, so the one
        // safe value is a byte the door never sends: Ctrl-Z (26), which ends every screen
        // file it reads.
        Send(in, "ATS2=26\r");
        while (!Carrier() && Elapsed(start) < limit) {
            if (in.Ring()) Send(in, "ATA\r");
        }
    }
    while (!Carrier() && Elapsed(start) < limit) {
    }
    if (!Carrier()) Halt(kNoCall);
    if (modem) {
        // The modem's answer follows the carrier; wait until half a second passes in
        // silence.
        std::uint32_t quiet = BiosTicks();
        while (Elapsed(quiet) < 9) {
            if (PortIn(g_base + uart::kLsr) & uart::kLsrDataReady) {
                PortIn(g_base + uart::kRbr);
                quiet = BiosTicks();
            }
        }
    }
    // The delta bits the answer left in the MSR are not the door's business.
    PortIn(g_base + uart::kMsr);
    Halt(0);
}

}  // namespace platform
