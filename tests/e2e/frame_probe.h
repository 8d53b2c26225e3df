// A second X client beside the game, for what screenshots cannot tell: the
// moment each frame reaches the window (every swap damages it, even one that
// repeats the last picture), the window's pixels right then, and pointer
// input whose moment of sending is known (XTest, not a spawned xdotool).
#pragma once

#include <cstdint>

#include "tests/e2e/harness.h"

struct FrameProbe {
    void *display = nullptr;  // the probe's own connection
    unsigned long window = 0;
    unsigned long damage = 0;
    int damage_event = 0;     // the DamageNotify event code
    int64_t missed = 0;       // swaps that came while an earlier one was still unread
};

// Watches the game's window on the game's display. False when the display or
// its DAMAGE and XTEST extensions are not there.
bool probe_open(FrameProbe *p, const E2EGame &g);
void probe_close(FrameProbe *p);

// Forgets the swaps reported so far.
void probe_drain(FrameProbe *p);

// When the next swap reached the window (monotonic ns), or -1 when none came
// within timeout_ms. Swaps that queued up behind it count as missed.
int64_t probe_next_swap(FrameProbe *p, int timeout_ms);

// The window's pixels in a rectangle as they are now, RGB, top-left first.
Screenshot probe_grab(FrameProbe *p, int x, int y, int w, int h);
inline Screenshot probe_grab(FrameProbe *p) { return probe_grab(p, 0, 0, 1024, 768); }

// Pointer to window pixel (x, y), and buttons, through XTest; each returns
// the moment the request left for the server (monotonic ns).
int64_t probe_move(FrameProbe *p, int x, int y);
int64_t probe_button(FrameProbe *p, int button, bool down);

// Monotonic clock in nanoseconds, the probe's and the game's alike.
int64_t probe_now_ns();
