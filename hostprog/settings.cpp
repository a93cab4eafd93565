// The PC_* environment variables read into the machine's settings.
#include "hostprog/settings.h"

#include <cstdlib>
#include <filesystem>

#include "door/util.h"
#include "platform/host/lines/charset.h"
#include "platform/host/pc/keyscript.h"
#include "platform/host/pc/trace.h"
#include "platform/host/pc/uart.h"
#include "platform/machine.h"

namespace host {

namespace {

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

const char* Env(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v && *v ? v : nullptr;
}

bool ParseUnsigned(const std::string& s, std::uint64_t& value) {
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 18)
        return false;
    value = std::stoull(s);
    return true;
}

// The machines model.cpp knows.
bool KnownModel(const std::string& m) {
    static const char* const kNames[] = {"pc",  "xt",     "xt286",  "at-early", "at",    "at-clone",
                                         "ps2", "ps2-30", "ps2-50", "ps2-60",   "ps2-80"};
    for (const char* n : kNames)
        if (m == n) return true;
    return false;
}

}  // namespace

MachineConfig ConfigFromEnvironment(std::string& error, const std::string& node_argument) {
    MachineConfig s;
    error.clear();
    auto fail = [&error](const std::string& message) {
        if (error.empty()) error = message;
    };

    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string name = std::string("PC_DRIVE_") + letter;
        if (const char* v = Env(name)) {
            std::error_code ec;
            if (!std::filesystem::is_directory(v, ec))
                fail(name + ": no such folder: " + v);
            else
                s.drives[letter] = v;
        }
    }

    for (int n = 1; n <= 8; ++n) {
        std::string port = "PC_COM" + std::to_string(n);
        if (const char* v = Env(port)) s.com[n - 1] = v;
        if (const char* v = Env(port + "_INPUT")) s.com_input[n - 1] = v;
        if (const char* v = Env(port + "_UART")) {
            UartKind kind{};
            if (Lower(v) == "none")
                s.com_uart[n - 1] = "none";
            else if (ParseUartKind(v, kind))
                s.com_uart[n - 1] = KindInfo(kind).setting;
            else
                fail(port + "_UART: unknown UART kind '" + v + "' (use " + UartKindList("none") +
                     ")");
        }
        if (const char* v = Env(port + "_CHARSET")) {
            if (!ParseCharset(v, s.com_charset[n - 1]))
                fail(port + "_CHARSET: unknown character set '" + v + "' (use cp437 or utf-8)");
        }
        if (const char* v = Env(port + "_SPEED")) {
            std::uint64_t bps = 0;
            if (!ParseUnsigned(v, bps) || bps == 0 || bps > 115200 || 115200 % bps != 0)
                fail(port + "_SPEED: '" + v +
                     "' is no UART rate (115200 divided by a whole number: 115200, 57600, "
                     "38400, 19200, 9600, ...)");
            else
                s.com_speed[n - 1] = static_cast<std::uint32_t>(bps);
        }
        if (const char* v = Env(port + "_IRQ")) {
            std::uint64_t irq = 0;
            if (!ParseUnsigned(v, irq) || irq < 2 || irq > 15)
                fail(port + "_IRQ: '" + v + "' is not an IRQ from 2 to 15");
            else
                s.com_irq[n - 1] = static_cast<int>(irq);
        }
    }

    if (const char* v = Env("PC_FOSSIL")) {
        if (std::string(v) != "1" && std::string(v) != "0")
            fail(std::string("PC_FOSSIL: '") + v + "' is not 1 (a FOSSIL on int 14h) or 0");
        s.fossil = std::string(v) == "1";
    }
    // A line without a UART is reached through the FOSSIL or not at all.
    for (int n = 1; n <= 8; ++n)
        if (s.com_uart[n - 1] == "none" && !s.com[n - 1].empty() && !s.fossil)
            fail("PC_COM" + std::to_string(n) +
                 "_UART=none leaves the line to a FOSSIL: set PC_FOSSIL=1 as well");

    // The door reads SPINCD itself; the machine makes its file: lines match it.
    if (const char* v = Env("SPINCD")) {
        std::string c = Lower(v);
        if (c == "dcd")
            s.carrier = CarrierWire::kDcd;
        else if (c == "dsr")
            s.carrier = CarrierWire::kDsr;
        else if (c == "none")
            s.carrier = CarrierWire::kNone;
        else
            fail(std::string("SPINCD: '") + v +
                 "' is not DCD (the carrier), DSR (DSR as the carrier) or NONE (no carrier)");
    }

    if (const char* v = Env("PC_KEYS")) {
        std::vector<ScriptStep> steps;
        std::string why;
        if (!ParseKeyScript(v, steps, why))
            fail("PC_KEYS: " + why);
        else
            s.keys = v;
    }

    if (const char* v = Env("PC_SCREEN")) s.screen_path = v;
    if (const char* v = Env("PC_LOG")) s.log_path = v;
    if (const char* v = Env("PC_SYSLOG")) s.syslog = v;
    if (const char* v = Env("PC_TERMINAL")) s.terminal = v;
    if (const char* v = Env("PC_TRACE")) {
        // The node as the door reads it from its argument 1.
        std::int32_t node = door::TextToLong(node_argument);
        std::string why;
        if (!ParseTraceSetting(v, node >= 1 && node <= 255 ? node : 0, s.trace, why)) fail(why);
    }

    bool mode_given = false;
    if (const char* v = Env("PC_ADAPTER")) {
        std::string a = Lower(v);
        if (a != "mda" && a != "cga" && a != "ega" && a != "ega-mono" && a != "mcga" && a != "vga")
            fail(std::string("PC_ADAPTER: unknown adapter '") + v +
                 "' (use mda, cga, ega, ega-mono, mcga or vga)");
        else
            s.adapter = a;
    }
    if (const char* v = Env("PC_MODE")) {
        std::string m = v;
        if (m != "3" && m != "7") {
            fail("PC_MODE: unknown video mode '" + m + "' (use 3 or 7)");
        } else {
            s.mode = m == "3" ? 3 : 7;
            mode_given = true;
        }
    }
    // A monochrome adapter has only mode 7; CGA and MCGA have no mode 7.
    bool mono_only = s.adapter == "mda" || s.adapter == "ega-mono";
    if (!mode_given) s.mode = mono_only ? 7 : 3;
    if (mono_only && s.mode != 7) fail("PC_MODE: the " + s.adapter + " adapter has only mode 7");
    if ((s.adapter == "cga" || s.adapter == "mcga") && s.mode == 7)
        fail("PC_MODE: the " + s.adapter + " adapter has no mode 7");

    if (const char* v = Env("PC_TICKS")) {
        std::uint64_t t = 0;
        if (!ParseUnsigned(v, t) || t >= platform::kTicksPerDay)
            fail(std::string("PC_TICKS: '") + v + "' is not a tick count from 0 to 1573039");
        else
            s.ticks = static_cast<std::uint32_t>(t);
    }

    if (const char* v = Env("PC_SPEED")) {
        std::string sp = Lower(v);
        if (sp == "max" || sp == "0") {
            s.virtual_clock = true;
        } else {
            char* end = nullptr;
            double d = std::strtod(sp.c_str(), &end);
            if (!end || *end != '\0' || !(d > 0) || d > 1e6)
                fail(std::string("PC_SPEED: '") + v + "' is not max or a positive speed factor");
            else
                s.speed = d;
        }
    }

    if (const char* v = Env("PC_MODEL")) {
        std::string m = Lower(v);
        if (!KnownModel(m))
            fail(std::string("PC_MODEL: unknown machine '") + v +
                 "' (pc, xt, xt286, at-early, at, at-clone, ps2, ps2-30, ps2-50, ps2-60, ps2-80)");
        else
            s.model = m;
    }

    if (const char* v = Env("PC_MULTITASKER")) {
        if (!ParseMultitasker(v, s.multitasker))
            fail(std::string("PC_MULTITASKER: unknown host '") + v + "' (" + MultitaskerNames() +
                 ")");
    }

    if (const char* v = Env("PC_DISK_FULL")) {
        std::uint64_t bytes = 0;
        if (!ParseUnsigned(v, bytes))
            fail(std::string("PC_DISK_FULL: '") + v + "' is not a number of bytes");
        else
            s.disk_full_after = bytes;
    }
    return s;
}

}  // namespace host
