// The running build's clock: its time and its log's silence on an injected clock, and when
// the loop must wake for its next second.
#include <gtest/gtest.h>

#include "app/state.h"
#include "build/build.h"

namespace {

// Catches minutes that wrap at 60 without an hour, hours shown before one has passed, seconds
// rounded up, or a field without its leading zero.
TEST(BuildClock, MinutesAndSecondsThenHours) {
    const struct {
        uint64_t ms;
        const char *text;
    } cases[] = {
        {0, "0:00"},
        {999, "0:00"},
        {1000, "0:01"},
        {59999, "0:59"},
        {60000, "1:00"},
        {605000, "10:05"},
        {3599999, "59:59"},
        {3600000, "1:00:00"},
        {3661000, "1:01:01"},
        {36000000, "10:00:00"},
        {360000000, "100:00:00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(format_duration(c.ms), c.text);
    }
}

// One build followed poll by poll. Catches a time counted from anything but the build's first
// sighting, a quiet time shown before 60 s of silence or not reset by new output, a quiet time
// that ticks apart from the elapsed one (two picture changes a second), a clock left running
// after the build, and a second build that goes on counting from the first.
TEST(BuildClock, FollowsOneBuildOnTheInjectedClock) {
    const struct {
        const char *what;
        uint64_t now;
        int32_t build_pid;
        bool other_build;
        int64_t log_offset;
        const char *elapsed;
        const char *quiet;
        int64_t second;
    } steps[] = {
        {"no build", 500, -1, false, 0, "", "", -1},
        {"ours starts", 1000, 77, false, 0, "0:00", "", 0},
        {"within its first second", 1999, 77, false, 0, "0:00", "", 0},
        {"its first second", 2000, 77, false, 0, "0:01", "", 1},
        {"the log grows mid-second", 30500, 77, false, 120, "0:29", "", 29},
        {"59.5 s quiet at the last tick", 90999, 77, false, 120, "1:29", "", 89},
        {"60.5 s quiet at this tick", 91000, 77, false, 120, "1:30", ", quiet 1:00", 90},
        {"the quiet time ticks with the elapsed one", 92000, 77, false, 120, "1:31", ", quiet 1:01",
         91},
        {"new output ends the quiet", 92400, 77, false, 121, "1:31", "", 91},
        {"past an hour, quiet for one", 3700400, 77, false, 121, "1:01:39", ", quiet 1:00:07",
         3699},
        {"it ends", 3700500, -1, false, 121, "", "", -1},
        {"another launcher's build, first seen now", 5000000, -1, true, 0, "0:00", "", 0},
        {"counted from then", 5061000, -1, true, 0, "1:01", ", quiet 1:01", 61},
    };
    LauncherState state;
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        state.build.pid = s.build_pid;
        state.build.other_running = s.other_build;
        state.build.log.offset = s.log_offset;
        track_build_clock(state, s.now);
        EXPECT_EQ(state.now_ms, s.now);
        BuildClockText text = build_clock_text(state);
        EXPECT_EQ(text.elapsed, s.elapsed);
        EXPECT_EQ(text.quiet, s.quiet);
        EXPECT_EQ(build_clock_second(state), s.second);
    }
}

// Catches a wait that overshoots the next second, one of 0 on a tick (a busy loop), or a
// wake asked for with no build running.
TEST(BuildClock, TheLoopWakesForTheNextSecond) {
    LauncherState state;
    EXPECT_EQ(ms_to_next_build_second(state, 5000), -1);
    state.build.pid = 77;
    track_build_clock(state, 10250);
    const struct {
        uint64_t now;
        int32_t wait;
    } cases[] = {{10250, 1000}, {10251, 999}, {11249, 1}, {11250, 1000}, {20000, 250}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.now);
        EXPECT_EQ(ms_to_next_build_second(state, c.now), c.wait);
    }
}

} // namespace
