// The tick grid's one rule, shared by the tick thread and the browser's loop.
#include "session/tick_schedule.h"

void tick_schedule_start(TickSchedule *schedule, int64_t now_ns, int64_t period_ns)
{
    schedule->period_ns = period_ns;
    schedule->deadline_ns = now_ns + period_ns;
}

void tick_schedule_advance(TickSchedule *schedule, int64_t now_ns)
{
    schedule->deadline_ns += schedule->period_ns;
    if (now_ns - schedule->deadline_ns > int64_t(TICK_CATCH_UP_PERIODS) * schedule->period_ns)
        schedule->deadline_ns = now_ns + schedule->period_ns;
}
