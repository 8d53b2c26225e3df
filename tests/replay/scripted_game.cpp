// Drives one seeded game the way the tick thread does, through
// recorded_simulation_step, with the scripted player's input and a clock that
// jitters like a real timer.
#include "scripted_game.h"

#include <zlib.h>

#include <cmath>

#include "pilot.h"
#include "sim.h"
#include "world.h"

namespace {

constexpr int32_t LONGEST_GAME_TICKS = 200000;

// The scripted player's move for tick t: careful play until it gives up, then
// alternately charging the nearest enemy and leaving over the nearest edge,
// so that games end in both ways.
void scripted_move(const ScriptedGame &game, int32_t held, int32_t t, TickInput *input)
{
    float dx = 0.0f, dy = 0.0f;
    if (t < game.give_up_after)
        pilot_drag(held, &dx, &dy);
    else if (game.seed % 2)
        pilot_charge(held, &dx, &dy);
    else
        pilot_leave(held, &dx, &dy);
    input->drag_dx = static_cast<int32_t>(std::lround(dx));
    input->drag_dy = static_cast<int32_t>(std::lround(dy));
}

}  // namespace

PlayedGame play_scripted_game(const ScriptedGame &game, ReplayRecorder *recorder)
{
    // A game inherits the spawn timer from the one before; vary it too.
    world.enemy_timer = game.seed % 11;
    reset_world(game.mode);
    uint32_t clock = 100000 + game.seed % 9973;
    int32_t held = 0;
    for (int32_t t = 0; !world.finished && t < LONGEST_GAME_TICKS; ++t) {
        if (game.mode == MODE_DUALITY)
            held = pilot_choose_held(held);
        TickInput input{held, 0, 0, clock, game.seed};
        if (!world.players[held].dead)
            scripted_move(game, held, t, &input);
        recorded_simulation_step(recorder, input);
        clock += TICK_MS + (t % 7 == 3) - (t % 11 == 5);
    }
    PlayedGame played;
    played.finished = world.finished != 0;
    played.result = ReplayResult{world.mode, world.score, 0, 0, world.elapsed_ms,
                                 static_cast<uint32_t>(world.tick_count)};
    upload_counters(world, world.mode, &played.result.counter_a, &played.result.counter_aa);
    replay_take_finished(recorder, &played.file);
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
