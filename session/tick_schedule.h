// When ticks are due: a grid of deadlines one period apart on a monotonic
// clock, so lateness never accumulates into drift, and after a long stall the
// grid resumes from now instead of replaying the missed ticks in a burst.
// The desktop's tick thread sleeps to these deadlines; the browser's frame
// loop runs whichever are due each frame.
#pragma once

#include <cstdint>

#include "sim/rules.h"  // TICK_CATCH_UP_PERIODS: more behind than that is a stall

struct TickSchedule {
    int64_t deadline_ns;  // when the next tick is due
    int64_t period_ns;
};

// The first tick is due one period after now.
void tick_schedule_start(TickSchedule *schedule, int64_t now_ns, int64_t period_ns);

inline bool tick_due(const TickSchedule &schedule, int64_t now_ns)
{
    return now_ns >= schedule.deadline_ns;
}

// After a tick ran, with the clock read once it was done: the next deadline.
void tick_schedule_advance(TickSchedule *schedule, int64_t now_ns);
