// The game's rules as numbers that other layers hold results against: the
// version a result is scored under, the modes, how long a name may be and how
// fast each mode can bring things in. One home for each, so the score server,
// the files and the screens cannot drift from the simulation.
#pragma once

#include <cstdint>

// The rules a result was scored under; a replay and an upload both carry it,
// and a change to the simulation that alters any score changes it.
constexpr int32_t GAME_VERSION = 100;

// A playing game advances in steps of this many milliseconds of play.
constexpr uint32_t TICK_MS = 19;

// The modes by their stored number, which is saved, compared and sent to the
// score server and never changes: every per-mode table, file and page has
// MODE_COUNT entries in this order.
enum GameMode : int32_t {
    MODE_NONE = -1,  // before the first game
    MODE_COINS = 0,
    MODE_DUALITY = 1,
    MODE_ARCADE = 2,
};
constexpr int32_t MODE_COUNT = 3;
inline constexpr const char *MODE_NAMES[MODE_COUNT] = {"Coins", "Duality", "Arcade"};
constexpr bool valid_mode(int32_t mode) { return mode >= 0 && mode < MODE_COUNT; }

// An upload and a replay carry two counters, "a" and "aa" (upload_counters in
// sim/sim.h). Coins counts only the second (chains paid), Duality only the
// first (catches); the one a mode does not count is always 0.
constexpr bool mode_counts_a(int32_t mode) { return mode != MODE_COINS; }
constexpr bool mode_counts_aa(int32_t mode) { return mode != MODE_DUALITY; }

// A player's name, and the password beside it, is 1 to this many printable
// characters.
constexpr int PLAYER_NAME_MAX = 20;

// The tick thread keeps a fixed grid of TICK_MS steps. A tick that comes late
// is caught up with at once, so no game time is lost to a busy moment, unless
// it is more than this many periods late: then the grid starts again from now
// rather than racing through the backlog.
constexpr uint32_t TICK_CATCH_UP_PERIODS = 50;

// ---------------------------------------------------------------------------
// Spawners. Each counts playing ticks on a timer and brings one thing in on
// the tick the count passes its threshold, counting again from 0; a spawner
// with no room waits, its timer still counting.

constexpr int32_t COIN_SPAWN_AFTER = 8;       // Coins: a coin
constexpr int32_t ARCADE_PICKUP_AFTER = 40;   // Arcade: a pickup (life, money or bomb)
// The enemy spawners' thresholds drop as a game goes on, never below these.
constexpr uint32_t DUALITY_SPAWN_MIN = 5;
constexpr uint32_t ARCADE_SPAWN_MIN = 2;

constexpr bool spawn_due(int64_t timer, int64_t threshold) { return timer > threshold; }

// The most a spawner whose threshold is never below `least` brings in over
// `ticks` playing ticks: one at once (a timer that carries over between games
// may already be due), then one every least + 1 ticks.
constexpr int64_t max_spawns_in(int64_t ticks, int64_t least) { return ticks / (least + 1) + 1; }

constexpr int64_t max_coins_in(int64_t ticks) { return max_spawns_in(ticks, COIN_SPAWN_AFTER); }
constexpr int64_t max_duality_enemies_in(int64_t ticks)
{
    return max_spawns_in(ticks, DUALITY_SPAWN_MIN);
}
constexpr int64_t max_arcade_pickups_in(int64_t ticks)
{
    return max_spawns_in(ticks, ARCADE_PICKUP_AFTER);
}
// A tick tests the one Arcade shape against the live target once, so it takes
// one target a tick at the most.
constexpr int64_t max_arcade_targets_in(int64_t ticks) { return ticks; }

// The most playing ticks a game with this play time can have run: the 19 ms
// grid, a first tick up to TICK_CATCH_UP_PERIODS late and caught up, and the
// game clock drifting from the tick thread's by under a thousandth.
constexpr int64_t most_ticks_in(int64_t play_ms)
{
    const int64_t ticks = (play_ms + TICK_MS - 1) / TICK_MS;
    return ticks + ticks / 1000 + TICK_CATCH_UP_PERIODS + 1;
}
