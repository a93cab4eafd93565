// The machine's trace (PC_TRACE): one line per register access or event of the devices it
// is asked for, with the machine's time in seconds, as an emulator's trace names them:
//
//     12.345678 COM1 THR <- 41
//     12.345702 COM1 LSR -> 60
//     12.346120 PIC1 EOI
//
// The trace holds what the caller types as it crosses the UART, so its file is the
// sysop's alone (mode 0600, an existing file's mode narrowed to it), it is started afresh
// on every run and it stops at a bound with a last line that says so. Lines are gathered
// in a buffer and written in large pieces, when the buffer fills, when the trace goes and
// by FlushTrace (the host's exit and fatal-signal steps).
//
// A write is named before it is carried out, a read once it is done, so what a read
// caused (the interrupt line that falls with the IIR read) comes just before it.
//
// A device asks the machine for the trace once, when it is made (Pc::trace, TraceOf), and
// keeps a pointer that is null while its kind is not traced: with PC_TRACE unset an event
// costs one test of that pointer. A traced UART answers its ports through a device of its
// own that names each access, so an untraced one's register accesses carry no trace code.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/os/handle.h"
#include "platform/host/pc/config.h"
#include "platform/host/pc/pc.h"

namespace host {

class Trace {
public:
    // The bound of a trace file: past it the trace stops, with a last line saying so.
    static constexpr std::uint64_t kLimit = std::uint64_t{64} << 20;
    // The longest line a device writes (longer ones are cut).
    static constexpr std::size_t kLongestLine = 400;

    // Opens `path` for writing with mode 0600, empty; a file that is there already loses
    // what it held and any reading rights of others. Throws std::runtime_error naming
    // PC_TRACE when the file cannot be opened or kept from others.
    Trace(const std::string& path, std::uint8_t devices, std::uint64_t limit = kLimit);
    ~Trace();  // writes what is left and closes the file
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    bool On(TraceDevice device) const { return (devices_ & device) != 0; }
    const std::string& Path() const { return path_; }

    // One line: machine time `when`, a blank, then the text as printf formats it.
    void Line(Nanos when, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Writes the buffered lines to the file. Uses only calls that are safe in a signal
    // handler (write), so it serves the fatal-signal path as well.
    void Flush() { Write(false); }

private:
    void Write(bool note_errors_later);
    void Stop(Nanos when);

    std::string path_;
    std::uint8_t devices_;
    std::uint64_t limit_;
    os::Handle file_ = os::kNoHandle;
    std::uint64_t written_ = 0;  // bytes in the file and in the buffer
    bool stopped_ = false;
    os::SystemError write_error_ = 0;  // why a write failed; the trace then stops
    static constexpr std::size_t kBuffer = 64 * 1024;
    std::size_t used_ = 0;
    char buffer_[kBuffer];
};

// The machine's trace when it traces `device`, else nullptr: what a device keeps.
inline Trace* TraceOf(const Pc& pc, TraceDevice device) {
    return pc.trace && pc.trace->On(device) ? pc.trace.get() : nullptr;
}

// Writes the current machine's buffered trace lines, if it has a trace; safe in a signal
// handler (the host's restore steps run it at exit and on a fatal signal).
void FlushTrace();

// Reads a PC_TRACE value, DEVICES:FILE: DEVICES is uart, pic, dos, fossil or all, comma
// separated, and FILE the trace file, in which %n stands for `node` (the door's node
// number) and %% for a %. False with the reason (naming PC_TRACE) in why.
bool ParseTraceSetting(const std::string& value, int node, TraceSetting& setting, std::string& why);

}  // namespace host
