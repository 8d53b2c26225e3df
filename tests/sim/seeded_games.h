// The simulation's seeded whole games: the scripted player from a fixed seed
// on a steady clock, the figures recorded for each, and the one way they are
// played, through the game's own recording, so a finished one leaves a replay.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "replay/replay_play.h"

// Where a seeded game stood when it ended, or after its last tick.
struct GameFigures {
    int32_t ended_at_tick;  // 0 when the game was still running at the end
    int32_t score;
    uint32_t elapsed_ms;
    int32_t combos_paid, good_hits, targets_hit, money_taken;
    int32_t enemy_count, pickup_count, small_bomb_count;
    int32_t lives;
};

struct SeededGame {
    const char *name;
    int32_t mode;
    uint32_t seed;
    int32_t ticks;  // played until the game ends or this many ticks have run
    GameFigures recorded;
};

// Every seeded game, with the figures recorded for it.
std::vector<SeededGame> seeded_games();

// The seeded games that end within their ticks. Only a finished game leaves a
// replay; the Arcade ones are still running after their last tick.
std::vector<SeededGame> finished_seeded_games();

struct SeededPlay {
    GameFigures figures;
    std::vector<uint8_t> replay;  // the file as the game saves it; empty if unfinished
};

// Plays the game as the first of a fresh program, each tick through the live
// game's recorded step with recorder (big: allocate it once and reuse it).
// after_tick, when given, runs after every tick, with the world as it left it.
SeededPlay play_seeded_game(const SeededGame &game, ReplayRecorder *recorder,
                            const std::function<void()> &after_tick);

// Writes the replay of the first finished seeded game of mode to path, as the
// game saves it; false when there is none or the file cannot be written.
bool write_seeded_replay(int32_t mode, const std::string &path);
