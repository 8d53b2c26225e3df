// Drives one seeded game the way the tick thread does, through
// recorded_simulation_step, with the scripted player's input and a clock that
// jitters like a real timer; and takes the simulation's own seeded games alike.
#include "tests/replay/scripted_game.h"

#include <zlib.h>

#include <utility>

#include "tests/sim/pilot.h"
#include "sim/sim.h"
#include "sim/world.h"

namespace {

constexpr int32_t LONGEST_GAME_TICKS = 200000;

// The scripted player's move for tick t: careful play until it gives up, then
// alternately charging the nearest enemy and leaving over the nearest edge,
// so that games end in both ways.
PilotMove scripted_move(const ScriptedGame &game, int32_t t)
{
    if (t < game.give_up_after)
        return PILOT_CAREFUL;
    return game.seed % 2 ? PILOT_CHARGE : PILOT_LEAVE;
}

// The game as it stands in the world, without its file.
PlayedGame played_in_world()
{
    PlayedGame played;
    played.finished = world.finished != 0;
    played.result = ReplayResult{world.mode, world.score, 0, 0, world.elapsed_ms,
                                 static_cast<uint32_t>(world.tick_count)};
    upload_counters(world, world.mode, &played.result.counter_a, &played.result.counter_aa);
    return played;
}

}  // namespace

std::vector<ScriptedGame> replay_table_games()
{
    constexpr int SCRIPTED_GAMES = 330;
    // Another clock, spawn timer and give-up point than the seeded games.
    std::vector<ScriptedGame> games = {
        {MODE_COINS, 1234u, 3000},   {MODE_DUALITY, 1234u, 3000},   {MODE_ARCADE, 1234u, 3000},
        {MODE_COINS, 20240611u, 3000}, {MODE_DUALITY, 20240611u, 3000}, {MODE_ARCADE, 20240611u, 3000},
    };
    for (int i = 0; i < SCRIPTED_GAMES; ++i)
        games.push_back({i % 3, 7919u * i + 17u, 40 + (i * 389) % 1500});
    return games;
}

PlayedGame play_scripted_game(const ScriptedGame &game, ReplayRecorder *recorder)
{
    // A game inherits the spawn timer from the one before; vary it too.
    world.enemy_timer = game.seed % 11;
    reset_world(game.mode);
    uint32_t clock = 100000 + game.seed % 9973;
    int32_t held = 0;
    for (int32_t t = 0; !world.finished && t < LONGEST_GAME_TICKS; ++t) {
        recorded_simulation_step(recorder,
                                 pilot_tick_input(&held, scripted_move(game, t), clock, game.seed));
        clock += TICK_MS + (t % 7 == 3) - (t % 11 == 5);
    }
    PlayedGame played = played_in_world();
    replay_take_finished(recorder, &played.file);
    return played;
}

PlayedGame play_seeded_game_recorded(const SeededGame &game, ReplayRecorder *recorder)
{
    SeededPlay seeded = play_seeded_game(game, recorder, nullptr);
    PlayedGame played = played_in_world();
    played.file = std::move(seeded.replay);
    return played;
}

namespace {

void put_le32(uint8_t *at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

}  // namespace

std::vector<uint8_t> replay_claiming(std::vector<uint8_t> file, int32_t score, int32_t counter_a)
{
    uint8_t *trailer = file.data() + file.size() - REPLAY_TRAILER_BYTES;
    put_le32(trailer + 4, uint32_t(score));
    put_le32(trailer + 8, uint32_t(counter_a));
    const size_t crc_at = file.size() - 4;
    put_le32(file.data() + crc_at, uint32_t(crc32(0, file.data(), uInt(crc_at))));
    return file;
}
