// Video adapters: what each one's BIOS answers to the detection calls, the text mode
// services and the BIOS data area they keep, and the retrace bits of the status port.
#include <ostream>
#include <string>

#include "hw_fixture.h"
#include "platform/host/pc/config.h"
#include "platform/host/pc/video.h"

namespace hwtest {
namespace {

using platform::Regs;

struct AdapterCase {
    const char* adapter;
    int mode;
    bool vga_answers;    // int 10h AX=1C00h: AL = 1Ch
    bool mcga_answers;   // AX=1200h BL=32h: AL = 12h
    int ega_bh;          // AH=12h BX=FF10h: BH, or -1 when CX stays FFFFh
    bool colour_status;  // port 3DAh present
    friend void PrintTo(const AdapterCase& c, std::ostream* os) {
        *os << c.adapter << " mode " << c.mode;
    }
};

class Adapters : public Machine, public ::testing::WithParamInterface<AdapterCase> {
protected:
    void SetUp() override {
        Machine::SetUp();
        host::MachineConfig s;
        s.adapter = GetParam().adapter;
        s.mode = GetParam().mode;
        host::InstallVideo(*pc, s);
    }
    Regs Call(Regs r) {
        platform::BiosCall(0x10, r);
        return r;
    }
};

TEST_P(Adapters, AnswerTheDetectionCallsAsTheirBios) {
    const AdapterCase& c = GetParam();
    Regs r;
    r.ax = 0x1C00;
    r.cx = 0xFFFF;
    EXPECT_EQ(Call(r).al() == 0x1C, c.vga_answers);
    r = {};
    r.ax = 0x1200;
    r.bx = 0x0032;
    EXPECT_EQ(Call(r).al() == 0x12, c.mcga_answers);
    r = {};
    r.ax = 0x1200;
    r.bx = 0xFF10;
    r.cx = 0xFFFF;
    Regs out = Call(r);
    if (c.ega_bh < 0) {
        EXPECT_EQ(out.cx, 0xFFFF);
        EXPECT_EQ(out.bx, 0xFF10) << "registers unchanged";
    } else {
        EXPECT_NE(out.cx, 0xFFFF);
        EXPECT_EQ(out.bh(), c.ega_bh);
    }
    r = {};
    r.ax = 0x0F00;
    out = Call(r);
    EXPECT_EQ(out.al(), c.mode);
    EXPECT_EQ(out.ah(), 80);
    EXPECT_EQ(out.bh(), 0);
    EXPECT_EQ(platform::PortIn(0x3DA) != 0xFF, c.colour_status);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Adapters,
                         ::testing::Values(AdapterCase{"mda", 7, false, false, -1, false},
                                           AdapterCase{"cga", 3, false, false, -1, true},
                                           AdapterCase{"ega", 3, false, false, 0, true},
                                           AdapterCase{"ega", 7, false, false, 0,
                                                       true},  // + a mono display
                                           AdapterCase{"ega-mono", 7, false, false, 1, false},
                                           AdapterCase{"mcga", 3, false, true, -1, true},
                                           AdapterCase{"vga", 3, true, true, 0, true},
                                           AdapterCase{"vga", 7, true, true, 1, true}));

class Video : public Machine {
protected:
    void Install(const char* adapter, int mode) {
        host::MachineConfig s;
        s.adapter = adapter;
        s.mode = mode;
        host::InstallVideo(*pc, s);
    }
};

TEST_F(Video, SetModeClearsMemoryAndFillsTheBiosDataArea) {
    Install("vga", 3);
    platform::PokeWord(0xB000, 0, 0x1F41);
    platform::PokeByte(0x40, 0x84, 0);
    Regs r;
    r.ax = 0x0007;
    platform::BiosCall(0x10, r);
    EXPECT_EQ(platform::PeekWord(0xB000, 0), 0x0720);
    EXPECT_EQ(platform::PeekWord(0xB000, 3998), 0x0720);
    EXPECT_EQ(platform::PeekByte(0x40, 0x49), 7);
    EXPECT_EQ(platform::PeekWord(0x40, 0x4A), 80);
    EXPECT_EQ(platform::PeekByte(0x40, 0x84), 24);
    host::VideoInfo v = host::CurrentVideo();
    EXPECT_EQ(v.mode, 7);
    EXPECT_EQ(v.text_segment, 0xB000);
    // Bit 7 of the mode keeps the screen.
    platform::PokeWord(0xB800, 160, 0x4E58);
    r.ax = 0x0083;
    platform::BiosCall(0x10, r);
    EXPECT_EQ(platform::PeekWord(0xB800, 160), 0x4E58);
    EXPECT_EQ(host::CurrentVideo().text_segment, 0xB800);
}

TEST_F(Video, CursorShapeAndPositionRoundTrip) {
    Install("cga", 3);
    host::VideoInfo v = host::CurrentVideo();
    EXPECT_EQ(v.cursor_start, 6);
    EXPECT_EQ(v.cursor_end, 7);
    EXPECT_TRUE(v.cursor_visible);
    Regs r;
    r.ax = 0x0200;
    r.dx = Regs::Pair(12, 40);  // row 12, column 40
    platform::BiosCall(0x10, r);
    r = {};
    r.ax = 0x0100;
    r.cx = 0x2000;  // start line bit 5: cursor off
    platform::BiosCall(0x10, r);
    EXPECT_EQ(platform::PeekWord(0x40, 0x50), 0x0C28);
    EXPECT_EQ(platform::PeekWord(0x40, 0x60), 0x2000);
    r = {};
    r.ax = 0x0300;
    platform::BiosCall(0x10, r);
    EXPECT_EQ(r.dx, 0x0C28);
    EXPECT_EQ(r.cx, 0x2000);
    v = host::CurrentVideo();
    EXPECT_EQ(v.cursor_row, 12);
    EXPECT_EQ(v.cursor_col, 40);
    EXPECT_FALSE(v.cursor_visible);
}

TEST_F(Video, BadSettingsAreRejected) {
    EXPECT_THROW(Install("hercules", 7), std::runtime_error);
    EXPECT_THROW(Install("vga", 13), std::runtime_error);
}

// The retrace bits over a second of machine time: a display line of 15.7 kHz whose drawn
// part leaves bit 0 clear, and about 60 vertical retraces with bit 3 set.
TEST(CrtStatus, RetraceBitsFollowMachineTime) {
    constexpr host::Nanos kStep = 997;  // not a divisor of the line time
    long samples = 0, blank = 0, vsync = 0, vsync_starts = 0, hblank_starts = 0;
    bool was_vsync = false, was_blank = false;
    for (host::Nanos t = 0; t < 1'000'000'000; t += kStep, ++samples) {
        std::uint8_t v = host::CrtStatus(t, false);
        bool b = v & 0x01, vs = v & 0x08;
        blank += b;
        vsync += vs;
        if (vs && !was_vsync) ++vsync_starts;
        if (b && !was_blank) ++hblank_starts;
        if (vs) {
            EXPECT_TRUE(b) << "vertical retrace is blank too";
        }
        was_vsync = vs;
        was_blank = b;
    }
    EXPECT_NEAR(vsync_starts, 60, 1);
    // One blanking start per drawn line: 200 lines a frame.
    EXPECT_NEAR(hblank_starts, 60 * 200, 150);
    EXPECT_NEAR(double(blank) / samples, 1.0 - (200.0 / 262) * (640.0 / 912), 0.01);
    EXPECT_NEAR(double(vsync) / samples, 16.0 / 262, 0.005);
}

TEST_F(Video, StatusPortReadsChangeWhilePolling) {
    Install("cga", 3);
    // A retrace wait as a snow-free writer does it: bit 0 is seen both clear and set
    // within a few dozen polls.
    bool seen_clear = false, seen_set = false;
    for (int i = 0; i < 200; ++i) {
        std::uint8_t v = platform::PortIn(0x3DA);
        (v & 1 ? seen_set : seen_clear) = true;
    }
    EXPECT_TRUE(seen_clear);
    EXPECT_TRUE(seen_set);
}

}  // namespace
}  // namespace hwtest
