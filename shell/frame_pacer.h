// Frame pacing: a swap that waits for the display sets the pace by itself;
// where it returns early (Mesa's software renderer, Xvfb) the loop sleeps
// to the next frame deadline instead of drawing as fast as a core allows.
// Input wakes a sleeping loop: its frame then comes as soon as one period
// has passed since the last picture shown, not at the next fixed deadline.
#pragma once

#include <cstdint>

constexpr double DEFAULT_REFRESH_HZ = 60.0;

struct FramePacer {
    bool enabled = true;      // false: uncapped, for benchmarks
    int64_t period_ns = 0;
    int64_t frame_ns = 0;     // when the current frame was due; 0 before the first
    int64_t woke_ns = 0;      // when the last pause ended; 0 before the first
    int64_t shown_ns = 0;     // when the last swapped frame was due; 0 before the first
    bool woke_for_input = false;  // the last pause ended early because input came
    int full_frames = 0;      // frames in a row whose work filled the period
    bool swap_waits = false;  // the driver paces us; no sleep needed
};

// refresh_hz <= 0 means unknown, and DEFAULT_REFRESH_HZ is used.
void pacer_init(FramePacer *p, double refresh_hz, bool enabled);

// What may end a pause early: input readable on wake_fd (-1: nothing), or
// input already read and waiting.
struct PacerWake {
    int wake_fd;
    bool input_waiting;
};
constexpr PacerWake NO_WAKE = {-1, false};

// Called right after the swap. Sleeps to the next deadline unless the frames
// are seen to fill the period by themselves (a swap that waits for the
// display, or drawing too slow to need a pause).
void pacer_frame_done(FramePacer *p, PacerWake wake = NO_WAKE);

// Called instead when the frame drew nothing and did not swap: no swap waited
// for the display, so the pause is always taken, and the frame says nothing
// about whether swaps wait (that judgement is kept for the next drawn frame).
void pacer_frame_skipped(FramePacer *p, PacerWake wake = NO_WAKE);

// When the frame about to be drawn is due on screen: its deadline when the
// loop sleeps to deadlines, the display's next refresh when the swap waits
// for it, and now when uncapped or when the schedule has drifted from now.
int64_t pacer_frame_due(const FramePacer &p, int64_t now);

// Monotonic clock in nanoseconds.
int64_t pacer_now_ns();
