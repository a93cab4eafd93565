// The scripted caller's word syntax and the file: line.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/host/lines/kinds.h"
#include "platform/host/pc/config.h"
#include "platform/host/pc/line.h"
#include "tests/platform/host/pc/hw_fixture.h"

namespace hwtest {
namespace {

using namespace uart;

TEST(CallerScript, WordsBecomeBytesWaitsAndHangup) {
    host::ScriptedLine line;
    std::string error;
    ASSERT_TRUE(host::ParseCallerScript(
        "text:Hi enter wait:0.5 27 byte:65 esc space tab backspace ctrl-c del hangup", line, error))
        << error;
    EXPECT_EQ(line.NextReceive(), 0u);
    EXPECT_EQ(DrainLine(line, 100'000'000), "Hi\r");
    EXPECT_EQ(line.NextReceive(), 500'000'000u) << "half a machine second after the enter";
    EXPECT_TRUE(line.Inputs(600'000'000).dcd);
    EXPECT_EQ(DrainLine(line, 600'000'000), std::string("\x1b"
                                                        "A\x1b \t\b\x03\x7f"));
    EXPECT_FALSE(line.Inputs(600'000'000).dcd) << "hangup after the last byte";
    EXPECT_TRUE(line.ScriptDone());
}

TEST(CallerScript, UnknownWordsAreErrors) {
    for (const char* bad : {"f1", "wait:x", "byte:256", "256", "ctrl-1", "wait:-1", "wait:inf",
                            "wait:nan", "wait:1e10"}) {
        host::ScriptedLine line;
        std::string error;
        EXPECT_FALSE(host::ParseCallerScript(bad, line, error)) << bad;
        EXPECT_NE(error.find(bad), std::string::npos) << error;
    }
}

class FileLine : public Machine {};

TEST_F(FileLine, BytesSentToTheCallerAreAppendedAndTheScriptPlays) {
    std::string path = ::testing::TempDir() + "/hw_file_line.txt";
    std::remove(path.c_str());
    { std::ofstream(path) << "old:"; }
    host::MachineConfig settings;
    settings.com[1] = "file:" + path;  // COM2
    settings.com_input[1] = "wait:1 text:ok hangup";
    settings.com_uart[1] = "16450";
    host::InstallUarts(*pc, settings, host::ComLinesOf(settings));
    base_ = 0x2F8;
    ASSERT_NE(pc->com[1], nullptr);
    EXPECT_EQ(pc->com[0], nullptr);
    EXPECT_EQ(pc->com[1]->Config().base, 0x2F8);
    EXPECT_EQ(pc->com[1]->Config().irq, 3);
    EXPECT_EQ(In(kMsr) & 0xF0, kMsrDcd | kMsrDsr | kMsrCts) << "carrier, DSR and CTS up";
    Out(kScr, 0xF0);
    EXPECT_EQ(In(kScr), 0xF0);
    Out(kFcr, 0xC1);
    EXPECT_EQ(In(kIir), 0x01) << "a 16450";
    SetDivisor(12);
    for (char c : std::string("bye")) {
        while (!(In(kLsr) & kLsrThre)) {
        }
        Out(kThr, static_cast<std::uint8_t>(c));
    }
    pc->AdvanceTo(1'001'500'000);  // 'o' took 1.04 ms after the wait
    EXPECT_EQ(In(kRbr), 'o');
    pc->Advance(1'000'000);
    EXPECT_EQ(In(kRbr), 'k');
    EXPECT_EQ(In(kMsr) & kMsrDcd, 0);
    host::ResetPc();  // closes the file
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    EXPECT_EQ(s.str(), "old:bye");
}

// The file is written in batches, yet a reader of it sees every byte a few milliseconds
// of machine time after it was sent, while the machine runs on (a test, tail -f).
TEST_F(FileLine, BytesReachTheFileSoonAfterTheyWereSent) {
    std::string path = ::testing::TempDir() + "/hw_file_line_soon.txt";
    std::remove(path.c_str());
    host::MachineConfig settings;
    settings.com[1] = "file:" + path;
    host::InstallUarts(*pc, settings, host::ComLinesOf(settings));
    base_ = 0x2F8;
    SetDivisor(1);  // 115200 bit/s
    std::string text = "sent in one go, read while the machine runs";
    for (char c : text) {
        while (!(In(kLsr) & kLsrThre)) {
        }
        Out(kThr, static_cast<std::uint8_t>(c));
    }
    pc->Advance(10'000'000);
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    EXPECT_EQ(s.str(), text);
}

// A caller's bytes queued after a pause start when the UART next looks, not back when
// the line fell quiet: otherwise they would all land in one catch-up, and a UART without
// FIFO would keep only the last with an overrun, where a real PC's handler takes each.
TEST_F(FileLine, BytesAfterAPauseFollowAtTheLinesPaceFromThePresent) {
    for (Nanos pause : {Nanos{0}, Nanos{1'000'000'000}}) {
        SetUp();  // a fresh machine for each case
        host::ScriptedLine& caller = AddUart(host::UartKind::k16450);
        SetDivisor(48);  // 2400 bit/s
        Run(pause);
        caller.Send("hello");
        Nanos t0 = pc->Now();
        std::string got;
        std::uint8_t errors = 0;
        while (pc->Now() < t0 + Chars(6, 48)) {
            std::uint8_t lsr = In(kLsr);
            errors |= lsr & kLsrErrors;
            if (lsr & kLsrDataReady) got += static_cast<char>(In(kRbr));
        }
        EXPECT_EQ(got, "hello") << "after a pause of " << pause;
        EXPECT_EQ(errors, 0) << "after a pause of " << pause;
    }
}

// A prompt word waits for the program's prompt (Pc::NotePrompt), the script's nth prompt
// word for the program's nth prompt: one shown while the caller still waited counts too,
// and the caller then goes on once the wait is over.
TEST_F(FileLine, APromptWordWaitsForTheProgramsNextPrompt) {
    host::ScriptedLine& caller = AddUart(host::UartKind::k16550A);
    SetDivisor(12);  // 9600 bit/s
    std::string error;
    ASSERT_TRUE(
        host::ParseCallerScript("text:a prompt text:b wait:1 prompt prompt text:c", caller, error))
        << error;
    auto read_for = [&](Nanos span) {
        std::string got;
        const Nanos end = pc->Now() + span;
        while (pc->Now() < end)
            if (In(kLsr) & kLsrDataReady) got += static_cast<char>(In(kRbr));
        return got;
    };
    EXPECT_EQ(read_for(2 * host::kNanosPerSecond), "a") << "nothing more before a prompt";
    pc->NotePrompt();
    EXPECT_EQ(read_for(Chars(2, 12)), "b") << "at once after the prompt";
    // The second prompt comes during the caller's wait: the first prompt word after the
    // wait takes it when the wait ends, the next waits for a third.
    pc->NotePrompt();
    EXPECT_EQ(read_for(3 * host::kNanosPerSecond), "");
    EXPECT_EQ(caller.NextReceive(), host::kNever) << "waiting for the third prompt";
    pc->NotePrompt();
    EXPECT_EQ(read_for(Chars(2, 12)), "c");
    EXPECT_TRUE(caller.ScriptDone());
}

TEST_F(FileLine, ACardOnIrq2IsOnTheIrqTheSettingNames) {
    struct Case {
        const char* model;
        int irq;
        bool accepted;
    };
    const Case cases[] = {{"at", 2, true}, {"at", 10, true}, {"xt", 2, true}, {"xt", 10, false}};
    for (const Case& c : cases) {
        SetUp();  // a fresh machine for each case
        host::MachineConfig settings;
        settings.model = c.model;
        settings.com[1] = "file:/dev/null";
        settings.com_irq[1] = c.irq;
        host::InstallSystem(*pc, settings);
        if (!c.accepted) {
            EXPECT_THROW(host::InstallUarts(*pc, settings, host::ComLinesOf(settings)),
                         std::runtime_error)
                << c.model << " " << c.irq;
            continue;
        }
        host::InstallUarts(*pc, settings, host::ComLinesOf(settings));
        ASSERT_NE(pc->com[1], nullptr);
        EXPECT_EQ(pc->com[1]->Config().irq, c.irq) << c.model;
    }
}

TEST(MakeLine, RejectsBadValues) {
    std::string error;
    EXPECT_EQ(host::MakeLine("file:", "", error), nullptr);
    EXPECT_EQ(host::MakeLine("file:/nonexistent-dir/x", "", error), nullptr);
    EXPECT_NE(error.find("/nonexistent-dir/x"), std::string::npos);
    EXPECT_EQ(host::MakeLine("file:/tmp/hw_x", "f1", error), nullptr);
}

}  // namespace
}  // namespace hwtest
