// Frame pacing: a swap that waits for the display sets the pace by itself;
// where it returns early (Mesa's software renderer, Xvfb) the loop sleeps
// to the next frame deadline instead of drawing as fast as a core allows.
#pragma once

#include <cstdint>

constexpr double DEFAULT_REFRESH_HZ = 60.0;

struct FramePacer {
    bool enabled = true;      // false: uncapped, for benchmarks
    int64_t period_ns = 0;
    int64_t frame_ns = 0;     // when the current frame was due; 0 before the first
    int64_t woke_ns = 0;      // when the last pause ended; 0 before the first
    int full_frames = 0;      // frames in a row whose work filled the period
    bool swap_waits = false;  // the driver paces us; no sleep needed
};

// refresh_hz <= 0 means unknown, and DEFAULT_REFRESH_HZ is used.
void pacer_init(FramePacer *p, double refresh_hz, bool enabled);

// Called right after the swap. Sleeps to the next deadline unless the frames
// are seen to fill the period by themselves (a swap that waits for the
// display, or drawing too slow to need a pause).
void pacer_frame_done(FramePacer *p);

// Called instead when the frame drew nothing and did not swap: no swap waited
// for the display, so the pause is always taken, and the frame says nothing
// about whether swaps wait (that judgement is kept for the next drawn frame).
void pacer_frame_skipped(FramePacer *p);

// Monotonic clock in nanoseconds.
int64_t pacer_now_ns();
