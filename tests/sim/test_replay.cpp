// Whole games replayed from a fixed seed, a scripted clock and a scripted
// player, compared with recorded results. Any change to the rules, to the
// order of rand() calls or to the order of the tick's steps shows up here.
//
// To re-record after an intended rule change: run
//     KV_REPLAY_PRINT=1 ./kv_sim_tests --gtest_filter='Replay*'
// from the build directory, check that the new figures make sense for the
// change (and only for it), and paste the printed rows into `recorded` below.
// KV_REPLAY_EVENTS=1 also lists every tick on which the score changed, with
// the chain, its clock and the counters, which is how the figures were first
// checked against the rules by hand (each chain's clock and payout, and every
// score as a sum of coins, bonuses, catches, targets and money).
#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>
#include <cstdlib>

#include "geometry.h"
#include "pilot.h"
#include "sim_fixture.h"

namespace {

struct ReplayResult {
    int32_t ended_at_tick;  // 0 when the game was still running at the end
    int32_t score;
    uint32_t elapsed_ms;
    int32_t combos_paid, good_hits, targets_hit, money_taken;
    int32_t enemy_count, pickup_count, small_bomb_count;
    int32_t lives;
};

struct ReplayCase {
    const char *name;
    int32_t mode;
    unsigned seed;
    int32_t ticks;
    ReplayResult recorded;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ReplayCase &c, std::ostream *os)
{
    *os << c.name << " (mode " << c.mode << ", seed " << c.seed << ", " << c.ticks << " ticks)";
}

// Recorded once the rules had been checked by hand (see the file comment).
const ReplayCase recorded[] = {
    {"coins", MODE_COINS, 1234u, 3000, {908, 10000, 17233, 7, 0, 0, 0, 3, 16, 0, 0}},
    {"duality", MODE_DUALITY, 1234u, 3000, {669, 4200, 12692, 0, 14, 0, 0, 13, 0, 0, 1}},
    {"arcade", MODE_ARCADE, 1234u, 3000, {0, 14100, 56981, 0, 0, 37, 13, 7, 3, 1, 7}},
    {"coins_b", MODE_COINS, 20240611u, 3000, {503, 2700, 9538, 2, 0, 0, 0, 3, 19, 0, 0}},
    {"duality_b", MODE_DUALITY, 20240611u, 3000, {412, 2400, 7809, 0, 8, 0, 0, 11, 0, 0, 1}},
    {"arcade_b", MODE_ARCADE, 20240611u, 3000, {0, 13600, 56981, 0, 0, 40, 12, 11, 4, 11, 9}},
};

class ReplayTest : public SimTest, public ::testing::WithParamInterface<ReplayCase> {};

ReplayResult play(const ReplayCase &c)
{
    game_mode = c.mode;
    reset_world(c.mode);
    screen_state = SCREEN_PLAYING;
    simulation_tick(TICK_MS, nullptr);  // the first tick seeds from the calendar...
    random_seed(&world.random, c.seed);  // ...so reseed for a repeatable game

    ReplayResult r{};
    int32_t last_score = world.score;
    int32_t held = 0;
    const bool print_events = getenv("KV_REPLAY_EVENTS") != nullptr;
    for (int t = 2; t <= c.ticks; ++t) {
        SimTest::now_ms += TICK_MS;
        if (screen_state != SCREEN_PLAYING)
            break;
        if (c.mode == MODE_DUALITY)
            held = pilot_choose_held(held);
        if (!world.players[held].dead) {
            float dx, dy;
            pilot_drag(held, &dx, &dy);
            world.players[held].drag_dx += dx;
            world.players[held].drag_dy += dy;
        }
        const int32_t score_before = world.score, chain_before = world.combo_chain;
        simulation_tick(TICK_MS, nullptr);
        if (print_events && world.score != score_before)
            printf("tick %d: score %d -> %d, chain %d -> %d (clock %d), paid %d, lives %d, "
                   "targets %d, money %d, fragments %d, catches %d\n",
                   world.tick_count, score_before, world.score, chain_before, world.combo_chain,
                   world.combo_ticks, world.combos_paid, world.players[0].lives, world.targets_hit,
                   world.money_taken, world.small_bomb_count, world.good_hits);

        // Things that hold in every tick of every game.
        EXPECT_LE(world.enemy_count, MAX_ENEMIES);
        EXPECT_LE(world.pickup_count, MAX_PICKUPS);
        EXPECT_LE(world.small_bomb_count, MAX_SMALL_BOMBS);
        EXPECT_GE(world.score, last_score) << "tick " << t;
        last_score = world.score;
        EXPECT_LE(world.combo_ticks, 60);
        for (int i = 0; i < world.player_count; ++i) {
            if (!world.players[i].dead) {
                EXPECT_TRUE(rect_inside(entity_rect(world.players[i]), ARENA)) << "tick " << t;
            }
        }
        if (screen_state != SCREEN_PLAYING && r.ended_at_tick == 0)
            r.ended_at_tick = world.tick_count;
    }
    r.score = world.score;
    r.elapsed_ms = world.elapsed_ms;
    r.combos_paid = world.combos_paid;
    r.good_hits = world.good_hits;
    r.targets_hit = world.targets_hit;
    r.money_taken = world.money_taken;
    r.enemy_count = world.enemy_count;
    r.pickup_count = world.pickup_count;
    r.small_bomb_count = world.small_bomb_count;
    r.lives = world.players[0].lives;
    return r;
}

TEST_P(ReplayTest, SeededGameEndsAsRecorded)
{
    const ReplayCase &c = GetParam();
    const ReplayResult got = play(c);
    if (getenv("KV_REPLAY_PRINT")) {
        printf("    {\"%s\", %s, %uu, %d, {%d, %d, %u, %d, %d, %d, %d, %d, %d, %d, %d}},\n",
               c.name,
               c.mode == MODE_COINS ? "MODE_COINS" : c.mode == MODE_DUALITY ? "MODE_DUALITY" : "MODE_ARCADE",
               c.seed, c.ticks, got.ended_at_tick, got.score, got.elapsed_ms, got.combos_paid,
               got.good_hits, got.targets_hit, got.money_taken, got.enemy_count, got.pickup_count,
               got.small_bomb_count, got.lives);
        return;
    }
    const ReplayResult &w = c.recorded;
    EXPECT_EQ(got.ended_at_tick, w.ended_at_tick);
    EXPECT_EQ(got.score, w.score);
    EXPECT_EQ(got.elapsed_ms, w.elapsed_ms);
    EXPECT_EQ(got.combos_paid, w.combos_paid);
    EXPECT_EQ(got.good_hits, w.good_hits);
    EXPECT_EQ(got.targets_hit, w.targets_hit);
    EXPECT_EQ(got.money_taken, w.money_taken);
    EXPECT_EQ(got.enemy_count, w.enemy_count);
    EXPECT_EQ(got.pickup_count, w.pickup_count);
    EXPECT_EQ(got.small_bomb_count, w.small_bomb_count);
    EXPECT_EQ(got.lives, w.lives);
}

INSTANTIATE_TEST_SUITE_P(Replay, ReplayTest, ::testing::ValuesIn(recorded),
                         [](const ::testing::TestParamInfo<ReplayCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
