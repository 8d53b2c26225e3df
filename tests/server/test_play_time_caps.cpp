// The score server's caps on what a play time can score, held against the
// game itself: every one of the scripted games fits them, each spawner of the
// simulation brings in no more than the cap allows and can reach it, and a
// result past a cap is refused.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "server/check.h"
#include "sim/modes.h"
#include "sim/rules.h"
#include "sim/sim.h"
#include "tests/replay/scripted_game.h"

namespace {

TEST(PlayTimeCaps, EveryScriptedGameFits)
{
    auto recorder = std::make_unique<ReplayRecorder>();
    int32_t games = 0;
    for (int32_t mode = 0; mode < MODE_COUNT; ++mode) {
        for (uint32_t seed = 1; seed <= 100; ++seed) {
            // The same games the server's end-to-end test uploads.
            PlayedGame g = play_scripted_game({mode, seed, int32_t(100 + seed * 7919u % 4000u)},
                                              recorder.get());
            ASSERT_TRUE(g.finished) << MODE_NAMES[mode] << " seed " << seed;
            const ReplayResult &r = g.result;
            EXPECT_EQ(check_result(r.mode, r.score, r.counter_a, r.counter_aa, r.time_ms), nullptr)
                << MODE_NAMES[mode] << " seed " << seed << ": score " << r.score << ", a "
                << r.counter_a << ", aa " << r.counter_aa << " in " << r.time_ms << " ms";
            // The play time's tick count covers the ticks the game really ran.
            EXPECT_LE(int64_t(r.ticks), most_ticks_in(r.time_ms)) << MODE_NAMES[mode] << " seed " << seed;
            ++games;
        }
    }
    EXPECT_EQ(games, 300);
}

// One spawner run flat out: late in a game (the enemy thresholds at their
// floor), its timer already due, room always made for the next arrival.
struct Spawner {
    const char *name;
    int32_t mode;
    std::function<void()> due_now;
    std::function<void()> step;
    int32_t *count;
    int64_t (*cap)(int64_t ticks);
};

TEST(PlayTimeCaps, EachSpawnerReachesItsCapAndNeverPassesIt)
{
    const Spawner spawners[] = {
        {"coins", MODE_COINS, [] { world.pickup_timer = COIN_SPAWN_AFTER; }, coins_step,
         &world.pickup_count, max_coins_in},
        {"Duality enemies", MODE_DUALITY, [] { world.enemy_timer = DUALITY_SPAWN_MIN; },
         duality_step, &world.enemy_count, max_duality_enemies_in},
        {"Arcade pickups", MODE_ARCADE, [] { world.pickup_timer = ARCADE_PICKUP_AFTER; },
         arcade_step, &world.pickup_count, max_arcade_pickups_in},
    };
    constexpr int64_t TICKS = 5000;
    for (const Spawner &s : spawners) {
        reset_world(s.mode);
        random_seed(&world.random, 11);
        world.elapsed_ms = 30u * 60u * 1000u;
        s.due_now();
        int64_t arrived = 0;
        bool reached = false;
        for (int64_t tick = 1; tick <= TICKS; ++tick) {
            s.step();
            arrived += *s.count;
            world.enemy_count = world.pickup_count = 0;
            ASSERT_LE(arrived, s.cap(tick)) << s.name << " after " << tick << " ticks";
            reached |= arrived == s.cap(tick);
        }
        EXPECT_TRUE(reached) << s.name << " never came as fast as the cap allows";
        EXPECT_GE(arrived, s.cap(TICKS) - 1) << s.name;
    }
}

// At each mode's limits for a minute of play: the most the spawners allow is
// taken, one more of anything is not, nor a Coins score no chain could pay.
TEST(PlayTimeCaps, ResultsPastACapAreRefused)
{
    constexpr int64_t MINUTE = 60000;
    const int64_t ticks = most_ticks_in(MINUTE);
    struct Case {
        const char *name;
        int32_t mode;
        int64_t score, a, aa;
        const char *expected;
    } cases[] = {
        {"Duality, every enemy caught", MODE_DUALITY,
         DUALITY_CATCH_POINTS * max_duality_enemies_in(ticks), max_duality_enemies_in(ticks), 0, nullptr},
        {"Duality, one catch more", MODE_DUALITY,
         DUALITY_CATCH_POINTS * (max_duality_enemies_in(ticks) + 1), max_duality_enemies_in(ticks) + 1, 0,
         MSG_BAD_TIME},
        {"Arcade, a target a tick and every bag", MODE_ARCADE,
         ARCADE_TARGET_POINTS * max_arcade_targets_in(ticks) + MONEY_POINTS * max_arcade_pickups_in(ticks),
         max_arcade_targets_in(ticks), max_arcade_pickups_in(ticks), nullptr},
        {"Arcade, one target more", MODE_ARCADE, ARCADE_TARGET_POINTS * (max_arcade_targets_in(ticks) + 1),
         max_arcade_targets_in(ticks) + 1, 0, MSG_BAD_TIME},
        {"Arcade, one bag more", MODE_ARCADE, MONEY_POINTS * (max_arcade_pickups_in(ticks) + 1), 0,
         max_arcade_pickups_in(ticks) + 1, MSG_BAD_TIME},
        {"Coins, every coin without a chain", MODE_COINS, COIN_POINTS * max_coins_in(ticks), 0, 0, nullptr},
        // No chain pays as much again as its coins.
        {"Coins, every coin paid twice over", MODE_COINS, COIN_POINTS * 12 * max_coins_in(ticks), 0, 0,
         MSG_BAD_TIME},
        {"Coins, a chain paid with no coins", MODE_COINS, 0, 0, 1, MSG_BAD_TIME},
        {"Coins, counter a is never counted", MODE_COINS, 100, 1, 0, MSG_BAD_RULES},
        {"Duality, counter aa is never counted", MODE_DUALITY, 300, 1, 1, MSG_BAD_RULES},
        {"no such mode", MODE_COUNT, 0, 0, 0, MSG_BAD_MODE},
    };
    for (const Case &c : cases) {
        const char *got = check_result(c.mode, c.score, c.a, c.aa, MINUTE);
        EXPECT_STREQ(got ? got : "accepted", c.expected ? c.expected : "accepted") << c.name;
    }
}

}  // namespace
