// The emulated PC's configuration, like an emulator's configuration file: which host
// folders are drives, what sits on COM1..COM8, the adapter, the clock. The host program
// reads it from the PC_* environment variables (hostprog/settings.h); tests fill it
// directly.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/pc/multitasker.h"

namespace host {

// The character set of a caller's line (lines/charset.h translates it).
enum class Charset { kCp437, kUtf8 };

// PC_TRACE: the devices whose register accesses and events are traced (trace.h), and the
// file the trace goes to. No devices: no trace, and nothing is opened.
enum TraceDevice : std::uint8_t {
    kTraceUart = 1,
    kTracePic = 2,
    kTraceDos = 4,
    kTraceFossil = 8,
};
struct TraceSetting {
    std::uint8_t devices = 0;  // TraceDevice bits
    std::string path;          // %n already replaced by the node number
};
// Which modem input the door watches as the caller's presence (the door's SPINCD): the
// carrier, or on a line without a carrier wire DSR or nothing. A file: line is then such a
// line: its DCD never rises, and the caller's hang-up drops DSR and CTS, as an emulator's
// null-modem cable does when its connection ends.
enum class CarrierWire { kDcd, kDsr, kNone };

struct MachineConfig {
    std::map<char, std::string> drives;        // PC_DRIVE_x: 'C' -> host folder
    std::array<std::string, 8> com;            // PC_COMn: "" = no UART on that port
    std::array<std::string, 8> com_input;      // PC_COMn_INPUT: caller script (file: lines)
    std::array<std::string, 8> com_uart;       // PC_COMn_UART: a UartKindInfo setting, or none
    std::array<Charset, 8> com_charset{};      // PC_COMn_CHARSET: cp437 (default) or utf-8
    std::array<int, 8> com_irq{};              // PC_COMn_IRQ: 2..15; 0 = the port's usual IRQ
    std::array<std::uint32_t, 8> com_speed{};  // PC_COMn_SPEED: the rate before the door sets one
    bool fossil = false;                       // PC_FOSSIL=1: a FOSSIL on int 14h
    CarrierWire carrier = CarrierWire::kDcd;   // SPINCD: DCD (default), DSR or NONE
    std::string keys;                          // PC_KEYS
    std::string screen_path;                   // PC_SCREEN
    std::string adapter = "vga";               // PC_ADAPTER
    int mode = 3;                              // PC_MODE
    std::optional<std::uint32_t> ticks;        // PC_TICKS; default: the time of day
    bool virtual_clock = false;                // PC_SPEED=max
    double speed = 1.0;                        // PC_SPEED
    std::string model = "at";                  // PC_MODEL
    std::optional<std::uint64_t> disk_full_after;  // PC_DISK_FULL: bytes until the disk is full
    MultitaskerKind multitasker = MultitaskerKind::kNone;  // PC_MULTITASKER
    // Host paths that DOS opens as they are, beside the drives: a drop file that the BBS
    // named by its host path (see dropfile.h).
    std::vector<std::string> host_files;
    // Host folders that DOS opens files in as they are named: a text folder that the BBS
    // named by its host path; the door appends the screen's name to it.
    std::vector<std::string> host_folders;
    std::string log_path;  // PC_LOG: the door log, one line appended per visit
    // PC_SYSLOG: where start-up failures and visits that did not end normally are also
    // told: "" for the system's log, "off" for nowhere, else a file the lines are appended to.
    std::string syslog;
    // PC_TERMINAL: the terminal device of the sysop's view; "none" or "off" for no view, ""
    // for the program's own terminal (see terminal.h).
    std::string terminal;
    TraceSetting trace;  // PC_TRACE
};

}  // namespace host
