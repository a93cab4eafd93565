// The picker's draw and the door library's small operations, from tables of cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

#include "door/records.h"
#include "door/util.h"
#include "picker/random.h"

namespace {

struct DrawCase {
    std::uint8_t hour, minute, second, hundredths;
    std::uint32_t seed;  // (s x 256 + c) x 65536 + (h x 256 + m)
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
        {"10", 10},
        {"  42", 42},
        {"+7", 7},
        {"-1", -1},
        {"$10", 16},
        {"$2F8", 0x2F8},
        {"$2f8", 0x2F8},
        {"-$10", -16},
        {"$FFFFFFFF", -1},
        {"$80000000", INT32_MIN},
        {"760", 760},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", 0},
        {"-2147483649", 0},
        {"$100000000", 0},
        {"", 0},
        {"abc", 0},
        {"1x", 0},
        {"10 ", 0},
        {"+", 0},
        {"$", 0},
        {"- 5", 0},
        {"0", 0},
        {"00255", 255},
        {"\t42", 0},
        {" \t1", 0},
        {"+\t1", 0},  // a TAB is not a blank
    };
    for (const NumberCase& c : cases)
        EXPECT_EQ(door::TextToLong(c.text), c.value) << '"' << c.text << '"';
}

TEST(LongToText, WritesDigitsWithSign) {
    const NumberCase cases[] = {
        {"0", 0}, {"255", 255}, {"-1", -1}, {"-2147483648", INT32_MIN}, {"2147483647", 2147483647}};
    for (const NumberCase& c : cases)
        EXPECT_EQ(std::string(door::LongToText(c.value).View()), c.text);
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
    EXPECT_EQ(std::string(door::UpperCase("c:\\bbs\\config.1 \x84z").View()),
              "C:\\BBS\\CONFIG.1 \x84Z");
}

TEST(JoinPath, PutsExactlyOneBackslashBetween) {
    EXPECT_EQ(std::string(door::JoinPath("C:\\BBS", "CONFIG.1").View()), "C:\\BBS\\CONFIG.1");
    EXPECT_EQ(std::string(door::JoinPath("C:\\BBS\\", "CONFIG.1").View()), "C:\\BBS\\CONFIG.1");
}

// ---- the two records' layout, from the documented offsets written out here ------------

enum class Kind { kByte, kFlag, kInt32, kReal8, kString };

template <class Record>
struct LayoutCase {
    const char* name;
    std::size_t offset;
    Kind kind;
    std::function<std::string(const Record&)> read;  // the accessor, as text
};

// Pokes a value of the kind at the documented offset of an otherwise zero record and
// reads it back through the accessor.
template <class Record>
void CheckLayout(const LayoutCase<Record>& c) {
    SCOPED_TRACE(c.name);
    Record rec;
    std::string want;
    switch (c.kind) {
        case Kind::kByte:
            rec.bytes[c.offset] = 0xAB;
            want = "171";
            break;
        case Kind::kFlag:
            rec.bytes[c.offset] = 7;
            want = "1";
            break;
        case Kind::kInt32:
            for (int i = 0; i < 4; ++i)
                rec.bytes[c.offset + i] = static_cast<std::uint8_t>(0x81 + i);
            want = std::to_string(static_cast<std::int32_t>(0x84838281u));
            break;
        case Kind::kReal8:
            for (int i = 0; i < 8; ++i)
                rec.bytes[c.offset + i] = static_cast<std::uint8_t>(0x11 * (i + 1));
            want = std::to_string(0x8877665544332211ull);
            break;
        case Kind::kString:
            rec.bytes[c.offset] = 2;
            rec.bytes[c.offset + 1] = 'X';
            rec.bytes[c.offset + 2] = 'Y';
            want = "XY";
            break;
    }
    EXPECT_EQ(c.read(rec), want);
}

template <class T>
std::string Str(T v) {
    if constexpr (std::is_same_v<T, platform::Text>)
        return std::string(v.View());
    else
        return std::to_string(v);
}

TEST(RecordLayout, DoorInfoFieldsAtTheirDocumentedOffsets) {
    using R = door::DoorInfoRecord;
    const LayoutCase<R> cases[] = {
        {"UserName", 0, Kind::kString, [](const R& r) { return Str(r.UserName()); }},
        {"UserInfo", 31, Kind::kString, [](const R& r) { return Str(r.UserInfo()); }},
        {"ConfAccess", 202, Kind::kString, [](const R& r) { return Str(r.ConfAccess()); }},
        {"PageLength", 210, Kind::kByte, [](const R& r) { return Str(r.PageLength()); }},
        {"SecurityLevel", 214, Kind::kByte, [](const R& r) { return Str(r.SecurityLevel()); }},
        {"UploadCount", 227, Kind::kInt32, [](const R& r) { return Str(r.UploadCount()); }},
        {"DownloadCount", 231, Kind::kInt32, [](const R& r) { return Str(r.DownloadCount()); }},
        {"UploadTotal", 235, Kind::kReal8, [](const R& r) { return Str(r.UploadTotalBits()); }},
        {"DownloadTotal", 243, Kind::kReal8, [](const R& r) { return Str(r.DownloadTotalBits()); }},
        {"SecondsAllowed", 368, Kind::kInt32, [](const R& r) { return Str(r.SecondsAllowed()); }},
        {"SysopChatted", 737, Kind::kFlag, [](const R& r) { return Str(int{r.SysopChatted()}); }},
        {"CarrierLost", 740, Kind::kFlag, [](const R& r) { return Str(int{r.CarrierLost()}); }},
        {"FlagS", 754, Kind::kFlag, [](const R& r) { return Str(int{r.FlagS()}); }},
        {"FlagC", 755, Kind::kFlag, [](const R& r) { return Str(int{r.FlagC()}); }},
        {"StatusLineOn", 756, Kind::kFlag, [](const R& r) { return Str(int{r.StatusLineOn()}); }},
        {"CaptureOn", 757, Kind::kFlag, [](const R& r) { return Str(int{r.CaptureOn()}); }},
        {"FlagF", 758, Kind::kFlag, [](const R& r) { return Str(int{r.FlagF()}); }},
        {"PagePending", 760, Kind::kFlag, [](const R& r) { return Str(int{r.PagePending()}); }},
        {"GraphicsCode", 761, Kind::kString, [](const R& r) { return Str(r.GraphicsCode()); }},
        {"LocalMode", 765, Kind::kFlag, [](const R& r) { return Str(int{r.LocalMode()}); }},
        {"BaudRate", 1114, Kind::kInt32, [](const R& r) { return Str(r.BaudRate()); }},
    };
    for (const auto& c : cases) CheckLayout(c);
    EXPECT_EQ(sizeof(R::bytes), 1453u);

    // The fields the door writes land where the BBS reads them.
    R rec;
    rec.SetSecondsAllowed(-2);
    rec.SetSysopChatted(true);
    rec.SetCarrierLost(true);
    rec.SetPagePending(true);
    EXPECT_EQ(rec.bytes[368], 0xFE);
    EXPECT_EQ(rec.bytes[371], 0xFF);
    EXPECT_EQ(rec.bytes[737] + rec.bytes[740] + rec.bytes[760], 3);
}

TEST(RecordLayout, BbsConfigFieldsAtTheirDocumentedOffsets) {
    using R = door::BbsConfigRecord;
    const LayoutCase<R> cases[] = {
        {"DoorFileDir", 174, Kind::kString, [](const R& r) { return Str(r.DoorFileDir()); }},
        {"CaptureDir", 723, Kind::kString, [](const R& r) { return Str(r.CaptureDir()); }},
        {"ComIrq", 845, Kind::kByte, [](const R& r) { return Str(r.ComIrq()); }},
        {"ComVector", 846, Kind::kString, [](const R& r) { return Str(r.ComVector()); }},
        {"ComBase", 850, Kind::kString, [](const R& r) { return Str(r.ComBase()); }},
        {"ComPort", 857, Kind::kByte, [](const R& r) { return Str(r.ComPort()); }},
        {"StatusFore", 1546, Kind::kByte, [](const R& r) { return Str(r.StatusFore()); }},
        {"StatusBack", 1547, Kind::kByte, [](const R& r) { return Str(r.StatusBack()); }},
        {"StatusPageFore", 1548, Kind::kByte, [](const R& r) { return Str(r.StatusPageFore()); }},
        {"NoLocalAnsiColor", 1553, Kind::kFlag,
         [](const R& r) { return Str(int{r.NoLocalAnsiColor()}); }},
        {"SysopMacro 1", 2313, Kind::kString, [](const R& r) { return Str(r.SysopMacro(1)); }},
        {"SysopMacro 11", 2313 + 66 * 10, Kind::kString,
         [](const R& r) { return Str(r.SysopMacro(11)); }},
        {"SysopMacro 20", 2313 + 66 * 19, Kind::kString,
         [](const R& r) { return Str(r.SysopMacro(20)); }},
    };
    for (const auto& c : cases) CheckLayout(c);
    EXPECT_EQ(sizeof(R::bytes), 10000u);
}

// Every field the door reads, from the whole record and from the door's kept copy.
template <class R>
std::string ConfigFields(const R& r) {
    std::string s = Str(r.DoorFileDir()) + "|" + Str(r.CaptureDir()) + "|" + Str(r.ComIrq()) + "|" +
                    Str(r.ComVector()) + "|" + Str(r.ComBase()) + "|" + Str(r.ComPort()) + "|" +
                    Str(r.StatusFore()) + "|" + Str(r.StatusBack()) + "|" +
                    Str(r.StatusPageFore()) + "|" + Str(int{r.NoLocalAnsiColor()});
    for (int k = 1; k <= 20; ++k) s += "|" + Str(r.SysopMacro(k));
    return s;
}

TEST(RecordLayout, KeptConfigCopyReadsEveryFieldAsTheWholeRecord) {
    // Bytes that differ from place to place, and string fields whose length bytes claim
    // more than their rooms (DoorFileDir's 548 characters are more than a Text holds).
    door::BbsConfigRecord whole;
    for (std::size_t i = 0; i < whole.bytes.size(); ++i)
        whole.bytes[i] = static_cast<std::uint8_t>(' ' + i % 90);
    for (std::size_t off : {174, 723, 846, 850, 2313, 2313 + 66 * 19}) whole.bytes[off] = 0xFF;
    whole.bytes[1553] = 0;
    door::BbsConfigKept kept;
    door::cfg::ReadKept(
        kept.bytes.data(), [&](std::size_t offset, std::uint8_t* to, std::size_t size) {
            std::copy_n(whole.bytes.begin() + static_cast<std::ptrdiff_t>(offset), size, to);
        });
    EXPECT_EQ(ConfigFields(kept), ConfigFields(whole));
    EXPECT_EQ(kept.DoorFileDir().len, 255);
    EXPECT_LT(sizeof(kept.bytes), 2000u);

    // The setters take the record's offsets on either: what the drop file and the tests set
    // reads back the same.
    door::BbsConfigRecord set_whole;
    door::BbsConfigKept set_kept;
    auto set = [](auto& r) {
        r.SetString(door::cfg::kDoorFileDir, door::cfg::kDoorFileDirRoom, std::string(300, 'D'));
        r.SetString(door::cfg::kCaptureDir, door::cfg::kCaptureDirRoom, "C:\\CAP");
        r.SetString(door::cfg::kComBase, door::cfg::kComBaseRoom, "$2F8");
        r.SetByte(door::cfg::kComPort, 2);
        r.SetByte(door::cfg::kStatusPageFore, 14);
        r.SetFlag(door::cfg::kNoLocalAnsiColor, true);
        r.SetByte(9999, 1);  // past what the door keeps: not stored in its copy
    };
    set(set_whole);
    set(set_kept);
    EXPECT_EQ(ConfigFields(set_kept), ConfigFields(set_whole));
}

TEST(RecordLayout, GraphicsCodeIsAnsiOnlyAsExactlyThreeLetters) {
    struct Case {
        std::string field;  // the length byte and the room's three characters
        bool ansi;
    };
    const Case cases[] = {
        {"\x03"
         "ANS",
         true},
        {"\x03"
         "ans",
         false},
        {"\x02"
         "ANS",
         false},
        {"\x04"
         "ANS",
         false},
        {"\xFF"
         "ANS",
         false},
        {"\x03"
         "ANX",
         false},
    };
    for (const Case& c : cases) {
        door::DoorInfoRecord rec;
        for (std::size_t i = 0; i < c.field.size(); ++i)
            rec.bytes[761 + i] = static_cast<std::uint8_t>(c.field[i]);
        EXPECT_EQ(rec.GraphicsIsAnsi(), c.ansi) << "length byte " << int{rec.bytes[761]};
    }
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
