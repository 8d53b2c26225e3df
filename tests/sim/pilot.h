// A scripted player for whole seeded games: it reads the world, never the
// screen, and moves the way a careful player would, in whole pixels.
#pragma once

#include <cstdint>

#include "sim/tick_input.h"

// Duality: which shape to hold this tick (the other one when it stands in the
// way of trouble). Other modes always hold shape 0.
int32_t pilot_choose_held(int32_t current);

// The drag of the held shape for this tick: toward the nearest thing to
// collect along a move that stays clear of harm, never over the arena's edge.
void pilot_drag(int32_t held, float *dx, float *dy);

// A player who has had enough: the drag toward the nearest harmful enemy ...
void pilot_charge(int32_t held, float *dx, float *dy);
// ... or straight over the nearest edge of the arena.
void pilot_leave(int32_t held, float *dx, float *dy);

// What the scripted player does with the held shape this tick.
enum PilotMove : int32_t {
    PILOT_CAREFUL,  // pilot_drag
    PILOT_CHARGE,   // pilot_charge
    PILOT_LEAVE,    // pilot_leave
};

// The scripted player's input for one tick. In Duality it first takes the
// shape it wants (*held keeps the choice between ticks); then it drags the
// held shape by move in whole pixels, as mouse motion comes, unless the shape
// is dead. The clock and seed are passed through.
TickInput pilot_tick_input(int32_t *held, PilotMove move, uint32_t clock_ms, uint32_t seed);
