// Motion between ticks. The world moves 52.6 times a second and the screen
// shows 60 or more pictures a second, so each picture draws the moving things
// part of the way from where the last tick found them to where it left them.
// The tick records the "from" here, beside the world it never changes;
// drawing blends the two by the fraction of a tick that has passed.
#pragma once

#include <cstdint>

#include "sim/tick_input.h"
#include "sim/world.h"

// Where each entry of the world came from in the last tick. Lists that drop
// entries (enemies, pickups, fragments) are matched index for index with the
// world's; -1 marks an entry the tick brought in, drawn where it is.
struct TickMotion {
    Flag moving;          // the last tick stepped the world; frames draw between
    int32_t steps;        // rule steps the last tick took (a replay runs fast)
    int32_t tick_count;   // the world's tick_count when the tick left it
    int64_t tick_ns;      // when the last tick ran, held on the 19 ms grid
    WorldState before;    // the world as the last tick found it
    int16_t enemy_from[MAX_ENEMIES];
    int16_t pickup_from[MAX_PICKUPS];
    int16_t bomb_from[MAX_SMALL_BOMBS];
};

extern TickMotion tick_motion;  // guarded by world_lock

// A frame's picture of the world: the world with everything that moves
// placed at the frame's moment, and the live target's spin in degrees.
struct WorldView {
    WorldState state;
    float target_spin;
    // Ticks are stepping the world: what moves stands between whole pixels,
    // and drawn there it moves by the same amount every frame. A world that
    // stands still keeps its sprites on whole pixels, crisp.
    bool between_ticks;
};

constexpr int64_t TICK_NS = int64_t(TICK_MS) * 1000000;

// Monotonic clock in nanoseconds: the one ticks and frames are timed by.
int64_t motion_clock_ns();

// When the frame being drawn is due on screen, on motion_clock_ns's clock;
// 0 for "now". Frames timed from their due time step evenly even when the
// loop wakes a little late or its other work varies. Set by the frame loop
// under world_lock.
extern int64_t frame_due_ns;

// The moment the frame being drawn shows.
int64_t motion_frame_moment();

// The tick's time on its grid: tick threads wake late by a varying amount,
// and a frame timed from the late wake would make steady motion wobble. The
// previous grid point plus a period is kept unless this tick came earlier
// than that, or so much later that the grid was left (a stall, a new start).
int64_t motion_grid_time(int64_t previous_ns, int64_t now_ns);

// Before a tick that steps the world: keeps what it finds.
void motion_before_tick(TickMotion *m, const WorldState &w);

// After that tick: matches the world's entries with the kept ones.
void motion_after_tick(TickMotion *m, const WorldState &w, int64_t now_ns);

// A tick that left the world alone (a laid-out, paused, lost or finished
// game): frames draw it as it stands.
void motion_still(TickMotion *m, int64_t now_ns);

// How far the frame at frame_ns is past the last tick, in ticks: 0 to 1.
float motion_fraction(const TickMotion &m, int64_t frame_ns);

// The world as the frame at fraction shows it. held is the live game's input
// not yet taken by a tick: the held shape is drawn moved by it, under the
// pointer, and shapes of a live game are never blended (they move with the
// hand, not with the tick). Pass nullptr for a watched replay, whose shapes
// move with the tick like everything else. A world the tick did not leave
// (a new game laid out since) is drawn as it is.
void world_view(const TickMotion &m, const WorldState &now, float fraction, const TickInput *held,
                WorldView *out);
