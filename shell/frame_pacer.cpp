// Frame pacing with absolute deadlines on the monotonic clock, so sleep
// overshoot never accumulates; a loop that fell behind starts afresh instead
// of racing to catch up.
#include "frame_pacer.h"

#include <time.h>

#include <cerrno>

namespace {

constexpr int64_t NS_PER_S = 1000000000;
// A swap that blocks for at least half a period is waiting for the display.
// Several in a row are needed to trust it, and one fast swap revokes it.
constexpr int SWAPS_TO_TRUST = 8;

void sleep_until(int64_t deadline_ns)
{
    timespec t;
    t.tv_sec = time_t(deadline_ns / NS_PER_S);
    t.tv_nsec = long(deadline_ns % NS_PER_S);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

void judge_swap(FramePacer *p, int64_t swap_ns)
{
    p->slow_swaps = swap_ns >= p->period_ns / 2 ? p->slow_swaps + 1 : 0;
    if (p->slow_swaps > SWAPS_TO_TRUST)
        p->slow_swaps = SWAPS_TO_TRUST;
    p->swap_waits = p->slow_swaps >= SWAPS_TO_TRUST;
}

}  // namespace

int64_t pacer_now_ns()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * NS_PER_S + t.tv_nsec;
}

void pacer_init(FramePacer *p, double refresh_hz, bool enabled)
{
    *p = FramePacer();
    p->enabled = enabled;
    if (!(refresh_hz > 0.0))
        refresh_hz = DEFAULT_REFRESH_HZ;
    p->period_ns = int64_t(double(NS_PER_S) / refresh_hz);
}

void pacer_frame_done(FramePacer *p, int64_t swap_ns)
{
    if (!p->enabled)
        return;
    judge_swap(p, swap_ns);
    const int64_t now = pacer_now_ns();
    if (p->swap_waits) {
        p->next_ns = now + p->period_ns;
        return;
    }
    p->next_ns = p->next_ns ? p->next_ns + p->period_ns : now + p->period_ns;
    // A frame that ran late is followed at once; more than a whole frame late
    // starts a fresh schedule rather than racing to catch up.
    if (p->next_ns < now - p->period_ns)
        p->next_ns = now;
    if (p->next_ns > now)
        sleep_until(p->next_ns);
}
