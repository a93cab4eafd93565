// A pseudo-terminal line: a terminal program (screen, minicom, socat, cu) opens the other
// side as if it were a serial port wired to the caller's modem.
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/host/lines/stream_line.h"
#include "platform/host/os/pty.h"

namespace host {

namespace {

// The carrier is up while a terminal program has the other side open.
class PtyLine : public StreamLine {
public:
    PtyLine(Pc& pc, os::Handle master)
        : StreamLine(pc, master, master, os::PtyOtherSideOpen(master)) {}

    ModemInputs Inputs(Nanos now) override {
        // Look again for a terminal program now and then while there is none.
        if (!Connected() && (now - last_look_ >= kLookEvery || now < last_look_)) {
            last_look_ = now;
            if (os::PtyOtherSideOpen(ReadHandle())) SetConnected(true);
        }
        return StreamLine::Inputs(now);
    }

protected:
    void ReadEnded(os::SystemError error) override {
        (void)error;
        // The terminal program closed its side; it may open it again.
        SetConnected(false);
    }

private:
    static constexpr Nanos kLookEvery = 50'000'000;
    Nanos last_look_ = 0;
};

}  // namespace

std::unique_ptr<Line> MakePtyLine(Pc& pc, PtyOpen opening, std::string& slave_name,
                                  std::string& error) {
    std::string why;
    os::Handle master = os::OpenPty(slave_name, why);
    if (!master.Valid()) {
        error = "cannot make a pseudo-terminal: " + why;
        return nullptr;
    }
    std::fprintf(stderr, "caller's line: pseudo-terminal %s\n", slave_name.c_str());
    std::fflush(stderr);
    if (opening == PtyOpen::kWaitForTerminal) {
        // Waiting on the master ends at once while nobody is there: look every 20 ms.
        while (!os::PtyOtherSideOpen(master))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::make_unique<PtyLine>(pc, master);
}

}  // namespace host
