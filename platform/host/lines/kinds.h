// The kinds of line a PC_COMn value names, and the lines made from such a value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/host/pc/comports.h"
#include "platform/host/pc/config.h"
#include "platform/host/pc/line.h"

namespace host {

// A kind of line a PC_COMn value names. The kinds are listed once, in kinds.cpp; the
// messages that name them and the settings that tell them apart come from that list.
struct LineKind {
    const char* prefix;     // a value of this kind starts with it ("tcp-listen:"), or, without
                            // a colon at its end, is it ("pty")
    const char* usage;      // the value as a message shows it ("tcp-listen:PORT")
    bool waits_for_caller;  // the line takes its call before the door runs
    bool connection;        // a connection (a socket, standard I/O): no modem rate of its own
};
// The kind `value` names; null for a value of no kind.
const LineKind* FindLineKind(const std::string& value);
// Every kind's usage, "file:PATH, tcp-listen:PORT, ... or stdio", for a message.
std::string LineKindList();

// Makes the line a PC_COMn value names, with the caller script of PC_COMn_INPUT for a
// file: line, which has a carrier wire unless `carrier` (SPINCD) names DSR or NONE.
// Returns nullptr and sets error for a value it does not know.
std::unique_ptr<Line> MakeLine(const std::string& value, const std::string& input_script,
                               std::string& error, CarrierWire carrier = CarrierWire::kDcd);

// The caller's bytes the lines have handed on so far (written to the socket, the terminal,
// the device or the file), for the visit's report; CountHandedOn adds to it.
std::uint64_t CallerBytesHandedOn();
void CountHandedOn(std::size_t bytes);

// The live lines, every kind but file:, made by live_kinds.cpp.
std::unique_ptr<Line> MakeLiveLine(const std::string& value, std::string& error);

// The line PC_COMn names for COM index n (0..7), with its caller script and character
// set; throws with the setting's name when the value is wrong.
ComLine MakeComLine(const MachineConfig& config, std::size_t n);
// The maker the board hands the COM ports' installers: MakeComLine on `config`, which must
// outlive it.
inline ComLineMaker ComLinesOf(const MachineConfig& config) {
    return [&config](std::size_t n) { return MakeComLine(config, n); };
}

}  // namespace host
