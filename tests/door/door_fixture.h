// A machine with drive C: on a scratch folder and the door library's output state reset,
// for the output channel, the local ANSI interpreter and the file display. The caller's
// bytes are read either from the capture file (a local call with capture on) or, on a
// remote call, from the file: line on COM1 that records every byte the UART sent.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/host/pc/config.h"

namespace spintest {

// Local screen cells of the colour text segment, 1-based.
char LocalChar(int row, int column);
std::uint8_t LocalAttr(int row, int column);
std::string LocalRow(int row);

// Bytes with ESC, CR, LF and other controls written out (\e, \r, \n, \xN).
std::string Printable(std::string_view bytes);

class DoorTest : public ::testing::Test {
protected:
    enum class Caller { kCapture, kPort };

    void SetUp() override;
    void TearDown() override;
    // Lets a test change the machine's settings before it is built.
    virtual void Configure(host::MachineConfig&) {}

    // Starts the door's output state: ANSI or plain-text graphics, the whole screen as
    // the window (or rows 3..25 with the status line on), the cursor at 1,1 (or 1,3).
    // kCapture: a local call with capture on into C:\CAP.TXT; kPort: COM1 opened by the
    // serial library at 115200 bits per second on the file: line.
    void StartDoor(bool ansi, Caller caller = Caller::kCapture, bool status_line = false);
    // Everything the caller received so far (the port is drained first).
    std::string CallerBytes();
    // Writes a file under drive C: (path relative to the folder).
    void WriteFile(const std::string& relative, const std::string& bytes);
    std::string ReadFile(const std::string& relative);
    // Runs f; the exit code when it ends the program, -1 when it returns.
    static int ExitCode(const std::function<void()>& f);

    std::filesystem::path root_;
    host::MachineConfig settings_;
    Caller caller_ = Caller::kCapture;
};

}  // namespace spintest
