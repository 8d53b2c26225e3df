// The simulation's entry points: the 19 ms tick and setting up a new game.
// The rules behind them live in geometry, the mode files and particles.
#pragma once

#include <cstdint>

// One step of the game. Takes world_lock itself for the whole step, so callers
// must not hold it. Returns interval unchanged.
uint32_t simulation_tick(uint32_t interval, void *param);

// Lays out a new game of the given mode (callers hold world_lock).
void reset_world(int32_t mode);

// Zeroes the clock, score, pickup timer and combo chain of the current game;
// both a new game and leaving a game start from here (callers hold world_lock).
void zero_game_counters();

// Bonus points for a finished combo chain of n coins; the only place that
// reads the bonus table, for payouts in play and at game over alike.
int32_t combo_bonus(int32_t chain);

// The game clock in milliseconds; SDL_GetTicks unless a test swaps it.
extern uint32_t (*sim_clock_ms)();
