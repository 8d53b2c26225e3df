// Duality: when enemies come, how fast, in which colours and lanes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "sim/modes.h"
#include "tests/sim/sim_fixture.h"

namespace {

using DualityTest = SimTest;

// The Duality threshold at the start is 20. Twenty ticks fill the timer and the 21st spawns.
TEST_F(DualityTest, FirstEnemyOnThe21stTick)
{
    start_playing(MODE_DUALITY);
    ticks(20);
    EXPECT_EQ(world.enemy_count, 0);
    EXPECT_EQ(world.enemy_timer, 20u);
    tick();
    ASSERT_EQ(world.enemy_count, 1);
    EXPECT_EQ(world.enemy_timer, 0u);
    const Enemy &e = world.enemies[0];
    EXPECT_EQ(e.width, 128);
    EXPECT_EQ(e.height, 128);
    // Neutral enemies only come from 10000 ms on, so the first one is red or blue.
    EXPECT_TRUE(e.look == LOOK_RED || e.look == LOOK_BLUE);
    // Speed is set by the clock at the spawn: 380 ms in, so just above 2.
    EXPECT_FLOAT_EQ(std::abs(e.vx) + std::abs(e.vy), duality_enemy_speed(380));
}

TEST_F(DualityTest, TimerCarriedOverBringsTheFirstEnemySooner)
{
    // Set before start_playing, the timer survives reset_world. Counting on from 7, it reaches 20
    // after 13 ticks, and the 14th spawns.
    world.enemy_timer = 7;
    start_playing(MODE_DUALITY);
    ticks(13);
    EXPECT_EQ(world.enemy_count, 0);
    tick();
    EXPECT_EQ(world.enemy_count, 1);
}

TEST_F(DualityTest, SpawnsComeFasterAsTimePasses)
{
    // The gap is the threshold plus one: 20, 19, 10 and the floor of 5 give 21, 20, 11 and 6.
    struct Case { uint32_t elapsed; int gap; } cases[] = {{0, 21}, {7000, 20}, {70000, 11}, {200000, 6}};
    for (const Case &c : cases) {
        start_playing(MODE_DUALITY);
        tick();
        world.start_ms = now_ms - c.elapsed;  // as if the game had run that long
        world.enemy_timer = 0;
        int spawned_at = 0;
        for (int t = 1; t <= 30 && !spawned_at; ++t) {
            // The pool is emptied before each tick, so the first spawn shows up as a count of
            // exactly 1.
            world.enemy_count = 0;
            tick();
            if (world.enemy_count == 1)
                spawned_at = t;
        }
        EXPECT_EQ(spawned_at, c.gap) << c.elapsed;
    }
}

TEST_F(DualityTest, EnemiesUseTheLanesAndNeutralsWaitForTenSeconds)
{
    start_playing(MODE_DUALITY);
    tick();
    // Reseeded so the 1400 draws are repeatable.
    random_seed(&world.random, 7);
    for (uint32_t elapsed : {9999u, 10000u}) {
        int neutral = 0, red = 0, blue = 0;
        for (int i = 0; i < 700; ++i) {
            // The elapsed time is set before each step, and a timer of 100 forces a spawn on every
            // duality_step.
            world.elapsed_ms = elapsed;
            world.enemy_count = 0;
            world.enemy_timer = 100;
            duality_step();
            ASSERT_EQ(world.enemy_count, 1);
            const Enemy &e = world.enemies[0];
            neutral += e.look == LOOK_NEUTRAL;
            red += e.look == LOOK_RED;
            blue += e.look == LOOK_BLUE;
            const float s = duality_enemy_speed(elapsed);
            const bool vertical = e.vx == 0.0f;
            if (vertical) {
                // Vertical lanes lie at x = 50 + 128n and horizontal ones at y = 14 + 128n, the
                // lowest at 654. Enemies enter one size (128) outside the edge.
                EXPECT_EQ((static_cast<int>(e.x) - 50) % 128, 0);
                EXPECT_TRUE((e.y == -128.0f && e.vy == s) || (e.y == 768.0f && e.vy == -s));
            } else {
                EXPECT_EQ((static_cast<int>(e.y) - 14) % 128, 0);
                EXPECT_LE(e.y, 654.0f);
                EXPECT_TRUE((e.x == -128.0f && e.vx == s) || (e.x == 1024.0f && e.vx == -s));
            }
        }
        // 9999 ms is the last moment without neutrals. At 10000 they make up about 3 in 14.
        if (elapsed < 10000) {
            EXPECT_EQ(neutral, 0);
        } else {
            // 3 in 14 are neutral: about 150 of 700.
            EXPECT_GT(neutral, 90);
            EXPECT_LT(neutral, 210);
        }
        EXPECT_GT(red, 200);
        EXPECT_GT(blue, 200);
    }
}

TEST_F(DualityTest, NoSpawnAtCapacityWhileTheTimerCounts)
{
    start_playing(MODE_DUALITY);
    tick();
    // 100 enemies parked in a corner, standing still.
    for (int i = 0; i < MAX_ENEMIES; ++i)
        add_enemy(LOOK_RED, 16, 20.0f, 20.0f);
    world.enemy_timer = 0;
    ticks(30);
    EXPECT_EQ(world.enemy_count, MAX_ENEMIES);
    // The timer keeps counting past 20 while the pool is full.
    EXPECT_EQ(world.enemy_timer, 30u);
    world.enemies[0].dead = 1;
    tick();  // the dead one goes at the end of this tick
    EXPECT_EQ(world.enemy_count, MAX_ENEMIES - 1);
    tick();
    // Room appears, and the timer of 31 is already past 20, so the spawn comes at once.
    EXPECT_EQ(world.enemy_count, MAX_ENEMIES);
    EXPECT_EQ(world.enemy_timer, 0u);
}

TEST_F(DualityTest, EnemySpeedIsFixedAtItsSpawn)
{
    start_playing(MODE_DUALITY);
    tick();
    world.start_ms = now_ms - 30000;
    // A timer of 100 forces a spawn on the next tick, at 30000 ms, where the speed is 7.
    world.enemy_timer = 100;
    tick();
    ASSERT_EQ(world.enemy_count, 1);
    const float v0 = std::abs(world.enemies[0].vx) + std::abs(world.enemies[0].vy);
    EXPECT_NEAR(v0, 7.0f, 0.01f);
    // Another 30000 ms would make the speed 12. The enemy already spawned keeps its 7.
    world.start_ms -= 30000;
    tick();
    EXPECT_EQ(std::abs(world.enemies[0].vx) + std::abs(world.enemies[0].vy), v0);
}

}  // namespace
