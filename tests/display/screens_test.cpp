// Real-world screen files (../shared/screens beside the source tree, when present) shown
// to an ANSI and a plain-text caller on the file: line: every byte that the line rules let
// through reaches the caller, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "door/display.h"
#include "door/state.h"
#include "platform/host/keyboard.h"
#include "platform/machine.h"
#include "tests/display/door_fixture.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> ScreenFiles() {
    std::vector<fs::path> files;
    // The source tree: SPIN_SOURCE when set, else found from this file's own path.
    const char* source = std::getenv("SPIN_SOURCE");
    fs::path tree = source ? fs::path(source) : fs::path(__FILE__).parent_path() / ".." / "..";
    fs::path dir = tree / ".." / "shared" / "screens";
    if (!fs::is_directory(dir)) return files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (ext == ".ans" || ext == ".pcb" || ext == ".bbs" || ext == ".txt" || ext == ".asc")
            files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// What the line rules let through: lines up to a CR (a LF after it dropped), at most
// 255 characters each, up to the first Ctrl-Z; each line with CR LF, cut to 255.
std::vector<std::string> LineRules(const std::string& b) {
    std::vector<std::string> out;
    std::size_t i = 0;
    do {
        std::string line;
        while (i < b.size() && b[i] != '\r' && b[i] != '\x1a') {
            if (line.size() < 255) line += b[i];
            ++i;
        }
        if (i < b.size() && b[i] == '\r') {
            ++i;
            if (i < b.size() && b[i] == '\n') ++i;
        }
        line += "\r\n";
        out.push_back(line.substr(0, 255));
    } while (!(i >= b.size() || b[i] == '\x1a'));
    return out;
}

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The text of one line as any caller receives it: colour codes and Ctrl-A gone, tokens
// upper-cased, the clear token as its sequence. Each line is walked on its own, so a code
// cut at the end of a 255-character line takes no character of the next.
std::string Shown(const std::string& lines) {
    std::string up = Upper(lines), out;
    for (std::size_t i = 0; i < up.size(); ++i) {
        if (up[i] == '@' && i + 1 < up.size() && up[i + 1] == 'X') {
            i += 3;
            continue;
        }
        if (up.compare(i, 5, "@CLS@") == 0) {
            out += "\x1b[2J";
            i += 4;
            continue;
        }
        if (up[i] == '\x01') continue;
        out += up[i];
    }
    return out;
}

bool IsSubsequence(const std::string& needle, const std::string& hay, std::size_t& matched) {
    matched = 0;
    for (char c : hay)
        if (matched < needle.size() && needle[matched] == c) ++matched;
    return matched == needle.size();
}

class ScreensTest : public spintest::DoorTest {};

TEST_F(ScreensTest, RealWorldScreensReachBothKindsOfCaller) {
    const std::vector<fs::path> files = ScreenFiles();
    if (files.empty()) GTEST_SKIP() << "no screens folder beside the source tree";
    for (const fs::path& path : files) {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::string lines, shown;
        for (const std::string& line : LineRules(bytes)) {
            lines += line;
            shown += Shown(line);
        }
        const bool plain = lines.find('@') == std::string::npos && lines.find('\x01') == std::string::npos;
        for (bool ansi : {true, false}) {
            SetUp();  // a fresh machine and line for each showing
            StartDoor(ansi, Caller::kPort);
            door::DoorInfo.SetInt32(door::info::kSecondsAllowed, 3600);
            door::DoorStartTick = door::LastKeyTick = door::LastStatusTick = platform::BiosTicks();
            // Ctrl-A pauses are answered long after the screen has gone out.
            std::string error;
            ASSERT_TRUE(host::QueueKeyScript("wait:20 space wait:20 space wait:20 space wait:20 space", error));
            WriteFile("SCREEN.DAT", bytes);
            const int code = ExitCode([] { door::DisplayFile("C:\\SCREEN.DAT", true); });
            const std::string what = path.filename().string() + (ansi ? " to ANSI" : " to plain text");
            ASSERT_EQ(code, -1) << what;
            const std::string sent = CallerBytes();
            if (plain && !ansi) {
                EXPECT_EQ(sent, lines) << what;
            } else {
                std::size_t matched = 0;
                EXPECT_TRUE(IsSubsequence(shown, Upper(sent), matched))
                    << what << ": " << matched << " of " << shown.size() << " bytes in order; next expected "
                    << spintest::Printable(shown.substr(matched, 40));
            }
            if (!ansi) {  // no escape sequence that the file itself did not hold
                EXPECT_EQ(std::count(sent.begin(), sent.end(), '\x1b'),
                          std::count(shown.begin(), shown.end(), '\x1b'))
                    << what;
            }
            TearDown();
        }
    }
}

}  // namespace
