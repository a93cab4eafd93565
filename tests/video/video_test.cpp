// Adapter detection against each adapter's BIOS answers, and the direct writes: offsets,
// wrapping, clipping at the screen's edges and the CGA's retrace wait.
#include <gtest/gtest.h>

#include <vector>

#include "door/status.h"
#include "platform/host/board.h"
#include "platform/host/pc/pc.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "tests/door/door_fixture.h"
#include "video/screen.h"

namespace {

using spintest::LocalAttr;
using spintest::LocalChar;

// How one adapter's video BIOS answers the three detection calls.
struct AdapterCase {
    const char* name;
    std::uint8_t mode;
    bool vga;    // knows function 1Ch
    bool mcga;   // answers function 12h, BL = 32h
    int ega_bh;  // EGA information: -1 not an EGA, else the BH it returns
    video::Adapter expected;
    std::uint16_t segment;
};

const AdapterCase kAdapters[] = {
    {"VGA colour", 3, true, true, 0, video::kVga, 0xB800},
    {"VGA in mode 7", 7, true, true, 1, video::kVga, 0xB000},
    {"MCGA", 3, false, true, -1, video::kMcga, 0xB800},
    {"EGA colour", 3, false, false, 0, video::kEga, 0xB800},
    {"EGA mono", 7, false, false, 1, video::kEga, 0xB000},
    {"colour EGA while mode 7 (an MDA is active)", 7, false, false, 0, video::kMda, 0xB000},
    {"mono EGA while mode 3 (a CGA is active)", 3, false, false, 1, video::kCga, 0xB800},
    {"EGA answering an unknown BH", 3, false, false, 2, video::kCga, 0xB800},
    {"CGA", 3, false, false, -1, video::kCga, 0xB800},
    {"MDA", 7, false, false, -1, video::kMda, 0xB000},
};

void InstallFakeVideoBios(const AdapterCase& a) {
    host::ThePc().SetBios(0x10, [a](platform::Regs& r) {
        switch (r.ah()) {
            case 0x0F:
                r.ax = platform::Regs::Pair(80, a.mode);
                break;
            case 0x1C:
                if (a.vga) r.ax = 0x001C;
                break;
            case 0x12:
                if (r.bl() == 0x32 && (a.vga || a.mcga)) r.ax = 0x0012;
                if (r.bl() == 0x10 && a.ega_bh >= 0) {
                    r.bx = platform::Regs::Pair(static_cast<std::uint8_t>(a.ega_bh), 3);  // 256K
                    r.cx = 0x0009;  // switch settings
                }
                break;
            default:
                break;
        }
    });
}

class VideoTest : public spintest::DoorTest {};

TEST_F(VideoTest, DetectionFindsTheActiveAdapterSegmentAndSnowWait) {
    for (const AdapterCase& a : kAdapters) {
        InstallFakeVideoBios(a);
        EXPECT_EQ(video::DetectAdapter(), a.expected) << a.name;
        video::DetectScreen();
        EXPECT_EQ(video::ScreenSegment, a.segment) << a.name;
        EXPECT_EQ(video::SnowWait, a.expected == video::kCga) << a.name;
    }
}

TEST_F(VideoTest, OffsetsCountFromTheTopLeftCell) {
    EXPECT_EQ(video::ScreenOffset(1, 1), 0);
    EXPECT_EQ(video::ScreenOffset(1, 80), 158);
    EXPECT_EQ(video::ScreenOffset(2, 1), 160);
    EXPECT_EQ(video::ScreenOffset(25, 80), 3998);
}

// Fills the whole segment around the screen with a marker so stray writes show.
void MarkMemory(std::uint16_t seg) {
    for (std::uint32_t off = 0; off < 0x10000; ++off)
        *host::ThePc().Linear(seg, static_cast<std::uint16_t>(off)) = 0xEE;
    for (int b = 1; b <= 16; ++b)
        *host::ThePc().Linear(static_cast<std::uint16_t>(seg - 1),
                              static_cast<std::uint16_t>(16 - b)) = 0xEE;
}
int MarkedBytesOutside(std::uint16_t seg) {
    int changed = 0;
    for (std::uint32_t off = 4000; off < 0x10000; ++off)
        changed += *host::ThePc().Linear(seg, static_cast<std::uint16_t>(off)) != 0xEE;
    for (int b = 0; b < 16; ++b)
        changed += *host::ThePc().Linear(static_cast<std::uint16_t>(seg - 1),
                                         static_cast<std::uint16_t>(b)) != 0xEE;
    return changed;
}

TEST_F(VideoTest, TextRunsOnIntoTheNextRowAndStopsAtTheScreensEdges) {
    video::SnowWait = false;
    const std::uint16_t seg = video::ScreenSegment;
    MarkMemory(seg);

    video::VideoWrite(platform::Text(std::string(80, 'a') + "b"), 1, 1, 0x1E);
    EXPECT_EQ(LocalChar(1, 80), 'a');
    EXPECT_EQ(LocalChar(2, 1), 'b');
    EXPECT_EQ(LocalAttr(2, 1), 0x1E);
    EXPECT_EQ(static_cast<std::uint8_t>(LocalChar(2, 2)), 0xEE);

    video::VideoWrite(platform::Text(""), 3, 1, 0x07);
    EXPECT_EQ(static_cast<std::uint8_t>(LocalChar(3, 1)), 0xEE);

    // Past row 25, column 80 nothing is written; a row or column 0 starts before the
    // screen and only the cells that land on it are written.
    video::VideoWrite(platform::Text("0123456789"), 25, 75, 0x07);
    EXPECT_EQ(LocalChar(25, 75), '0');
    EXPECT_EQ(LocalChar(25, 80), '5');
    video::VideoWrite(platform::Text("xy"), 1, 0, 0x07);
    EXPECT_EQ(LocalChar(1, 1), 'y');
    video::VideoWrite(platform::Text(std::string(85, 'z')), 0, 1, 0x07);
    EXPECT_EQ(LocalChar(1, 5), 'z');
    EXPECT_EQ(LocalChar(1, 6), 'a');
    video::VideoWrite(platform::Text("q"), 26, 1, 0x07);
    video::VideoWrite(platform::Text("q"), 255, 255, 0x07);
    video::VideoWriteChar('q', 0, 0, 0x07);
    video::VideoWriteChar('q', 26, 1, 0x07);
    EXPECT_EQ(MarkedBytesOutside(seg), 0);
}

TEST_F(VideoTest, WritesReachEveryRowOfA43Or50RowScreenAndStopAtItsEnd) {
    video::SnowWait = false;
    const std::uint16_t seg = video::ScreenSegment;
    for (int rows : {25, 43, 50}) {
        // The EGA and VGA BIOS keep the row count less one; the console follows it.
        platform::PokeByte(platform::kBiosDataSeg, platform::kBdaRowsMinus1,
                           static_cast<std::uint8_t>(rows - 1));
        platform::ConsoleInit();
        MarkMemory(seg);
        video::VideoWrite(platform::Text("last"), static_cast<std::uint8_t>(rows), 77, 0x07);
        video::VideoWriteChar('q', static_cast<std::uint8_t>(rows), 1, 0x07);
        EXPECT_EQ(LocalChar(rows, 77), 'l') << rows << " rows";
        EXPECT_EQ(LocalChar(rows, 80), 't') << rows << " rows";
        EXPECT_EQ(LocalChar(rows, 1), 'q') << rows << " rows";
        video::VideoWriteChar('q', static_cast<std::uint8_t>(rows + 1), 1, 0x07);
        int outside = 0;
        for (std::uint32_t off = rows * 160u; off < 0x10000; ++off)
            outside += *host::ThePc().Linear(seg, static_cast<std::uint16_t>(off)) != 0xEE;
        EXPECT_EQ(outside, 0) << rows << " rows";
    }
}

TEST_F(VideoTest, TheStatusPanelGoesToTheSegmentOfTheShownScreen) {
    for (const char* adapter : {"vga", "mda"}) {
        settings_.adapter = adapter;
        settings_.mode = std::string(adapter) == "mda" ? 7 : 3;
        host::SetUpPc(settings_);
        platform::RuntimeInit();
        video::DetectScreen();
        const std::uint16_t other = video::ScreenSegment == 0xB000 ? 0xB800 : 0xB000;
        *host::ThePc().Linear(other, 0) = 0xEE;
        door::StatusWrite(1, 1, platform::Text("Name"), 14, 1);
        EXPECT_EQ(LocalChar(1, 1), 'N') << adapter;
        EXPECT_EQ(LocalAttr(1, 1), 0x1E) << adapter;
        EXPECT_EQ(*host::ThePc().Linear(other, 0), 0xEE) << adapter;
    }
}

// The CGA status port: plays a fixed sequence of status values and notes, at each read,
// how many cells of the test text were already stored.
class StatusPort : public host::Device {
public:
    StatusPort(std::vector<std::uint8_t> values, std::string text)
        : values_(std::move(values)), text_(std::move(text)) {}
    std::uint8_t In(std::uint16_t) override {
        stored_at_read.push_back(Stored());
        std::uint8_t v = values_[next_ % values_.size()];
        ++next_;
        return v;
    }
    void Out(std::uint16_t, std::uint8_t) override {}
    int Stored() const {
        int n = 0;
        for (std::size_t i = 0; i < text_.size(); ++i)
            n += LocalChar(1, static_cast<int>(i) + 1) == text_[i];
        return n;
    }
    std::vector<int> stored_at_read;

private:
    std::vector<std::uint8_t> values_;
    std::string text_;
    std::size_t next_ = 0;
};

TEST_F(VideoTest, OnACgaEachCellWaitsForARetrace) {
    // Cell 1: a horizontal retrace under way (bit 0) is let pass, then the display is
    // drawing (0) until the next horizontal retrace starts. Cell 2: vertical retrace
    // (bit 3) stores at once. Cell 3: drawing, then the next horizontal retrace.
    host::ResetPc();  // a bare machine: the status port is this test's alone
    StatusPort port({0x01, 0x01, 0x00, 0x00, 0x01, 0x08, 0x00, 0x01}, "ABC");
    host::ThePc().Claim(0x3DA, 1, &port);
    video::SnowWait = true;
    video::VideoWrite(platform::Text("ABC"), 1, 1, 0x07);
    EXPECT_EQ(port.stored_at_read, (std::vector<int>{0, 0, 0, 0, 0, 1, 2, 2}));
    EXPECT_EQ(port.Stored(), 3);

    port.stored_at_read.clear();
    video::SnowWait = false;
    video::VideoWrite(platform::Text("DEF"), 2, 1, 0x07);
    EXPECT_TRUE(port.stored_at_read.empty()) << "only a CGA waits for the retrace";
    host::ThePc().Release(&port);
}

TEST_F(VideoTest, ARetraceWaitEndsOnAStatusPortThatNeverChanges) {
    // Always drawing, or stuck in a horizontal retrace: each store still happens.
    for (std::uint8_t stuck : {0x00, 0x01}) {
        host::ResetPc();
        StatusPort port({stuck}, "AB");
        host::ThePc().Claim(0x3DA, 1, &port);
        video::SnowWait = true;
        video::VideoWrite(platform::Text("AB"), 1, 1, 0x07);
        EXPECT_EQ(port.Stored(), 2) << "status " << int(stuck);
        video::SnowWait = false;
        host::ThePc().Release(&port);
    }
}

}  // namespace

namespace {

// The same detection on the emulated PC's own adapters, which answer as their BIOSes do.
struct MachineAdapterCase {
    const char* adapter;
    int mode;
    video::Adapter expected;
};

TEST_F(VideoTest, DetectionOnEachAdapterOfTheMachine) {
    const MachineAdapterCase cases[] = {
        {"vga", 3, video::kVga},      {"vga", 7, video::kVga}, {"mcga", 3, video::kMcga},
        {"ega", 3, video::kEga},      {"ega", 7, video::kMda}, {"ega-mono", 7, video::kEga},
        {"ega-mono", 3, video::kCga}, {"cga", 3, video::kCga}, {"mda", 7, video::kMda},
    };
    for (const MachineAdapterCase& c : cases) {
        settings_.adapter = c.adapter;
        settings_.mode = c.mode;
        host::SetUpPc(settings_);
        video::DetectScreen();
        EXPECT_EQ(video::VideoAdapter, c.expected) << c.adapter << " mode " << c.mode;
        EXPECT_EQ(video::ScreenSegment, c.mode == 7 ? 0xB000 : 0xB800)
            << c.adapter << " mode " << c.mode;
        EXPECT_EQ(video::SnowWait, c.expected == video::kCga) << c.adapter << " mode " << c.mode;
        // The write lands in the segment the mode uses, also through the real retrace wait.
        video::VideoWrite(platform::Text("Hi"), 2, 3, 0x4E);
        EXPECT_EQ(*host::ThePc().Linear(video::ScreenSegment, 160 + 4), 'H');
        EXPECT_EQ(*host::ThePc().Linear(video::ScreenSegment, 160 + 7), 0x4E);
    }
}

}  // namespace
