// The time slice given back while the door waits: under each host the emulated PC can
// pretend to be, the door finds the host at start-up and makes that host's release call in
// every pass of a prompt and of a drain of its send buffer; on bare DOS it makes none and
// halts until the next interrupt instead. What the caller and the sysop see, and when, is
// the same under every host.
#include <gtest/gtest.h>

#include <string>

#include "door/colorcode.h"
#include "door/display.h"
#include "door/state.h"
#include "platform/host/pc/multitasker.h"
#include "platform/runtime.h"
#include "serial/serial.h"
#include "tests/door/input_fixture.h"

namespace inputtest {
namespace {

using host::MultitaskerKind;
using host::SliceCalls;
using platform::SliceRelease;

struct Seen {
    SliceRelease detected = SliceRelease::kNone;
    SliceCalls prompt, drain;  // the calls made while the door waited at each
    double prompt_seconds = 0, drain_seconds = 0;
    std::string answer, caller;
};

SliceCalls Since(const SliceCalls& before) {
    const SliceCalls& now = host::ThePc().multitasker.calls;
    return {now.multiplex - before.multiplex, now.desqview - before.desqview,
            now.dos_idle - before.dos_idle, now.halts - before.halts};
}

// One remote call on a machine that pretends to run under `kind`: the sysop answers a
// prompt after two seconds, then the door sends more than its send buffer holds.
class SliceRun : public InputTest {
public:
    void TestBody() override {}

    Seen Run(MultitaskerKind kind) {
        SetUp();
        Seen seen;
        StartOptions options;
        options.remote = true;
        options.multitasker = kind;
        Start(options);
        seen.detected = platform::TimeSliceRelease();

        SliceCalls before = host::ThePc().multitasker.calls;
        Keys("wait:2 text:ok enter");
        double t = Now();
        EXPECT_EQ(InputTest::Run([&] { seen.answer = door::InputLine(10).View(); }), -1);
        seen.prompt_seconds = Now() - t;
        seen.prompt = Since(before);

        before = host::ThePc().multitasker.calls;
        t = Now();
        EXPECT_EQ(InputTest::Run([] {
                      for (int i = 0; i < 40; ++i) {
                          const std::string line(78, static_cast<char>('A' + i % 26));
                          door::WriteColor(platform::Text(line) + "\r\n");
                      }
                      serial::DrainOutput(door::DoorPort, 1000);
                  }),
                  -1);
        seen.drain_seconds = Now() - t;
        seen.drain = Since(before);
        seen.caller = CallerBytes();
        TearDown();
        return seen;
    }
};

struct HostCase {
    MultitaskerKind kind;
    SliceRelease release;
    std::uint64_t SliceCalls::*counter;  // the call the door makes; nullptr: none
};

TEST(TimeSlice, TheDoorGivesEachWaitBackToItsHostAndBehavesAsOnBareDos) {
    const Seen bare = SliceRun().Run(MultitaskerKind::kNone);
    EXPECT_EQ(bare.detected, SliceRelease::kNone);
    EXPECT_EQ(bare.answer, "ok");
    EXPECT_NEAR(bare.prompt_seconds, 2.0, 0.1);
    EXPECT_GT(bare.drain_seconds, 0.5) << "3200 bytes at 38400 bit/s take most of a second";
    for (const SliceCalls& c : {bare.prompt, bare.drain}) {
        EXPECT_EQ(c.multiplex + c.desqview + c.dos_idle, 0u) << "bare DOS gets no release call";
    }
    // Each tick wakes the halted prompt (the keys arrive between ticks), so it halts at
    // least once a tick; the drain halts until each transmit interrupt.
    EXPECT_GE(bare.prompt.halts, 2 * 18u);
    EXPECT_GE(bare.drain.halts, 1u);

    const HostCase hosts[] = {
        {MultitaskerKind::kWindows, SliceRelease::kMultiplex, &SliceCalls::multiplex},
        {MultitaskerKind::kDesqview, SliceRelease::kDesqview, &SliceCalls::desqview},
        {MultitaskerKind::kWindows386, SliceRelease::kDosIdle, &SliceCalls::dos_idle},
    };
    constexpr double kTick = 1 / kTicksPerSecond;
    for (const HostCase& h : hosts) {
        SCOPED_TRACE(static_cast<int>(h.kind));
        const Seen seen = SliceRun().Run(h.kind);
        EXPECT_EQ(seen.detected, h.release);
        // Every pass of the wait: at least one call for each tick the prompt waited.
        EXPECT_GE(seen.prompt.*h.counter, 2 * 18u);
        EXPECT_GE(seen.drain.*h.counter, 1u);
        EXPECT_EQ(seen.prompt.multiplex + seen.prompt.desqview + seen.prompt.dos_idle,
                  seen.prompt.*h.counter)
            << "one kind of call only";
        EXPECT_EQ(seen.prompt.halts + seen.drain.halts, 0u) << "a host that takes the slice back";
        EXPECT_EQ(seen.answer, bare.answer);
        EXPECT_NEAR(seen.prompt_seconds, bare.prompt_seconds, kTick);
        EXPECT_NEAR(seen.drain_seconds, bare.drain_seconds, kTick);
        EXPECT_EQ(seen.caller, bare.caller);
    }
}

}  // namespace
}  // namespace inputtest
