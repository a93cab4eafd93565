// The status panel: the cells (characters and attributes) of each item for a table of
// record values, each drawing mode, the free-memory figure, the once-a-second refresh,
// the switch keys, the capture key, and F10 turning the panel off and on.
#include "door/status.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "door/colorcode.h"
#include "door/input.h"
#include "door/records.h"
#include "door/state.h"
#include "platform/host/pc/pc.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "tests/door/input_fixture.h"

namespace inputtest {
namespace {

namespace info = door::info;

constexpr std::uint8_t kNormal = 0x1F;  // the tree's status colours: white on blue

void SetSecondsLeft(std::int32_t left) {
    door::DoorInfo.SetSecondsAllowed(left + door::ElapsedSeconds(door::DoorStartTick));
}

void SetReal(std::size_t off, double v) { __builtin_memcpy(&door::DoorInfo.bytes[off], &v, 8); }

struct ItemCase {
    const char* name;
    std::function<void()> set;
    int row, column;
    std::string text;
};

void PrintTo(const ItemCase& c, std::ostream* os) { *os << c.name; }

class StatusItems : public InputTest, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(StatusItems, DrawnWithEverything) {
    const ItemCase& c = GetParam();
    tree.info.SetFlag(info::kStatusLineOn, true);
    Start();
    c.set();
    door::DrawStatus(door::StatusMode::kAll);
    EXPECT_EQ(ScreenRow(c.row).substr(static_cast<std::size_t>(c.column - 1), c.text.size()),
              c.text);
    for (std::size_t i = 0; i < c.text.size(); ++i)
        EXPECT_EQ(ScreenAttr(c.row, c.column + static_cast<int>(i)), kNormal)
            << "column " << c.column + i;
}

auto Name(const char* s) {
    return [s] { door::DoorInfo.SetString(info::kUserName, info::kUserNameRoom, s); };
}

const ItemCase kItems[] = {
    {"LongNameIsCut", Name("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"), 1, 1,
     "ABCDEFGHIJKLMNOPQRSTUVWXYZ01 "},
    {"ShortNameIsPadded", Name("ADA L"), 1, 1, "ADA L" + std::string(23, ' ') + " "},
    {"SecondText",
     [] { door::DoorInfo.SetString(info::kUserInfo, info::kUserInfoRoom, "Somewhere"); }, 2, 1,
     "Somewhere" + std::string(19, ' ')},
    {"TimeLeft125", [] { SetSecondsLeft(125); }, 1, 43, "Left: 2          "},
    {"TimeLeftMinus30", [] { SetSecondsLeft(-30); }, 1, 43, "Left: 0          "},
    {"TimeLeftMinus90", [] { SetSecondsLeft(-90); }, 1, 43, "Left: -1         "},
    {"SecurityLevel5", [] { door::DoorInfo.SetByte(info::kSecurityLevel, 5); }, 1, 30,
     "SecLvl:[5  ]"},
    {"SecurityLevel255", [] { door::DoorInfo.SetByte(info::kSecurityLevel, 255); }, 1, 30,
     "SecLvl:[255]"},
    {"ConferenceAccess",
     [] { door::DoorInfo.SetString(info::kConfAccess, info::kConfAccessRoom, "abcdef"); }, 2, 30,
     "CnfAxs:[ABC]"},
    {"SwitchesAnsi", [] {}, 1, 61, "Flags:[Ascqf-]"},
    {"SwitchesPlainTextWithS",
     [] {
         __builtin_memcpy(door::GraphicsMode, "ASC", 4);
         door::DoorInfo.SetFlag(info::kFlagS, true);
     },
     1, 61, "Flags:[aScqf-]"},
    {"SwitchesAllOn",
     [] {
         for (std::size_t f : {info::kFlagS, info::kFlagC, info::kCaptureOn, info::kFlagF})
             door::DoorInfo.SetFlag(f, true);
     },
     1, 61, "Flags:[ASCQF-]"},
    {"Uploads",
     [] {
         SetReal(info::kUploadTotal, 1234.6);
         door::DoorInfo.SetInt32(info::kUploadCount, 7);
     },
     2, 43, "UL:1235(7)      "},
    {"DownloadsRoundHalfAwayFromZero",
     [] {
         SetReal(info::kDownloadTotal, 2.5);
         door::DoorInfo.SetInt32(info::kDownloadCount, 0);
     },
     2, 62, "DL:3(0)            "},
    {"NegativeFigures",
     [] {
         SetReal(info::kUploadTotal, -1.5);
         door::DoorInfo.SetInt32(info::kUploadCount, -4);
     },
     2, 43, "UL:-2(-4)       "},
    {"FiguresBeyond32Bits",
     [] {
         SetReal(info::kDownloadTotal, 10000000000.0);
         door::DoorInfo.SetInt32(info::kDownloadCount, 1);
     },
     2, 62, "DL:10000000000(1)  "},
    {"BelowOneHalfShowsZero",
     [] {
         SetReal(info::kUploadTotal, 0.49999);
         door::DoorInfo.SetInt32(info::kUploadCount, 0);
     },
     2, 43, "UL:0(0)         "},
    {"OneHalfRoundsUp",
     [] {
         SetReal(info::kUploadTotal, 0.5);
         door::DoorInfo.SetInt32(info::kUploadCount, 1);
     },
     2, 43, "UL:1(1)         "},
    {"HugeFiguresShowNines",
     [] {
         SetReal(info::kUploadTotal, 1e300);
         door::DoorInfo.SetInt32(info::kUploadCount, 1);
     },
     2, 43, "UL:9999999999999999"},
    {"LongFiguresAreCut",
     [] {
         SetReal(info::kUploadTotal, 12345678901234568.0);
         door::DoorInfo.SetInt32(info::kUploadCount, 3);
     },
     2, 43, "UL:1234567890123456"},
};

INSTANTIATE_TEST_SUITE_P(Status, StatusItems, ::testing::ValuesIn(kItems),
                         [](const auto& info) { return std::string(info.param.name); });

// Leaves between target and target + 16 bytes free on the heap.
void LeaveFree(std::uint32_t target) {
    while (platform::MemAvail() > target + 65520u) {
        ASSERT_NE(platform::AllocBlock(65520), nullptr);
    }
    auto rest = static_cast<std::uint16_t>((platform::MemAvail() - target) & ~15u);
    if (rest != 0) {
        ASSERT_NE(platform::AllocBlock(rest), nullptr);
    }
    ASSERT_GE(platform::MemAvail(), target);
    ASSERT_LT(platform::MemAvail(), target + 16);
}

TEST_F(InputTest, FreeMemoryInThousandsOfBytes) {
    tree.info.SetFlag(info::kStatusLineOn, true);
    Start();
    ASSERT_GT(platform::MemAvail(), 312345u) << "the heap is smaller than the case needs";
    LeaveFree(312345);
    door::DrawStatus(door::StatusMode::kTimeLeft);
    EXPECT_EQ(ScreenRow(1).substr(75), "312kb");
    LeaveFree(980);
    door::DrawStatus(door::StatusMode::kTimeLeft);
    EXPECT_EQ(ScreenRow(1).substr(75), "  0kb");
    EXPECT_EQ(ScreenAttr(1, 76), kNormal);
}

TEST_F(InputTest, PagePendingBlinksTheNameOnly) {
    tree.info.SetFlag(info::kStatusLineOn, true);
    tree.info.SetFlag(info::kPagePending, true);
    Start();
    // StatusPageFore 14 + blink on blue.
    for (int c = 1; c <= 28; ++c) EXPECT_EQ(ScreenAttr(1, c), 0x9E) << c;
    EXPECT_EQ(ScreenAttr(2, 1), kNormal);
    EXPECT_EQ(ScreenAttr(1, 43), kNormal);
    EXPECT_EQ(ScreenRow(1).substr(0, 10), "ADA CALLER");
}

// What each mode leaves on rows 1 and 2, drawn over a screen filled with '#' in 0x4E.
struct ModeCase {
    std::uint8_t mode;
    bool empty_name;
    std::string row1, row2;  // '#' for an untouched cell
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << "mode " << int(c.mode); }

class DrawModes : public InputTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(DrawModes, DrawOnlyTheirItems) {
    const ModeCase& c = GetParam();
    tree.info.SetFlag(info::kStatusLineOn, true);
    if (c.empty_name) tree.info.SetString(info::kUserName, info::kUserNameRoom, "");
    Start();
    LeaveFree(99000);
    SetSecondsLeft(600);
    for (int r = 1; r <= 2; ++r)
        for (int col = 1; col <= 80; ++col) {
            auto off = static_cast<std::uint16_t>(((r - 1) * 80 + col - 1) * 2);
            *host::ThePc().Linear(0xB800, off) = '#';
            *host::ThePc().Linear(0xB800, static_cast<std::uint16_t>(off + 1)) = 0x4E;
        }
    std::uint8_t x = platform::WhereX(), y = platform::WhereY();
    door::DrawStatus(static_cast<door::StatusMode>(c.mode));
    EXPECT_EQ(ScreenRow(1), c.row1);
    EXPECT_EQ(ScreenRow(2), c.row2);
    for (int r = 1; r <= 2; ++r)
        for (int col = 1; col <= 80; ++col) {
            std::uint8_t want =
                c.mode == 6
                    ? 0
                    : (ScreenRow(r)[static_cast<std::size_t>(col - 1)] == '#' ? 0x4E : kNormal);
            ASSERT_EQ(ScreenAttr(r, col), want) << "row " << r << " column " << col;
        }
    EXPECT_EQ(platform::WhereX(), x);  // the console cursor stays put
    EXPECT_EQ(platform::WhereY(), y);
}

std::string Hashes(int n) { return std::string(static_cast<std::size_t>(n), '#'); }

const std::string kRow1All =
    "ADA CALLER                  #SecLvl:[0  ]#Left: 10         #Flags:[Ascqf-]# 99kb";
const std::string kRow2All =
    "Spin Cycle BBS              #CnfAxs:[0-9]#UL:0(0)            DL:0(0)            ";

const ModeCase kModes[] = {
    {0, false, Hashes(80), Hashes(80)},
    {1, false, kRow1All, kRow2All},
    {2, false, "ADA CALLER                  " + Hashes(52),
     "Spin Cycle BBS              " + Hashes(52)},
    {3, false, Hashes(42) + "Left: 10         " + Hashes(16) + " 99kb", Hashes(80)},
    {3, true, Hashes(75) + " 99kb", Hashes(80)},
    {4, false, std::string(80, ' '), std::string(80, ' ')},
    {5, false, Hashes(60) + "Flags:[Ascqf-]" + Hashes(6), Hashes(80)},
    {6, false, std::string(80, ' '), std::string(80, ' ')},
    {7, false, Hashes(80), Hashes(80)},
};

INSTANTIATE_TEST_SUITE_P(Status, DrawModes, ::testing::ValuesIn(kModes), [](const auto& info) {
    return "Mode" + std::to_string(info.param.mode) + (info.param.empty_name ? "WithoutName" : "");
});

TEST_F(InputTest, StatusWriteStopsAtTheEndOfTheScreen) {
    Start();
    *host::ThePc().Linear(0xB800, 4000) = 0x55;
    door::StatusWrite(75, 25, "0123456789", 7, 0);
    EXPECT_EQ(ScreenRow(25).substr(74), "012345");
    EXPECT_EQ(ScreenAttr(25, 80), 0x07);
    EXPECT_EQ(*host::ThePc().Linear(0xB800, 4000), 0x55);
    // Past column 80 a text goes on in the next row, as the memory lies.
    door::StatusWrite(78, 1, "abcde", 7, 0);
    EXPECT_EQ(ScreenRow(1).substr(77), "abc");
    EXPECT_EQ(ScreenRow(2).substr(0, 2), "de");
}

TEST_F(InputTest, TimeLeftIsRefreshedOnceASecond) {
    tree.info.SetFlag(info::kStatusLineOn, true);
    tree.info.SetInt32(info::kSecondsAllowed, 1830);
    Start();
    EXPECT_EQ(ScreenRow(1).substr(42, 8), "Left: 30");
    std::uint8_t x = platform::WhereX(), y = platform::WhereY();
    // 32 s of machine time are 582 ticks: 31 whole seconds of 18.2 ticks.
    ASSERT_EQ(PollFor(32), -1);
    EXPECT_EQ(ScreenRow(1).substr(42, 8), "Left: 29");
    EXPECT_EQ(platform::WhereX(), x);
    EXPECT_EQ(platform::WhereY(), y);
    // The refresh is due every second, so the field is never more than a second behind.
    door::LastStatusTick = platform::BiosTicks();
    EXPECT_EQ(door::SecondsToStatusRefresh(), 1);
    ASSERT_EQ(PollFor(0.5), -1);
    EXPECT_GE(door::SecondsToStatusRefresh(), 0);
}

TEST_F(InputTest, PgUpRedrawsTheTimeLeft) {
    tree.info.SetFlag(info::kStatusLineOn, true);
    tree.info.SetInt32(info::kSecondsAllowed, 630);
    Start();
    Keys("pgup");
    door::PollKey();
    EXPECT_EQ(ScreenRow(1).substr(42, 9), "Left: 15 ");
}

TEST_F(InputTest, SwitchKeysToggleAndRedrawTheFlags) {
    tree.info.SetFlag(info::kStatusLineOn, true);
    Start();
    struct Step {
        const char* key;
        const char* flags;
    } steps[] = {{"alt-a", "Flags:[ascqf-]"}, {"alt-s", "Flags:[aScqf-]"},
                 {"alt-c", "Flags:[aSCqf-]"}, {"alt-f", "Flags:[aSCqF-]"},
                 {"alt-a", "Flags:[ASCqF-]"}, {"alt-s", "Flags:[AsCqF-]"}};
    for (const Step& s : steps) {
        Keys(s.key);
        EXPECT_EQ(door::PollKey(), 0);
        EXPECT_EQ(ScreenRow(1).substr(60, 14), s.flags) << s.key;
        EXPECT_FALSE(door::SysopInterrupt);
    }
    EXPECT_STREQ(door::GraphicsMode, "ANS");
    Keys("alt-x");
    EXPECT_EQ(PollFor(1), 0);
    door::DoorInfoRecord rec = WrittenRecord();
    EXPECT_FALSE(rec.FlagS());
    EXPECT_TRUE(rec.FlagC());
    EXPECT_TRUE(rec.FlagF());
}

TEST_F(InputTest, AltQOpensAndClosesTheCaptureFile) {
    tree.info.SetFlag(info::kStatusLineOn, true);
    tree.WriteFile("BBS/NODE1/NMCAP1.CAP", std::string("old\x1a", 4));
    Start();
    door::WriteColor("before ");
    Keys("alt-q");
    door::PollKey();
    EXPECT_TRUE(door::DoorInfo.CaptureOn());
    EXPECT_EQ(ScreenRow(1).substr(60, 14), "Flags:[AscQf-]");
    door::WriteColor("kept ");
    Keys("alt-q");
    door::PollKey();
    EXPECT_FALSE(door::DoorInfo.CaptureOn());
    EXPECT_EQ(ScreenRow(1).substr(60, 14), "Flags:[Ascqf-]");
    door::WriteColor("after ");
    EXPECT_EQ(tree.ReadFile("BBS/NODE1/NMCAP1.CAP"), "oldkept ");
    // A second round appends to the same file; the exit step closes it.
    Keys("alt-q");
    door::PollKey();
    door::WriteColor("again");
    Keys("alt-x");
    EXPECT_EQ(PollFor(1), 0);
    EXPECT_EQ(tree.ReadFile("BBS/NODE1/NMCAP1.CAP"), "oldkept again");
    EXPECT_TRUE(WrittenRecord().CaptureOn());
}

TEST_F(InputTest, AltQCreatesAMissingCaptureFile) {
    Start();
    Keys("alt-q");
    door::PollKey();
    door::WriteColor("new");
    Keys("alt-q");
    door::PollKey();
    EXPECT_EQ(tree.ReadFile("BBS/NODE1/NMCAP1.CAP"), "new");
}

TEST_F(InputTest, F10OffAndOnKeepsTheCursorOnItsScreenRow) {
    tree.info.SetFlag(info::kStatusLineOn, true);
    Start();
    door::WriteColor("one\r\ntwo\r\nthree\r\nfour");  // the cursor on screen row 6
    ASSERT_EQ(platform::CurrentWindow().top, 3);
    std::uint8_t x = platform::WhereX();
    std::uint8_t screen_row = static_cast<std::uint8_t>(platform::WhereY() + 2);

    Keys("f10");
    door::PollKey();
    EXPECT_FALSE(door::DoorInfo.StatusLineOn());
    EXPECT_EQ(platform::CurrentWindow().top, 1);
    EXPECT_EQ(platform::CurrentWindow().bottom, 25);
    EXPECT_EQ(platform::WhereY(), screen_row);
    EXPECT_EQ(platform::WhereX(), x);
    EXPECT_EQ(ScreenRow(1), std::string(80, ' '));
    EXPECT_EQ(ScreenAttr(1, 1), 0x00);
    EXPECT_EQ(ScreenAttr(2, 80), 0x00);

    Keys("f10");
    door::PollKey();
    EXPECT_TRUE(door::DoorInfo.StatusLineOn());
    EXPECT_EQ(platform::CurrentWindow().top, 3);
    EXPECT_EQ(platform::WhereY() + 2, screen_row);
    EXPECT_EQ(platform::WhereX(), x);
    EXPECT_EQ(ScreenRow(1).substr(0, 10), "ADA CALLER");
    EXPECT_EQ(ScreenAttr(1, 29), kNormal);  // blanked in the status colours first
    EXPECT_FALSE(door::SysopInterrupt);
}

TEST_F(InputTest, F10OnWithTheCursorInThePanelRowsWritesBelowThePanel) {
    for (int row : {1, 2}) {
        SCOPED_TRACE("cursor on screen row " + std::to_string(row));
        tree.info.SetFlag(info::kStatusLineOn, false);
        Start();
        door::WriteColor(row == 1 ? "top" : "top\r\nnext");
        Keys("f10");
        door::PollKey();
        ASSERT_TRUE(door::DoorInfo.StatusLineOn());
        door::WriteColor("\r\nbelow");
        EXPECT_EQ(ScreenRow(1).substr(0, 10), "ADA CALLER");
        EXPECT_EQ(ScreenRow(2).find("below"), std::string::npos);
        EXPECT_GE(door::CurRow, 3);
        bool shown = false;
        for (int r = 3; r <= 5; ++r)
            shown = shown || ScreenRow(r).find("below") != std::string::npos;
        EXPECT_TRUE(shown);
        TearDown();
    }
}

TEST_F(InputTest, RestoreWindowKeepsTheWindowCoordinates) {
    tree.info.SetFlag(info::kStatusLineOn, true);
    Start();
    platform::Window(1, 1, 80, 25);
    platform::GotoXY(7, 9);
    door::RestoreWindow();
    EXPECT_EQ(platform::CurrentWindow().top, 3);
    EXPECT_EQ(platform::CurrentWindow().bottom, door::WindowBottom);
    EXPECT_EQ(platform::WhereX(), 7);
    EXPECT_EQ(platform::WhereY(), 9);
}

}  // namespace
}  // namespace inputtest
