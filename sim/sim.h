// The simulation's entry points: one step of a playing game, setting up a new
// one, and taking the events a step leaves behind. The rules behind them live
// in geometry, the mode files and particles. None of them locks anything,
// reads a clock or touches a device: the caller supplies the input and acts on
// the events.
#pragma once

#include <cstdint>

#include "sim/tick_input.h"
#include "sim/world.h"

// Advances a playing game by one 19 ms step. The caller decides that a game is
// playing; a finished game is left as it is.
void simulation_step(const TickInput &input);

// Lays out a new game of the given mode; MODE_NONE (or any other value) empties
// the field, which is how a game is left.
void reset_world(int32_t mode);

// Bonus points for a finished combo chain of n coins; the only place that
// reads the bonus table, for payouts in play and at game over alike.
int32_t combo_bonus(int32_t chain);

// The two mode counters an upload carries as "a" and "aa", and a replay's
// trailer too: Coins sends an extra never counted up and the chains paid,
// Duality the catches and an extra never counted up, Arcade the targets and
// the money taken (mode_counts_a and mode_counts_aa in sim/rules.h).
void upload_counters(const WorldState &w, int32_t mode, int32_t *a, int32_t *aa);

// Hands over the events left since the last call and clears them.
SimEvents take_sim_events();
