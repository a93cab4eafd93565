// A UTF-8 caller's line: CP437 to UTF-8 towards the caller, UTF-8 back to CP437, paced by
// the CP437 bytes the UART sends and receives.
#include "platform/host/lines/charset.h"

#include <string>

#include "platform/host/pc/cp437.h"
#include "tests/platform/host/pc/hw_fixture.h"

namespace hwtest {
namespace {

using namespace uart;

class Utf8Line : public Machine {
protected:
    host::ScriptedLine& AddUtf8Uart() {
        auto line = std::make_unique<host::ScriptedLine>();
        host::ScriptedLine& caller = *line;
        host::UartConfig config{host::UartKind::k16550A, 0x3F8, 4, false};
        uart = &pc->Own<host::Uart>(*pc, config,
                                    host::WithCharset(std::move(line), host::Charset::kUtf8));
        return caller;
    }
};

TEST_F(Utf8Line, TheCallerGetsGlyphsAtTheRateOfTheCp437Bytes) {
    host::ScriptedLine& caller = AddUtf8Uart();
    SetDivisor(12);  // 9600 bps
    const std::string sent = "\x1b[1;37m\xDA\xC4\xBF caf\x82\x07\r\n";
    for (char c : sent) {
        while (!(In(kLsr) & kLsrThre)) {
        }
        Out(kThr, static_cast<std::uint8_t>(c));
    }
    Run(Chars(sent.size() + 2, 12));
    EXPECT_EQ(caller.Received(),
              "\x1b[1;37m\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90 caf\xC3\xA9\x07\r\n");
    // One character time per CP437 byte: a glyph's UTF-8 bytes leave together.
    std::vector<Nanos> times = caller.ByteTimes();
    ASSERT_EQ(times.size(), caller.Received().size());
    EXPECT_NEAR(static_cast<double>(times.back() - times.front()),
                static_cast<double>(Chars(sent.size() - 1, 12)), static_cast<double>(sent.size()));
    EXPECT_EQ(times[7], times[8]);
    EXPECT_EQ(times[8], times[9]);
}

TEST_F(Utf8Line, WhatTheCallerTypesReachesTheUartAsCp437) {
    host::ScriptedLine& caller = AddUtf8Uart();
    SetDivisor(12);
    Out(kFcr, 0x01);  // the FIFO holds what arrives while nobody reads
    caller.Send("caf\xC3\xA9!");
    Run(Chars(8, 12));
    std::string got;
    std::uint8_t lsr = 0;
    while ((lsr = In(kLsr)) & kLsrDataReady) {
        EXPECT_EQ(lsr & kLsrErrors, 0);
        got += static_cast<char>(In(kRbr));
    }
    EXPECT_EQ(got, "caf\x82!") << "the two bytes of UTF-8 are one character for the UART";
}

TEST(Utf8Input, SequencesBecomeCp437BytesOrQuestionMarks) {
    struct Case {
        const char* name;
        std::string typed, arrives;
    };
    const Case kCases[] = {
        {"ascii and escape sequences", "a\x1b[A\r\x7f", "a\x1b[A\r\x7f"},
        {"accents", "\xC3\xA9\xC3\xBC\xC3\x91", "\x82\x81\xA5"},
        {"line drawing", "\xE2\x94\x8C\xE2\x95\x90\xE2\x96\x88", "\xDA\xCD\xDB"},
        {"no-break space", "\xC2\xA0", "\xFF"},
        {"no CP437 form", "\xE2\x82\xAC\xF0\x9F\x98\x80x", "??x"},
        {"cut short by ASCII",
         "\xC3"
         "A\xE2\x94"
         "B",
         "?A?B"},
        {"stray continuation", "\xA9z", "?z"},
        {"overlong and invalid leads", "\xC0\x80\xE0\x80\x80\xFF", "????"},
        {"surrogate", "\xED\xA0\x80", "?"},
    };
    for (const Case& c : kCases) {
        auto scripted = std::make_unique<host::ScriptedLine>();
        scripted->Send(c.typed);
        auto line = host::WithCharset(std::move(scripted), host::Charset::kUtf8);
        EXPECT_EQ(DrainLine(*line, 10'000'000, 100'000), c.arrives) << c.name;
    }
}

TEST(Utf8Input, ABreakPassesWithItsErrorBitsAndEndsAnUnfinishedSequence) {
    auto scripted = std::make_unique<host::ScriptedLine>();
    scripted->Send("\xC3");
    scripted->Break();
    scripted->Send("\xC3\xA9");
    auto line = host::WithCharset(std::move(scripted), host::Charset::kUtf8);
    std::string got, errors;
    std::uint8_t b = 0, e = 0;
    for (Nanos t = 0; t <= 10'000'000; t += 100'000)
        while (line->Receive(t, b, e)) {
            got += static_cast<char>(b);
            errors += static_cast<char>(e);
        }
    EXPECT_EQ(got, std::string("?\0\x82", 3));
    EXPECT_EQ(errors, std::string("\0\x10\0", 3));
}

TEST(Charset, EveryHighCp437ByteSurvivesTheRoundTrip) {
    for (int b = 0x80; b <= 0xFF; ++b) {
        std::string_view utf8 = host::Cp437ToUtf8(static_cast<std::uint8_t>(b));
        EXPECT_EQ(utf8, host::kCp437Utf8[static_cast<std::size_t>(b)]);
        host::Utf8ToCp437 decoder;
        std::uint8_t out[2];
        int n = 0;
        for (char c : utf8) n = decoder.Feed(static_cast<std::uint8_t>(c), out);
        ASSERT_EQ(n, 1) << b;
        EXPECT_EQ(out[0], b);
    }
    EXPECT_EQ(host::Cp437ToUtf8(0x1B), "\x1b") << "control bytes are not glyphs on the way out";
}

TEST(Charset, SettingNames) {
    host::Charset c{};
    EXPECT_TRUE(host::ParseCharset("UTF-8", c));
    EXPECT_EQ(c, host::Charset::kUtf8);
    EXPECT_TRUE(host::ParseCharset("utf8", c));
    EXPECT_TRUE(host::ParseCharset("cp437", c));
    EXPECT_EQ(c, host::Charset::kCp437);
    EXPECT_FALSE(host::ParseCharset("latin1", c));
}

}  // namespace
}  // namespace hwtest
