// The spark pool: which slots a burst takes, the spark values, and fading.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "sim/particles.h"
#include "tests/sim/sim_fixture.h"

namespace {

using ParticleTest = SimTest;

// burst_pickup fills free slots in ascending order and stops at its count of 20. A full pool
// places none, 5 free places 5, and 50 free places only 20.
TEST_F(ParticleTest, BurstsTakeTheLowestFreeSlots)
{
    struct Case { const char *what; int free_slots; int want_placed; } cases[] = {
        {"pool full", 0, 0},
        {"five free", 5, 5},
        {"plenty free", 50, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Every slot is marked in use at 0.5, so a freshly placed spark, at alpha 1, stands out.
        for (Particle &p : world.particles)
            p.alpha = 0.5f;
        // Free slots spread over the pool: 3, 8, 13, ...
        for (int i = 0; i < c.free_slots; ++i)
            world.particles[3 + 5 * i].alpha = 0.0f;
        burst_pickup(10.0f, 20.0f, 20, PICKUP_COIN);
        int placed = 0;
        for (int i = 0; i < MAX_PARTICLES; ++i) {
            const Particle &p = world.particles[i];
            if (p.alpha == 1.0f) {
                EXPECT_EQ(i, 3 + 5 * placed) << "not the lowest free slot";
                EXPECT_EQ(p.x, 10.0f);
                ++placed;
            }
        }
        EXPECT_EQ(placed, c.want_placed);
    }
}

// The free test is alpha below 0.0001: exactly 0.0001 stays, while 0.00009 and negative alphas are
// reused.
TEST_F(ParticleTest, FreeMeansAlphaBelowOneTenThousandth)
{
    for (Particle &p : world.particles)
        p.alpha = 0.5f;
    world.particles[4].alpha = 0.0001f;   // still in use
    world.particles[9].alpha = 0.00009f;  // free
    world.particles[11].alpha = -3.0f;    // long spent
    burst_ring(0.0f, 0.0f, 60);
    EXPECT_EQ(world.particles[4].alpha, 0.0001f);
    EXPECT_EQ(world.particles[9].alpha, 1.0f);
    EXPECT_EQ(world.particles[11].alpha, 1.0f);
}

// Seed 11 fixes the random draws, so the range checks cover one known burst. An unknown kind (77)
// leaves the channels as they were, 0, 1, 1.
TEST_F(ParticleTest, PickupSparksRiseInTheKindsColour)
{
    struct Case { int32_t kind; int red, green, blue; } cases[] = {
        {PICKUP_COIN, 1, 1, 0}, {PICKUP_LIFE, 1, 0, 0}, {PICKUP_BOMB, 1, 1, 1}, {PICKUP_MONEY, 0, 1, 0},
        {77, 0, 1, 1},  // unknown kind: the slot keeps the colour it had
    };
    random_seed(&world.random, 11);
    for (const Case &c : cases) {
        for (Particle &p : world.particles) {
            p = Particle{};
            p.green = p.blue = 1;
        }
        burst_pickup(100.0f, 200.0f, 20, c.kind);
        for (int i = 0; i < 20; ++i) {
            const Particle &p = world.particles[i];
            SCOPED_TRACE(c.kind);
            EXPECT_EQ(p.red, c.red);
            EXPECT_EQ(p.green, c.green);
            EXPECT_EQ(p.blue, c.blue);
            EXPECT_GE(p.fade, 0.003f);
            EXPECT_LE(p.fade, 0.1021f);
            EXPECT_GE(p.vx, -1.8751f);
            EXPECT_LE(p.vx, 1.8688f);
            EXPECT_GE(p.vy, -9.3691f);
            EXPECT_LE(p.vy, -3.1249f);
            EXPECT_FLOAT_EQ(p.ay, 0.5882353f);
            EXPECT_FLOAT_EQ(p.ax, p.vx / 32.0f);
        }
        // Slot 20 is untouched because the burst asked for exactly 20 sparks.
        EXPECT_EQ(world.particles[20].alpha, 0.0f);
    }
}

// Ring sparks have speed 10 in a random direction and no acceleration, with blue 0 and red plus
// green equal to 2. Between 10 and 50 of the 60 heading left shows that both directions are drawn.
TEST_F(ParticleTest, RingSparksFlyOutAtTenPixelsPerTick)
{
    random_seed(&world.random, 5);
    burst_ring(300.0f, 200.0f, 60);
    int left = 0;
    for (int i = 0; i < 60; ++i) {
        const Particle &p = world.particles[i];
        EXPECT_NEAR(std::hypot(p.vx, p.vy), 10.0f, 1e-4);
        EXPECT_GE(p.fade, 0.012f);
        EXPECT_LE(p.fade, 0.4081f);
        EXPECT_EQ(p.ax, 0.0f);
        EXPECT_EQ(p.ay, 0.0f);
        EXPECT_EQ(p.red + p.green + p.blue, 2);
        EXPECT_EQ(p.blue, 0);
        left += p.vx < 0.0f;
    }
    EXPECT_GT(left, 10);  // both directions occur
    EXPECT_LT(left, 50);
}

TEST_F(ParticleTest, FadingAndMotionOfOneSpark)
{
    Particle &p = world.particles[0];
    p.alpha = 1.0f;
    p.fade = 0.102f;
    p.x = 10.0f;
    p.y = 20.0f;
    p.vx = 1.0f;
    p.vy = -5.0f;
    p.ax = 1.0f / 32.0f;
    p.ay = 0.5882353f;
    step_particles();
    // One step lowers alpha by 0.052, not by the whole fade of 0.102.
    EXPECT_NEAR(p.alpha, 0.9480f, 1e-4);
    // Position moves by the old velocity first; then velocity gains the acceleration, vx 1 + 1/32
    // and vy -5 + 0.5882353.
    EXPECT_EQ(p.x, 11.0f);  // the position moves with the old speed
    EXPECT_EQ(p.y, 15.0f);
    EXPECT_FLOAT_EQ(p.vx, 1.03125f);
    EXPECT_FLOAT_EQ(p.vy, -4.4117647f);
    int ticks = 1;
    // The cap of 1000 ends the loop even if a spark never fades.
    while (p.alpha >= PARTICLE_FREE_BELOW && ticks < 1000) {
        step_particles();
        ++ticks;
    }
    EXPECT_EQ(ticks, 17);

    // The slowest spark lives 134 ticks.
    p.alpha = 1.0f;
    p.fade = 0.003f;
    ticks = 0;
    while (p.alpha >= PARTICLE_FREE_BELOW && ticks < 1000) {
        step_particles();
        ++ticks;
    }
    EXPECT_EQ(ticks, 134);
}

// After 20000 steps a spent slot's alpha stays at or below 0, and alpha, x and vx all remain
// finite.
TEST_F(ParticleTest, SpentSlotsStayQuietAndFinite)
{
    Particle &p = world.particles[0];
    p.alpha = 1.0f;
    p.fade = 0.102f;
    p.vx = 1.8f;
    p.ax = 1.8f / 32.0f;
    for (int i = 0; i < 20000; ++i)
        step_particles();
    EXPECT_LE(p.alpha, 0.0f);
    EXPECT_TRUE(std::isfinite(p.alpha));
    EXPECT_TRUE(std::isfinite(p.x));
    EXPECT_TRUE(std::isfinite(p.vx));
}

}  // namespace
