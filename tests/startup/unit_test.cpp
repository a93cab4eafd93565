// The picker's draw and the door library's small operations, from tables of cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "door/util.h"
#include "picker/random.h"

namespace {

struct DrawCase {
    std::uint8_t hour, minute, second, hundredths;
    std::uint32_t seed;       // (s x 256 + c) x 65536 + (h x 256 + m)
    std::uint16_t range;
    std::uint32_t next_seed;  // seed x 134775813 + 1 mod 2^32
    std::uint16_t pick;       // floor(next_seed x range / 2^32)
};

// Worked out by hand from the formula.
const DrawCase kDraws[] = {
    {0, 0, 0, 0, 0x00000000, 0, 0x00000001, 0},
    {0, 0, 0, 0, 0x00000000, 65535, 0x00000001, 0},
    {12, 34, 56, 78, 0x384E0C22, 0, 0xC8D7C4AB, 0},
    {12, 34, 56, 78, 0x384E0C22, 1, 0xC8D7C4AB, 0},
    {12, 34, 56, 78, 0x384E0C22, 10, 0xC8D7C4AB, 7},
    {12, 34, 56, 78, 0x384E0C22, 65535, 0xC8D7C4AB, 51414},
    {23, 59, 59, 99, 0x3B63173B, 10, 0xD2C1E028, 8},
    {23, 59, 59, 99, 0x3B63173B, 65535, 0xD2C1E028, 53953},
    {7, 5, 3, 1, 0x03010705, 10, 0xF6CBB71A, 9},
    {7, 5, 3, 1, 0x03010705, 65535, 0xF6CBB71A, 63178},
};

TEST(RandomDraw, MatchesTheFormulaWorkedByHand) {
    for (const DrawCase& c : kDraws) {
        std::uint32_t seed = picker::SeedFromTime(c.hour, c.minute, c.second, c.hundredths);
        ASSERT_EQ(seed, c.seed);
        EXPECT_EQ(picker::Draw(seed, c.range), c.pick) << "range " << c.range;
        EXPECT_EQ(seed, c.next_seed);
    }
}

TEST(RandomDraw, StaysBelowTheRangeAcrossManyDraws) {
    std::uint32_t seed = 0xDEADBEEF;
    for (int i = 0; i < 100000; ++i) {
        std::uint16_t range = static_cast<std::uint16_t>(i % 7 == 0 ? 65535 : i % 300 + 1);
        std::uint32_t before = seed * 134775813u + 1u;
        std::uint16_t pick = picker::Draw(seed, range);
        ASSERT_LT(pick, range);
        ASSERT_EQ(pick, static_cast<std::uint16_t>((std::uint64_t{before} * range) >> 32));
    }
}

struct NumberCase {
    const char* text;
    std::int32_t value;
};

TEST(TextToLong, ReadsDecimalAndHexOrGivesZero) {
    const NumberCase cases[] = {
        {"10", 10},         {"  42", 42},       {"+7", 7},          {"-1", -1},
        {"$10", 16},        {"$2F8", 0x2F8},    {"$2f8", 0x2F8},    {"-$10", -16},
        {"$FFFFFFFF", -1},  {"$80000000", INT32_MIN},               {"760", 760},
        {"2147483647", 2147483647},             {"-2147483648", INT32_MIN},
        {"2147483648", 0},  {"-2147483649", 0}, {"$100000000", 0},  {"", 0},
        {"abc", 0},         {"1x", 0},          {"10 ", 0},         {"+", 0},
        {"$", 0},           {"- 5", 0},         {"0", 0},           {"00255", 255},
    };
    for (const NumberCase& c : cases) EXPECT_EQ(door::TextToLong(c.text), c.value) << '"' << c.text << '"';
}

TEST(LongToText, WritesDigitsWithSign) {
    const NumberCase cases[] = {{"0", 0}, {"255", 255}, {"-1", -1}, {"-2147483648", INT32_MIN},
                                {"2147483647", 2147483647}};
    for (const NumberCase& c : cases) EXPECT_EQ(std::string(door::LongToText(c.value).View()), c.text);
}

TEST(Padding, CutsOrFillsToExactlyTheWidth) {
    EXPECT_EQ(std::string(door::PadLeft("ab", 5).View()), "   ab");
    EXPECT_EQ(std::string(door::PadLeft("abcdef", 3).View()), "abc");
    EXPECT_EQ(std::string(door::PadRight("ab", 5).View()), "ab   ");
    EXPECT_EQ(std::string(door::PadRight("abcdef", 3).View()), "abc");
    EXPECT_EQ(door::PadRight("x", 200).Size(), 50u);  // widths above 50 count as 50
    EXPECT_EQ(door::PadLeft("", 0).Size(), 0u);
}

TEST(Text, UpperCaseTouchesOnlyAtoZ) {
    EXPECT_EQ(std::string(door::UpperCase("c:\\bbs\\config.1 \x84z").View()), "C:\\BBS\\CONFIG.1 \x84Z");
}

TEST(JoinPath, PutsExactlyOneBackslashBetween) {
    EXPECT_EQ(std::string(door::JoinPath("C:\\BBS", "CONFIG.1").View()), "C:\\BBS\\CONFIG.1");
    EXPECT_EQ(std::string(door::JoinPath("C:\\BBS\\", "CONFIG.1").View()), "C:\\BBS\\CONFIG.1");
}

TEST(Toggle, FlipsAnyTrueToZero) {
    std::uint8_t flag = 0;
    door::Toggle(flag);
    EXPECT_EQ(flag, 1);
    flag = 7;
    door::Toggle(flag);
    EXPECT_EQ(flag, 0);
}

}  // namespace
