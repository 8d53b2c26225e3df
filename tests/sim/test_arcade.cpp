// Arcade: spawners and their pace, the target queue, and bombs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "sim/modes.h"
#include "tests/sim/sim_fixture.h"

namespace {

using ArcadeTest = SimTest;

// The two modes' spawners share one pace rule with their own start, floor
// and base speed.
TEST(EnemyPace, ThresholdAndSpeedFollowTheClock)
{
    // Each row gives a mode, the milliseconds played, the spawn threshold expected then and the
    // enemy speed. The rows fit a threshold that starts at 20 (Duality) or 12 (Arcade) and drops
    // by one every whole 7000 ms, but never below 5 or 2. Speed is the base of 2 or 4 plus
    // elapsed/6000, with no cap. For example, Arcade at 69999 ms gives 12 − 9 = 3 and 4 + 11.6665.
    struct Case {
        int32_t mode;
        uint32_t elapsed, threshold;
        float speed;
    } cases[] = {
        {MODE_DUALITY, 0, 20, 2.0f},          {MODE_DUALITY, 6999, 20, 3.1665f},
        {MODE_DUALITY, 7000, 19, 3.1667f},    {MODE_DUALITY, 30000, 16, 7.0f},
        {MODE_DUALITY, 60000, 12, 12.0f},     {MODE_DUALITY, 104999, 6, 19.4998f},
        {MODE_DUALITY, 105000, 5, 19.5f},     {MODE_DUALITY, 1000000, 5, 168.6667f},
        {MODE_ARCADE, 0, 12, 4.0f},           {MODE_ARCADE, 6999, 12, 5.1665f},
        {MODE_ARCADE, 7000, 11, 5.1667f},     {MODE_ARCADE, 30000, 8, 9.0f},
        {MODE_ARCADE, 60000, 4, 14.0f},       {MODE_ARCADE, 69999, 3, 15.6665f},
        {MODE_ARCADE, 70000, 2, 15.6667f},    {MODE_ARCADE, 500000, 2, 87.3333f},
    };
    // SCOPED_TRACE labels any failing expectation with its row, since one loop checks both modes.
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " at " << c.elapsed);
        const bool duality = c.mode == MODE_DUALITY;
        EXPECT_EQ(duality ? duality_spawn_threshold(c.elapsed) : arcade_spawn_threshold(c.elapsed),
                  c.threshold);
        // The table speeds are rounded to four places, so a tolerance of 1e-3 is needed.
        EXPECT_NEAR(duality ? duality_enemy_speed(c.elapsed) : arcade_enemy_speed(c.elapsed),
                    c.speed, 1e-3);
    }
}

TEST_F(ArcadeTest, FirstPickupOnThe41stTickAndFirstEnemyOnThe13th)
{
    start_playing(MODE_ARCADE);
    // Twelve ticks bring the enemy timer up to the Arcade start threshold of 12 without a spawn.
    // The 13th tick spawns.
    ticks(12);
    EXPECT_EQ(world.enemy_count, 0);
    tick();
    EXPECT_GE(world.enemy_count, 1);
    // Enemies may be gone again, but the pickup spawner is on its own clock.
    ticks(27);
    EXPECT_EQ(world.pickup_count, 0);
    EXPECT_EQ(world.pickup_timer, 40);
    tick();
    ASSERT_EQ(world.pickup_count, 1);
    const Pickup &p = world.pickups[0];
    EXPECT_EQ(p.size, 24);
    EXPECT_TRUE(p.kind == PICKUP_LIFE || p.kind == PICKUP_MONEY || p.kind == PICKUP_BOMB);
}

TEST_F(ArcadeTest, PickupKindsAndEnemySides)
{
    start_playing(MODE_ARCADE);
    tick();
    // Reseeding after the first tick makes the 800 draws below the same on every run.
    random_seed(&world.random, 3);
    int kinds[4] = {}, sides[4] = {};
    // Each pass empties both pools and sets each timer at or past its threshold, with elapsed at 0
    // and so speed 4. One arcade_step must then spawn exactly one pickup and one enemy.
    for (int i = 0; i < 800; ++i) {
        world.pickup_count = 0;
        world.enemy_count = 0;
        world.pickup_timer = 40;
        world.enemy_timer = 100;
        world.elapsed_ms = 0;
        arcade_step();
        ASSERT_EQ(world.pickup_count, 1);
        ASSERT_EQ(world.enemy_count, 1);
        ++kinds[world.pickups[0].kind];
        const Enemy &e = world.enemies[0];
        EXPECT_EQ(e.look, LOOK_ARCADE);
        EXPECT_EQ(e.width, 64);
        // The enemy starts one full width (64) outside the edge it enters from, moving inward at
        // 4. This places the edges at 0 and 1024 across and at 0 and 768 down.
        if (e.y == -64.0f && e.vy == 4.0f)
            ++sides[0];
        else if (e.y == 768.0f && e.vy == -4.0f)
            ++sides[1];
        else if (e.x == -64.0f && e.vx == 4.0f)
            ++sides[2];
        else if (e.x == 1024.0f && e.vx == -4.0f)
            ++sides[3];
        else
            ADD_FAILURE() << "enemy at " << e.x << ", " << e.y;
        // The coordinate along the entry edge must fall within the spans these bounds give.
        if (e.vx == 0.0f)
            EXPECT_TRUE(e.x >= 12 && e.x <= 1011);
        else
            EXPECT_TRUE(e.y >= 14 && e.y <= 753);
    }
    EXPECT_EQ(kinds[PICKUP_COIN], 0);
    // Life and money 1 in 4 each, bombs 1 in 2.
    EXPECT_NEAR(kinds[PICKUP_LIFE], 200, 60);
    EXPECT_NEAR(kinds[PICKUP_MONEY], 200, 60);
    EXPECT_NEAR(kinds[PICKUP_BOMB], 400, 80);
    // At about 200 per side expected out of 800, more than 120 each shows all four edges are used.
    for (int s : sides)
        EXPECT_GT(s, 120);
}

TEST_F(ArcadeTest, SpawnersWaitForRoomWhileTheirTimersCount)
{
    start_playing(MODE_ARCADE);
    tick();
    world.enemy_count = 0;
    world.pickup_count = 0;
    // Full pools, parked in the bottom-left corner away from the shape.
    while (world.enemy_count < MAX_ENEMIES)
        add_enemy(LOOK_ARCADE, 16, 20.0f, 700.0f);
    while (world.pickup_count < MAX_PICKUPS)
        add_pickup(PICKUP_MONEY, 24, 40.0f, 700.0f);
    // With both timers at 0 and both pools full, nothing can spawn.
    world.enemy_timer = 0;
    world.pickup_timer = 0;
    // After 50 ticks both timers have counted past their thresholds (12 and 40) instead of
    // stopping, while the pools stay full.
    ticks(50);
    EXPECT_EQ(world.enemy_count, MAX_ENEMIES);
    EXPECT_EQ(world.pickup_count, MAX_PICKUPS);
    EXPECT_EQ(world.enemy_timer, 50u);
    EXPECT_EQ(world.pickup_timer, 50);
    // The dead enemy and the taken pickup are only cleared at the end of the next tick.
    world.enemies[5].dead = 1;
    world.pickups[5].taken = 1;
    tick();
    // The second tick has room again, and the timers are already past their thresholds. Both
    // spawners refill at once and reset their timers to 0.
    tick();
    EXPECT_EQ(world.enemy_count, MAX_ENEMIES);
    EXPECT_EQ(world.pickup_count, MAX_PICKUPS);
    EXPECT_EQ(world.enemy_timer, 0u);
    EXPECT_EQ(world.pickup_timer, 0);
}

TEST_F(ArcadeTest, FromSeventySecondsAnEnemyEveryThreeTicks)
{
    start_playing(MODE_ARCADE);
    tick();
    // At 70000 ms the threshold is at its floor of 2, so a spawn comes every third tick.
    world.start_ms = now_ms - 70000;
    world.enemy_timer = 0;
    world.enemy_count = 0;
    world.players[0].lives = 1000;  // fast enemies may well hit the shape
    ticks(30);
    // Thirty ticks give ten spawns, the last on the 30th tick itself, so the timer ends at 0.
    EXPECT_EQ(world.enemy_timer, 0u);
    // Ten spawns. None can have left the field this early; any that met the
    // shape was destroyed and cost a life.
    EXPECT_EQ(world.enemy_count + (1000 - world.players[0].lives), 10);
}

TEST_F(ArcadeTest, OnlyTheLiveTargetTurns)
{
    start_playing(MODE_ARCADE);
    // These angles are set after reset_world, so the ticks start from 10 and 20.
    world.rotors[0].angle = 10;
    world.rotors[1].angle = 20;
    tick();
    tick();
    // Two ticks add 4 to the live target's angle. The queued one keeps its 20.
    EXPECT_EQ(world.rotors[0].angle, 14);
    EXPECT_EQ(world.rotors[1].angle, 20);
}

TEST_F(ArcadeTest, TakingTheTargetMovesTheQueueOn)
{
    start_playing(MODE_ARCADE);
    tick();
    quiet_field();
    // A queued angle that is not 0 shows whether the queue moves whole records.
    world.rotors[1].angle = 45;
    world.players[0].x = 480.0f;  // over the live target at (500, 100)
    world.players[0].y = 80.0f;
    tick();
    EXPECT_EQ(world.score, 100);
    EXPECT_EQ(world.targets_hit, 1);
    EXPECT_EQ(count_cues(CUE_VIR), 1);
    // The second target moves into first place and the third into second. A new third one is drawn
    // within the bounds checked below.
    EXPECT_EQ(world.rotors[0].x, 100.0f);
    EXPECT_EQ(world.rotors[0].y, 400.0f);
    EXPECT_EQ(world.rotors[0].angle, 45);  // whole records move
    EXPECT_EQ(world.rotors[1].x, 900.0f);
    EXPECT_EQ(world.rotors[1].y, 400.0f);
    const RotorTarget &last = world.rotors[2];
    EXPECT_GE(last.x, 100.0f);
    EXPECT_LE(last.x, 923.0f);
    EXPECT_GE(last.y, 100.0f);
    EXPECT_LE(last.y, 667.0f);
    EXPECT_EQ(last.width, 48);
    // A ring of 60 sparks at the corner of the target that is now live.
    EXPECT_EQ(live_particles(), 60);
    int at_corner = 0;
    for (const Particle &p : world.particles) {
        if (p.alpha < 0.0001f)
            continue;
        // Each live spark sits 10 pixels from (100, 400), the new live target's place.
        EXPECT_NEAR(std::hypot(p.x - 100.0f, p.y - 400.0f), 10.0f, 1e-3);
        at_corner++;
    }
    EXPECT_EQ(at_corner, 60);
}

TEST_F(ArcadeTest, TargetUnderTheShapeIsTakenAgainNextTick)
{
    start_playing(MODE_ARCADE);
    tick();
    quiet_field();
    // Both the live target and the next in the queue share one place under the shape.
    world.rotors[1].x = 470.0f;  // the next position is also under the shape
    world.rotors[1].y = 310.0f;
    world.players[0].y = 300.0f;
    world.rotors[0].x = 470.0f;
    world.rotors[0].y = 310.0f;
    tick();
    // One target is taken per tick. The one that moves up under the shape is only taken on the
    // following tick.
    EXPECT_EQ(world.targets_hit, 1);
    tick();
    EXPECT_EQ(world.targets_hit, 2);
}

TEST_F(ArcadeTest, EnemyCostsOneLifeAndLifePickupsHaveNoLimit)
{
    start_playing(MODE_ARCADE);
    tick();
    quiet_field();
    add_pickup(PICKUP_LIFE, 24, 482.0f, 332.0f);
    add_pickup(PICKUP_LIFE, 24, 470.0f, 320.0f);
    tick();
    // Both life pickups under the shape are taken in one tick, raising 3 lives to 5 with no
    // ceiling, and each plays its own cue.
    EXPECT_EQ(world.players[0].lives, 5);
    EXPECT_EQ(count_cues(CUE_RED), 2);
    add_enemy(LOOK_ARCADE, 64, 460.0f, 310.0f);
    tick();
    // The Arcade enemy is removed on contact, so it costs exactly one life. The next tick shows no
    // second hit, and the game goes on.
    EXPECT_EQ(world.players[0].lives, 4);
    EXPECT_EQ(world.enemy_count, 0);
    tick();
    EXPECT_EQ(world.players[0].lives, 4);
    EXPECT_EQ(screen_state, SCREEN_PLAYING);
}

TEST_F(ArcadeTest, BombFragmentsFanOutAtNinePixelsPerTick)
{
    start_playing(MODE_ARCADE);
    Pickup bomb{};
    bomb.kind = PICKUP_BOMB;
    bomb.size = 24;
    bomb.x = 300.0f;
    bomb.y = 200.0f;
    // The release is called directly, with no tick, so the 15 fragments keep their starting place
    // and speed.
    arcade_release_bomb(bomb);
    ASSERT_EQ(world.small_bomb_count, 15);
    const float want_vy[8] = {-9.0f, -6.4286f, -3.8571f, -1.2857f, 1.2857f, 3.8571f, 6.4286f, 9.0f};
    const float want_vx[8] = {0.0f, 6.2987f, 8.1316f, 8.9077f, 8.9077f, 8.1316f, 6.2987f, 0.0f};
    for (int i = 1; i <= 15; ++i) {
        const SmallBomb &f = world.small_bombs[i - 1];
        // i/2 puts fragments 2–3, 4–5 and so on up to 14–15 on one vy row with mirrored vx, while
        // fragment 1 has the first row alone. For row 1, vy is −6.4286 and vx is sqrt(81 − 41.33)
        // ≈ 6.2987, giving a speed of 9.
        const int k = i / 2;
        SCOPED_TRACE(i);
        EXPECT_EQ(f.x, 312.0f);  // half a radius right of and below the centre
        EXPECT_EQ(f.y, 212.0f);
        EXPECT_EQ(f.width, 16);
        EXPECT_EQ(f.dead, 0);
        EXPECT_NEAR(f.vy, want_vy[k], 1e-4);
        EXPECT_NEAR(f.vx, (i % 2 ? 1.0f : -1.0f) * want_vx[k], 1e-4);
        EXPECT_NEAR(std::hypot(f.vx, f.vy), 9.0f, 1e-4);
    }
}

TEST_F(ArcadeTest, BombReleaseLimit)
{
    // A bomb releases only while fewer than 100 fragments fly. All 15 are then added, even past
    // 100 (99 becomes 114). At 100 or more none are added.
    struct Case { int32_t flying, after; } cases[] = {{0, 15}, {95, 110}, {99, 114}, {100, 100}, {110, 110}};
    for (const Case &c : cases) {
        start_playing(MODE_ARCADE);
        tick();
        quiet_field();
        // The cue log is static and kept across the cases, so it is cleared for each one.
        cues.clear();
        for (int i = 0; i < c.flying; ++i)
            add_small_bomb(20.0f, 700.0f, 0.0f, 0.0f);
        add_pickup(PICKUP_BOMB, 24, 482.0f, 332.0f);
        tick();
        EXPECT_EQ(world.small_bomb_count, c.after) << c.flying;
        EXPECT_EQ(count_cues(CUE_ORANGE), 1) << c.flying;  // heard either way
    }
}

TEST_F(ArcadeTest, FragmentsDestroyEnemiesOnePerFragment)
{
    start_playing(MODE_ARCADE);
    tick();
    quiet_field();
    // Two fragments straight down on one path meet one enemy: the first
    // destroys it, the second flies on.
    add_small_bomb(300.0f, 100.0f, 0.0f, 9.0f);
    add_small_bomb(300.0f, 100.0f, 0.0f, 9.0f);
    add_enemy(LOOK_ARCADE, 64, 280.0f, 110.0f);
    tick();
    EXPECT_EQ(world.enemy_count, 0);
    ASSERT_EQ(world.small_bomb_count, 1);
    // The fragment that hit is removed. The other moved its 9 pixels, from 100 to 109.
    EXPECT_EQ(world.small_bombs[0].y, 109.0f);
    EXPECT_EQ(world.players[0].lives, 3);  // fragments never hurt the shape

    // One fragment over two enemies takes the first in spawn order only, and
    // an enemy already destroyed stops nothing.
    quiet_field();
    // The leftover fragment from the first part is dropped so it cannot touch these enemies.
    world.small_bomb_count = 0;
    add_small_bomb(700.0f, 100.0f, 0.0f, 0.0f);
    add_enemy(LOOK_ARCADE, 64, 690.0f, 90.0f).dead = 1;
    add_enemy(LOOK_ARCADE, 64, 680.0f, 80.0f);
    add_enemy(LOOK_ARCADE, 64, 685.0f, 85.0f);
    tick();
    EXPECT_EQ(world.small_bomb_count, 0);
    ASSERT_EQ(world.enemy_count, 1);
    // The one survivor is the third enemy. The dead one was dropped and the fragment took only the
    // first live one, the second in the list.
    EXPECT_EQ(world.enemies[0].x, 685.0f);
}

}  // namespace
