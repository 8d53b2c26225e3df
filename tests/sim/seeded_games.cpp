// The seeded games' table and their driver: the scripted player's input fed to
// recorded_simulation_step, the tick thread's own step, with a steady clock
// and the game's seed on its first tick, where the live game takes the date.
#include "tests/sim/seeded_games.h"

#include <cstdio>
#include <iterator>

#include "tests/sim/pilot.h"
#include "sim/sim.h"
#include "sim/world.h"

namespace {

// Any reading would do, as play time counts from the first tick; this is the
// one the figures were recorded with.
constexpr uint32_t FIRST_CLOCK_MS = 5000;

// Recorded once the rules had been checked by hand (see test_replay.cpp).
const SeededGame recorded[] = {
    {"coins", MODE_COINS, 1234u, 3000, {908, 10000, 17233, 7, 0, 0, 0, 3, 16, 0, 0}},
    {"duality", MODE_DUALITY, 1234u, 3000, {669, 4200, 12692, 0, 14, 0, 0, 13, 0, 0, 1}},
    {"arcade", MODE_ARCADE, 1234u, 3000, {0, 14100, 56981, 0, 0, 37, 13, 7, 3, 1, 7}},
    {"coins_b", MODE_COINS, 20240611u, 3000, {503, 2700, 9538, 2, 0, 0, 0, 3, 19, 0, 0}},
    {"duality_b", MODE_DUALITY, 20240611u, 3000, {412, 2400, 7809, 0, 8, 0, 0, 11, 0, 0, 1}},
    {"arcade_b", MODE_ARCADE, 20240611u, 3000, {0, 13600, 56981, 0, 0, 40, 12, 11, 4, 11, 9}},
};

GameFigures figures_of_world()
{
    GameFigures f{};
    f.ended_at_tick = world.finished ? world.tick_count : 0;
    f.score = world.score;
    f.elapsed_ms = world.elapsed_ms;
    f.combos_paid = world.combos_paid;
    f.good_hits = world.good_hits;
    f.targets_hit = world.targets_hit;
    f.money_taken = world.money_taken;
    f.enemy_count = world.enemy_count;
    f.pickup_count = world.pickup_count;
    f.small_bomb_count = world.small_bomb_count;
    f.lives = world.players[0].lives;
    return f;
}

// The tick's input: the first one is the grab that starts the game, with no
// move yet, as when the figures were recorded.
TickInput seeded_input(const SeededGame &game, int32_t *held, uint32_t clock_ms)
{
    if (world.tick_count == 0)
        return TickInput{-1, 0, 0, clock_ms, game.seed};
    return pilot_tick_input(held, PILOT_CAREFUL, clock_ms, game.seed);
}

}  // namespace

std::vector<SeededGame> seeded_games()
{
    return std::vector<SeededGame>(std::begin(recorded), std::end(recorded));
}

std::vector<SeededGame> finished_seeded_games()
{
    std::vector<SeededGame> finished;
    for (const SeededGame &game : recorded)
        if (game.recorded.ended_at_tick != 0)
            finished.push_back(game);
    return finished;
}

SeededPlay play_seeded_game(const SeededGame &game, ReplayRecorder *recorder,
                            const std::function<void()> &after_tick)
{
    // Nothing inherited from an earlier game (see replay_prepare_world).
    world.enemy_timer = 0;
    world.rotors[0].angle = 0;
    reset_world(game.mode);
    int32_t held = 0;
    uint32_t clock = FIRST_CLOCK_MS;
    for (int32_t t = 0; t < game.ticks && !world.finished; ++t, clock += TICK_MS) {
        recorded_simulation_step(recorder, seeded_input(game, &held, clock));
        if (after_tick)
            after_tick();
    }
    SeededPlay played{figures_of_world(), {}};
    // An unfinished game's recording is still open; the recorder may hold an
    // earlier finished game instead, which is not this one.
    if (world.finished)
        replay_take_finished(recorder, &played.replay);
    return played;
}

bool write_seeded_replay(int32_t mode, const std::string &path)
{
    static ReplayRecorder recorder;
    for (const SeededGame &game : finished_seeded_games()) {
        if (game.mode != mode)
            continue;
        const SeededPlay play = play_seeded_game(game, &recorder, nullptr);
        FILE *f = fopen(path.c_str(), "wb");
        if (!f)
            return false;
        const bool written =
            fwrite(play.replay.data(), 1, play.replay.size(), f) == play.replay.size();
        return fclose(f) == 0 && written && !play.replay.empty();
    }
    return false;
}
