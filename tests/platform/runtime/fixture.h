// A machine with a scratch folder as drive C:, the virtual clock and a fresh runtime.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "platform/host/board.h"
#include "platform/host/pc/config.h"
#include "platform/host/pc/dosfs.h"
#include "platform/host/pc/pc.h"
#include "platform/runtime.h"

namespace rttest {

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        root_ = std::filesystem::temp_directory_path() /
                ("spin-rt-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(root_);
        settings_.drives['C'] = root_.string();
        settings_.virtual_clock = true;
        settings_.ticks = 0;
        Configure(settings_);
        host::SetUpPc(settings_);
        platform::RuntimeInit();
    }
    void TearDown() override {
        host::CloseDosFiles();
        host::SimulateDiskFull(std::nullopt);
        std::error_code ec;
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(root_, ec);
    }
    // Lets a test change the settings before the machine is built.
    virtual void Configure(host::MachineConfig&) {}

    void Write(const std::string& relative, const std::string& bytes) {
        auto p = root_ / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    std::string Read(const std::string& relative) {
        std::ifstream in(root_ / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string& relative) { return std::filesystem::exists(root_ / relative); }

    // Runs f; the exit code when it ends the program, -1 when it returns.
    static int ExitCode(const std::function<void()>& f) {
        try {
            f();
        } catch (const host::ProgramEnd& end) {
            return end.exit_code;
        }
        return -1;
    }

    std::filesystem::path root_;
    host::MachineConfig settings_;
};

// A cell of the colour text screen, 1-based.
inline char CellChar(int x, int y) {
    return static_cast<char>(
        *host::ThePc().Linear(0xB800, static_cast<std::uint16_t>(((y - 1) * 80 + x - 1) * 2)));
}
inline std::uint8_t CellAttr(int x, int y) {
    return *host::ThePc().Linear(0xB800,
                                 static_cast<std::uint16_t>(((y - 1) * 80 + x - 1) * 2 + 1));
}
// Characters x0..x1 of screen row y.
inline std::string RowText(int y, int x0 = 1, int x1 = 80) {
    std::string s;
    for (int x = x0; x <= x1; ++x) s += CellChar(x, y);
    return s;
}

}  // namespace rttest
