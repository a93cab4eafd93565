// A door started in-process on the emulated machine from a temporary BBS tree: a local
// call, or a remote one with a scripted caller on COM1. Tests type local keys, script the
// caller, run polling loops on the virtual clock and read back the record, the caller's
// bytes and the local screen.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "door/records.h"
#include "platform/host/lines/scripted.h"
#include "platform/host/pc/pc.h"
#include "tools/support/bbs_tree.h"

namespace inputtest {

constexpr double kTicksPerSecond = host::kTicksPerSecond;

struct StartOptions {
    bool remote = false;
    std::uint32_t ticks = 100000;  // the BIOS tick count when the machine starts
    host::MultitaskerKind multitasker = host::MultitaskerKind::kNone;
    host::ModemInputs line{true, true, true, false};  // the caller's modem lines at start
    std::string spincd;                               // the door's SPINCD; "" = not set
};

class InputTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the tree's records, builds the machine and runs DoorInit on it.
    void Start(StartOptions options = {});

    // Polls until stop(key) holds or seconds of machine time have passed. Returns the exit
    // code when the door ended the program, -1 otherwise.
    int PollUntil(const std::function<bool(char)>& stop, double seconds);
    // Polls for that long, collecting every non-zero key.
    int PollFor(double seconds, std::string* keys = nullptr);
    // Runs f; the exit code when it ends the program, -1 when it returns.
    static int Run(const std::function<void()>& f);

    void Keys(const std::string& script);  // queued at the current machine time
    // The caller's script (ParseCallerScript words); its waits count from the line's
    // start, which is machine time 0, just before start-up.
    void CallerScript(const std::string& script);
    static void Key(std::uint8_t scan, std::uint8_t character = 0);

    // Machine time in seconds, and the seconds since start-up.
    static double Now();
    double SinceStart() const;

    door::DoorInfoRecord WrittenRecord() const;  // NMDOOR.1 as the door left it
    std::string CallerBytes();                   // every byte the caller received so far
    // The capture file NMCAP1.CAP as written so far (a backspace stays one byte there).
    std::string Captured();
    static std::string ScreenRow(int row);  // local screen, colour segment
    static std::uint8_t ScreenAttr(int row, int column);

    spintest::BbsTree tree;
    host::ScriptedLine* caller = nullptr;
    double start_seconds_ = 0;
};

std::size_t Count(const std::string& haystack, const std::string& needle);

}  // namespace inputtest
