// Frame pacing with absolute deadlines on the monotonic clock, so sleep
// overshoot never accumulates; a loop that fell behind starts afresh instead
// of racing to catch up.
#include "shell/frame_pacer.h"

#include <poll.h>
#include <time.h>

#include <cerrno>

namespace {

constexpr int64_t NS_PER_S = 1000000000;
// A frame whose drawing and swap took nearly a whole period needs no pause:
// either the swap waited for the display or the drawing is that slow. Only
// the work counts, not the pause, so a paced loop is not mistaken for one the
// display paces. Several such frames in a row are needed to trust it, and one
// quick frame revokes it. (A software renderer does its drawing inside the
// swap, so the swap's length alone cannot tell.)
constexpr int FRAMES_TO_TRUST = 8;

timespec span(int64_t ns)
{
    timespec t;
    t.tv_sec = time_t(ns / NS_PER_S);
    t.tv_nsec = long(ns % NS_PER_S);
    return t;
}

void sleep_until(int64_t deadline_ns)
{
    const timespec t = span(deadline_ns);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

// True when fd became readable before deadline_ns.
bool readable_before(int fd, int64_t deadline_ns)
{
    for (;;) {
        const int64_t left = deadline_ns - pacer_now_ns();
        if (left <= 0)
            return false;
        pollfd watch = {fd, POLLIN, 0};
        const timespec timeout = span(left);
        const int n = ppoll(&watch, 1, &timeout, nullptr);
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

void judge_frame(FramePacer *p, int64_t now)
{
    const int64_t work_ns = p->woke_ns ? now - p->woke_ns : 0;
    p->full_frames = work_ns >= p->period_ns * 9 / 10 ? p->full_frames + 1 : 0;
    if (p->full_frames > FRAMES_TO_TRUST)
        p->full_frames = FRAMES_TO_TRUST;
    p->swap_waits = p->full_frames >= FRAMES_TO_TRUST;
}

void pause_to_next_deadline(FramePacer *p, int64_t now, PacerWake wake)
{
    p->frame_ns = p->frame_ns ? p->frame_ns + p->period_ns : now + p->period_ns;
    // A frame that ran late is followed at once; more than a whole frame late
    // starts a fresh schedule rather than racing to catch up.
    if (p->frame_ns < now - p->period_ns)
        p->frame_ns = now;
    p->woke_for_input =
        wake.input_waiting || (wake.wake_fd >= 0 && readable_before(wake.wake_fd, p->frame_ns));
    if (p->woke_for_input) {
        // The rate is still capped: a frame follows the last one shown by a
        // period at least. The schedule goes on from this early frame.
        const int64_t soonest = p->shown_ns ? p->shown_ns + p->period_ns : now;
        const int64_t woke = pacer_now_ns();
        if (soonest < p->frame_ns)
            p->frame_ns = soonest > woke ? soonest : woke;
    }
    if (p->frame_ns > now)
        sleep_until(p->frame_ns);
    p->woke_ns = pacer_now_ns();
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

void pacer_frame_done(FramePacer *p, PacerWake wake)
{
    if (!p->enabled)
        return;
    const int64_t now = pacer_now_ns();
    judge_frame(p, now);
    if (p->swap_waits) {
        // The swap returned when the display took the picture: that is when
        // this frame was due, and a skipped frame next sleeps one period on.
        p->frame_ns = now;
        p->woke_ns = now;
        p->shown_ns = now;
        return;
    }
    p->shown_ns = p->frame_ns ? p->frame_ns : now;
    pause_to_next_deadline(p, now, wake);
}

void pacer_frame_skipped(FramePacer *p, PacerWake wake)
{
    if (p->enabled)
        pause_to_next_deadline(p, pacer_now_ns(), wake);
}

int64_t pacer_frame_due(const FramePacer &p, int64_t now)
{
    if (!p.enabled || p.frame_ns == 0)
        return now;
    const int64_t due = p.swap_waits ? p.frame_ns + p.period_ns : p.frame_ns;
    // A schedule a period away from now belongs to another frame.
    if (due < now - p.period_ns || due > now + p.period_ns)
        return now;
    return due;
}
