// Whole games for the replay tests and benchmark: the scripted player plays a
// seeded game through the game's own recording until it gives up and charges
// an enemy or leaves the field; the simulation's seeded games come the same way.
#pragma once

#include <cstdint>
#include <vector>

#include "replay/replay_play.h"
#include "tests/sim/seeded_games.h"

struct ScriptedGame {
    int32_t mode;
    uint32_t seed;
    int32_t give_up_after;  // ticks of careful play before ending the game
};

struct PlayedGame {
    std::vector<uint8_t> file;  // the replay as the game would save it
    ReplayResult result;        // read from the world when the game ended
    bool finished;
};

// The table of whole games every replay check runs through: the seeds of the
// simulation's seeded games in games of their own, and several hundred more.
std::vector<ScriptedGame> replay_table_games();

// Plays one game with recorder (big: allocate it once and reuse it).
PlayedGame play_scripted_game(const ScriptedGame &game, ReplayRecorder *recorder);

// One of the simulation's seeded games, played exactly as its tests play it.
PlayedGame play_seeded_game_recorded(const SeededGame &game, ReplayRecorder *recorder);

// A copy of a replay whose trailer claims another result, its checksum made
// right again, as a forger with the format's documentation would make it.
std::vector<uint8_t> replay_claiming(std::vector<uint8_t> file, int32_t score, int32_t counter_a);
