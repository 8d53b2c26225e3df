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
    bool lost = false;        // the display went away: nothing more will come
};

// Watches the game's window on the game's display. False when the display or
// its DAMAGE and XTEST extensions are not there.
bool probe_open(FrameProbe *p, const E2EGame &g);
void probe_close(FrameProbe *p);

// Forgets the swaps reported so far.
void probe_drain(FrameProbe *p);

// When the next swap reached the window (monotonic ns), or -1 when none came
// within timeout_ms or the display is lost. Swaps that queued up behind it count as missed.
int64_t probe_next_swap(FrameProbe *p, int timeout_ms);

// The window's pixels in a rectangle as they are now, RGB, top-left first.
Screenshot probe_grab(FrameProbe *p, int x, int y, int w, int h);
inline Screenshot probe_grab(FrameProbe *p) { return probe_grab(p, 0, 0, 1024, 768); }

// Pointer to window pixel (x, y), and buttons, through XTest; each returns
// the moment the request left for the server (monotonic ns).
int64_t probe_move(FrameProbe *p, int x, int y);
int64_t probe_button(FrameProbe *p, int button, bool down);

// Pointer moved by (dx, dy) from wherever it is, as a mouse moves it.
int64_t probe_move_by(FrameProbe *p, int dx, int dy);

// The serial of the request sent last. Every report the server makes after
// acting on that request carries this serial or a later one, so it marks
// which swaps came after an input was taken in.
unsigned long probe_last_request(FrameProbe *p);
// A round trip: everything other clients had the server do before it (an
// xdotool that has exited) is done; returns the serial of its request.
unsigned long probe_sync(FrameProbe *p);
// As probe_next_swap, passing over swaps reported before the request with
// serial `since` was acted on.
int64_t probe_swap_since(FrameProbe *p, unsigned long since, int timeout_ms);

// Where the pointer is in the window's pixels, and which buttons are down.
struct ProbePointer {
    bool known = false;      // false: the window is gone
    int x = 0, y = 0;        // in the window
    int root_x = 0, root_y = 0;
    bool inside = false;     // within the window's own area
    unsigned buttons = 0;    // Button1Mask and so on
};
ProbePointer probe_pointer(FrameProbe *p);

// Monotonic clock in nanoseconds, the probe's and the game's alike.
int64_t probe_now_ns();
