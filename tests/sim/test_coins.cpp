// Coins: the coin spawner, the combo chain and its payout, and the pop-ups.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include "sim/geometry.h"
#include "sim/modes.h"
#include "tests/sim/sim_fixture.h"

namespace {

using CoinsTest = SimTest;

// Centre of the Coins shape at its starting place.
constexpr float SHAPE_CX = 482.0f, SHAPE_CY = 332.0f;

TEST(ComboBonus, PaysByChainLength)
{
    struct Case { int32_t chain, bonus; } cases[] = {
        {INT_MIN, 0}, {-1, 0}, {0, 0}, {1, 0}, {3, 0}, {4, 100}, {5, 200},
        {7, 600}, {8, 1000}, {12, 3000}, {18, 9000}, {19, 10000}, {20, 10000},
        // longer chains pay the longest entry and never read past the table
        {21, 10000}, {1000, 10000}, {INT_MAX, 10000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(combo_bonus(c.chain), c.bonus) << c.chain;
}

TEST_F(CoinsTest, FirstCoinEntersOnTheNinthTickFromAnEdge)
{
    start_playing(MODE_COINS);
    ticks(8);
    EXPECT_EQ(world.pickup_count, 0);
    EXPECT_EQ(world.pickup_timer, 8);
    tick();
    ASSERT_EQ(world.pickup_count, 1);
    EXPECT_EQ(world.pickup_timer, 0);
    const Pickup &p = world.pickups[0];
    EXPECT_EQ(p.kind, PICKUP_COIN);
    EXPECT_EQ(p.size, 16);
    EXPECT_EQ(p.look, LOOK_PLAIN);
    EXPECT_EQ(p.taken, 0);
    // It has already moved once; it travels straight in from one edge at
    // 3.5 to 4.9 pixels per tick.
    const float speed = std::abs(p.vx) + std::abs(p.vy);
    EXPECT_TRUE(p.vx == 0.0f || p.vy == 0.0f);
    EXPECT_GE(speed, 3.5f);
    EXPECT_LE(speed, 4.9f + 1e-5f);
    ticks(8);
    EXPECT_EQ(world.pickup_count, 1);
    tick();
    EXPECT_EQ(world.pickup_count, 2);
}

TEST_F(CoinsTest, CoinsEnterAlongEveryEdge)
{
    start_playing(MODE_COINS);
    tick();
    random_seed(&world.random, 99);
    world.enemy_count = 0;
    int seen[4] = {};
    for (int i = 0; i < 200; ++i) {
        world.pickup_count = 0;
        world.pickup_timer = 8;
        coins_step();
        const Pickup &p = world.pickups[0];
        const float s = std::abs(p.vx) + std::abs(p.vy);
        ASSERT_GE(s, 3.5f);
        ASSERT_LE(s, 4.9f + 1e-5f);
        if (p.y == -16.0f) {
            ++seen[0];
            EXPECT_TRUE(p.x >= 12 && p.x <= 1011 && p.vy > 0 && p.vx == 0);
        } else if (p.y == 784.0f) {
            ++seen[1];
            EXPECT_TRUE(p.x >= 12 && p.x <= 1011 && p.vy < 0 && p.vx == 0);
        } else if (p.x == -16.0f) {
            ++seen[2];
            EXPECT_TRUE(p.y >= 14 && p.y <= 753 && p.vx > 0 && p.vy == 0);
        } else if (p.x == 1040.0f) {
            ++seen[3];
            EXPECT_TRUE(p.y >= 14 && p.y <= 753 && p.vx < 0 && p.vy == 0);
        } else {
            ADD_FAILURE() << "coin outside every edge at " << p.x << ", " << p.y;
        }
    }
    for (int side = 0; side < 4; ++side)
        EXPECT_GT(seen[side], 0) << side;
}

TEST_F(CoinsTest, NoCoinAtCapacityWhileTheTimerCounts)
{
    start_playing(MODE_COINS);
    tick();
    world.enemy_count = 0;
    world.pickup_count = 0;
    // 150 coins standing in the top-left corner, out of the shape's way.
    while (world.pickup_count < MAX_PICKUPS)
        add_pickup(PICKUP_COIN, 16, 40.0f, 40.0f);
    world.pickup_timer = 0;
    ticks(20);
    EXPECT_EQ(world.pickup_count, MAX_PICKUPS);
    EXPECT_EQ(world.pickup_timer, 20);
    world.pickups[10].x = 2000.0f;  // one leaves the field this tick
    tick();
    EXPECT_EQ(world.pickup_count, MAX_PICKUPS - 1);
    tick();  // the first tick with room brings a coin at once
    EXPECT_EQ(world.pickup_count, MAX_PICKUPS);
    EXPECT_EQ(world.pickup_timer, 0);
}

// Each row: the chain and its clock before a coin, and the clock at the end of
// that tick (the coin's extension, then that tick's count-down).
TEST_F(CoinsTest, EachCoinExtendsTheChainClock)
{
    struct Case { int32_t chain, ticks_before, ticks_after; } cases[] = {
        {0, 0, 15},   // 16
        {1, 15, 28},  // 29
        {2, 28, 39},  // 40
        {3, 39, 48},  // 49
        {5, 5, 10},   // +6
        {6, 5, 8},    // the seventh coin on adds 4
        {7, 58, 59},  // capped at 60 before the count-down
        {30, 60, 59},
    };
    for (const Case &c : cases) {
        start_playing(MODE_COINS);
        tick();
        quiet_field();
        world.combo_chain = c.chain;
        world.combo_ticks = c.ticks_before;
        add_pickup(PICKUP_COIN, 16, SHAPE_CX, SHAPE_CY);
        tick();
        EXPECT_EQ(world.combo_chain, c.chain + 1) << c.chain;
        EXPECT_EQ(world.combo_ticks, c.ticks_after) << c.chain;
    }
}

TEST_F(CoinsTest, FourCoinsInARowPayOnThe48thTickAfterTheLast)
{
    start_playing(MODE_COINS);
    tick();
    quiet_field();
    const int32_t want_ticks[4] = {15, 28, 39, 48};
    for (int i = 0; i < 4; ++i) {
        add_pickup(PICKUP_COIN, 16, SHAPE_CX, SHAPE_CY);
        tick();
        EXPECT_EQ(world.combo_ticks, want_ticks[i]);
    }
    EXPECT_EQ(world.score, 400);
    EXPECT_EQ(count_cues(CUE_COIN), 4);
    ticks(47);
    EXPECT_EQ(world.combo_ticks, 1);
    EXPECT_EQ(world.score, 400);
    EXPECT_EQ(world.combo_chain, 4);
    EXPECT_EQ(count_cues(CUE_COMBO), 0);

    world.players[0].x = 470.0f;  // the pop-up appears where the shape is
    tick();
    EXPECT_EQ(world.score, 500);
    EXPECT_EQ(world.combo_chain, 0);
    EXPECT_EQ(world.combo_ticks, 0);
    EXPECT_EQ(world.combos_paid, 1);
    EXPECT_EQ(count_cues(CUE_COMBO), 1);
    EXPECT_EQ(world.popups[0].value, 100);
    EXPECT_EQ(world.popups[0].alpha, 2.0f);
    EXPECT_EQ(world.popups[0].x, 470.0f);
    EXPECT_EQ(world.popups[0].y, 300.0f);
    EXPECT_EQ(world.popups[1].alpha, -1.0f);

    // The next tick fades and lifts it.
    tick();
    EXPECT_FLOAT_EQ(world.popups[0].alpha, 1.97f);
    EXPECT_EQ(world.popups[0].y, 298.0f);
}

TEST_F(CoinsTest, LoneCoinPaysNothing)
{
    start_playing(MODE_COINS);
    tick();
    quiet_field();
    add_pickup(PICKUP_COIN, 16, SHAPE_CX, SHAPE_CY);
    tick();
    EXPECT_EQ(world.combo_ticks, 15);
    ticks(15);
    EXPECT_EQ(world.combo_ticks, 0);
    EXPECT_EQ(world.combo_chain, 0);
    EXPECT_EQ(world.score, 100);
    EXPECT_EQ(world.combos_paid, 0);
    EXPECT_EQ(count_cues(CUE_COMBO), 0);
    for (const ComboPopup &pop : world.popups)
        EXPECT_LE(pop.alpha, 0.0f);
}

TEST_F(CoinsTest, NewestPopupFirstAndASixthPushesOutTheOldest)
{
    start_playing(MODE_COINS);
    tick();
    quiet_field();
    const int32_t chains[6] = {4, 5, 6, 7, 8, 9};
    for (int32_t chain : chains) {
        world.combo_chain = chain;
        world.combo_ticks = 1;
        tick();
    }
    const int32_t want[5] = {1500, 1000, 600, 400, 200};  // chain 4's 100 is gone
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(world.popups[i].value, want[i]) << i;
    EXPECT_EQ(world.combos_paid, 6);
}

TEST_F(CoinsTest, SpentPopupsKeepDrifting)
{
    start_playing(MODE_COINS);
    tick();
    quiet_field();
    world.popups[2].alpha = 0.01f;
    world.popups[2].y = 100.0f;
    world.popups[3].alpha = -1.0f;
    world.popups[3].y = 50.0f;
    tick();
    EXPECT_LT(world.popups[2].alpha, 0.0f);
    EXPECT_EQ(world.popups[2].y, 98.0f);
    tick();
    EXPECT_LT(world.popups[2].alpha, 0.0f);
    EXPECT_GT(world.popups[2].alpha, -0.03f);  // no longer fading
    EXPECT_EQ(world.popups[2].y, 96.0f);
    EXPECT_EQ(world.popups[3].alpha, -1.0f);
    EXPECT_EQ(world.popups[3].y, 46.0f);
}

TEST_F(CoinsTest, EnemyContactEndsTheGameAndPaysTheRunningChain)
{
    start_playing(MODE_COINS);
    tick();
    quiet_field();
    world.score = 4300;
    world.combo_chain = 7;
    world.combo_ticks = 20;
    Enemy &e = add_enemy(LOOK_PLAIN, 96, 500.0f, 320.0f);
    e.vx = e.base_vx = 0.7f;
    tick();
    EXPECT_EQ(screen_state, SCREEN_DYING);
    EXPECT_EQ(world.score, 4900);
    EXPECT_EQ(world.enemy_count, 1);  // a plain enemy stays
    EXPECT_EQ(count_cues(CUE_HIT), 1);
}

TEST_F(CoinsTest, TallEnemyTurnsOnlyWhenItsTopPasses704)
{
    start_playing(MODE_COINS);
    tick();
    Enemy &e = world.enemies[1];  // 64 x 128
    e.x = 500.0f;
    e.y = 700.0f;
    e.vx = 0.0f;
    e.vy = 3.0f;
    move_enemy(e, MODE_COINS);
    EXPECT_GT(e.vy, 0.0f);  // at 703 its lower part is far below the screen
    move_enemy(e, MODE_COINS);
    EXPECT_LT(e.vy, 0.0f);
}

}  // namespace
