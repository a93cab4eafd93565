// The caller on standard input and output, for a BBS or an inetd-style launcher that
// connects the door's standard streams to the caller (or for a pipe in a test).
#include "platform/host/lines/stream_line.h"
#include "platform/host/os/stream.h"

namespace host {

namespace {
bool g_stdio_in_use = false;
}  // namespace

bool StdioLineInUse() { return g_stdio_in_use; }

std::unique_ptr<Line> MakeStdioLine(Pc& pc, std::string& error) {
    if (g_stdio_in_use) {
        error = "standard input and output are already the line of another port";
        return nullptr;
    }
    // Nothing else in the process may write into the caller's stream (the screen shown at
    // program end, a stray message), nor read the caller's keys.
    os::Handle in, out;
    std::string why;
    if (!os::TakeStandardStreams(in, out, why)) {
        error = "standard input or output is not open: " + why;
        return nullptr;
    }
    // A terminal on standard input is the caller's terminal: raw, so every key reaches
    // the door at once and the door does the echoing; given back at the end.
    os::MakeRawUntilExit(in);
    g_stdio_in_use = true;
    return std::make_unique<StreamLine>(pc, in, out, true);
}

}  // namespace host
