// The machine's COM ports: the lines the PC_COMn settings name, each behind a UART of its
// kind at the port's resources, or behind nothing at all.
#include "platform/host/pc/comports.h"

#include <stdexcept>

#include "platform/host/pc/install.h"
#include "platform/host/pc/notes.h"
#include "platform/host/pc/pic.h"
#include "platform/host/pc/uart.h"
#include "platform/uart_regs.h"

namespace host {

namespace {

// The ports of a COM port that has no line: they read FFh as an empty bus does, and a
// program that looks there is what the sysop is told about, since the door itself can
// only say that the port failed to open.
class NoUart : public Device {
public:
    explicit NoUart(int number) : number_(number) {}
    std::uint8_t In(std::uint16_t port) override {
        (void)port;
        Looked();
        return 0xFF;
    }
    void Out(std::uint16_t port, std::uint8_t value) override {
        (void)port;
        (void)value;
        Looked();
    }

private:
    void Looked() {
        std::string com = "COM" + std::to_string(number_);
        NoteForSysop("PC_" + com + " is not set: " + com + " has no UART (set PC_" + com +
                     " to the caller's line, for example PC_" + com + "=telnet-listen:2323)");
    }
    int number_;
};

}  // namespace

void InstallUarts(Pc& pc, const MachineConfig& settings, const ComLineMaker& make_line) {
    for (std::size_t n = 0; n < settings.com.size(); ++n) {
        if (settings.com[n].empty()) {
            pc.Claim(kComDefaults[n].base, uart::kRegisterCount,
                     &pc.Own<NoUart>(static_cast<int>(n + 1)));
            continue;
        }
        // No UART: the ports stay an empty bus and the line is the FOSSIL's (fossil.cpp).
        if (settings.com_uart[n] == "none") continue;
        UartConfig config;
        config.base = kComDefaults[n].base;
        config.irq = kComDefaults[n].irq;
        if (settings.com_irq[n] != 0) {
            config.irq = static_cast<std::uint8_t>(settings.com_irq[n]);
            if (config.irq >= 8 && pc.pics && !pc.pics->SecondController())
                throw std::runtime_error("PC_COM" + std::to_string(n + 1) + "_IRQ: IRQ " +
                                         std::to_string(config.irq) +
                                         " needs a second interrupt controller, which this "
                                         "PC_MODEL has not");
        }
        if (!settings.com_uart[n].empty() && !ParseUartKind(settings.com_uart[n], config.kind))
            throw std::runtime_error("PC_COM" + std::to_string(n + 1) +
                                     "_UART: unknown UART kind '" + settings.com_uart[n] +
                                     "' (use " + UartKindList() + ")");
        ComLine line = make_line(n);
        // A connection (a socket, standard I/O) has no modem rate of its own: until the door
        // sets a speed it runs at the UART's top rate, where a serial line keeps the BIOS's.
        if (line.connection) config.divisor = 1;
        if (settings.com_speed[n] != 0)
            config.divisor = static_cast<std::uint16_t>(115200 / settings.com_speed[n]);
        pc.com[n] = &pc.Own<Uart>(pc, config, std::move(line.line));
    }
}

}  // namespace host
