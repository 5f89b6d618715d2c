#include <algorithm>
#include <cstdio>
#include <string>

#include "app/state.h"
#include "build/build.h"

static constexpr uint64_t kSecondMs = 1000;

std::string format_duration(uint64_t ms) {
    uint64_t seconds = ms / kSecondMs;
    uint64_t hours = seconds / 3600;
    uint64_t minutes = seconds / 60 % 60;
    char text[32];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                      static_cast<unsigned long long>(hours),
                      static_cast<unsigned long long>(minutes),
                      static_cast<unsigned long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(minutes),
                      static_cast<unsigned long long>(seconds % 60));
    return text;
}

void track_build_clock(LauncherState &state, uint64_t now) {
    state.now_ms = now;
    if (!build_running(state)) {
        state.build.clock.running = false;
        return;
    }
    if (!state.build.clock.running) {
        // Our own build starts here too: it was started in this iteration's events.
        state.build.clock.running = true;
        state.build.clock.seen_ms = now;
        state.build.clock.log_grew_ms = now;
        state.build.clock.log_offset = state.build.log.offset;
        state.build.log.scrolled = false; // a new build's log is followed from its start
        return;
    }
    if (state.build.log.offset != state.build.clock.log_offset) {
        state.build.clock.log_offset = state.build.log.offset;
        state.build.clock.log_grew_ms = now;
    }
}

// The build's time at `now` on the loop's clock: since it was seen, plus its
// age then (a followed build's, from its record).
static uint64_t build_elapsed_ms(const BuildClock &clock, uint64_t now) {
    return std::max(now, clock.seen_ms) - clock.seen_ms + clock.age_ms;
}

int64_t build_clock_second(const LauncherState &state) {
    if (!state.build.clock.running)
        return -1;
    return static_cast<int64_t>(build_elapsed_ms(state.build.clock, state.now_ms) / kSecondMs);
}

BuildClockText build_clock_text(const LauncherState &state) {
    const BuildClock &clock = state.build.clock;
    if (!clock.running)
        return {};
    uint64_t elapsed = build_elapsed_ms(clock, state.now_ms);
    // The quiet time is read at the elapsed time's tick, so both change in one frame a second.
    uint64_t shown = std::max(state.now_ms, clock.seen_ms) - elapsed % kSecondMs;
    uint64_t quiet = shown > clock.log_grew_ms ? shown - clock.log_grew_ms : 0;
    uint64_t whole = elapsed - elapsed % kSecondMs;
    BuildClockText text{format_duration(whole) + expected_length_text(whole, state.build.last), {}};
    if (quiet >= kQuietAfterMs)
        text.quiet = ", quiet " + format_duration(quiet);
    return text;
}

int32_t ms_to_next_build_second(const LauncherState &state, uint64_t now) {
    if (!state.build.clock.running)
        return -1;
    return static_cast<int32_t>(kSecondMs - build_elapsed_ms(state.build.clock, now) % kSecondMs);
}
