// Shared set-up for the simulation tests: a clean world, a clock the test
// moves by hand (this binary's game_clock_ms), and a log of the sound cues the
// ticks leave in the world's events.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "session/session.h"
#include "sim/sim.h"
#include "tests/common/shared_state.h"

class SimTest : public ::testing::Test {
public:
    static uint32_t now_ms;
    static std::vector<int32_t> cues;  // SoundCues, oldest first
    static SimEvents ending;           // the events that reported the last game over

    void SetUp() override
    {
        reset_shared_state();
        cues.clear();
        ending = SimEvents{};
        now_ms = 5000;
    }

    // Moves the cues the ticks queued so far into the log.
    static void collect_cues()
    {
        const SimEvents events = take_sim_events();
        cues.insert(cues.end(), events.cues, events.cues + events.cue_count);
        if (events.game_over)
            ending = events;
    }

    // A new game of the mode, already grabbed: the next tick is its first.
    static void start_playing(int32_t mode)
    {
        game_mode = mode;
        reset_world(mode);
        screen_state = SCREEN_PLAYING;
    }

    // One tick, then the clock moves on by one period.
    static void tick()
    {
        simulation_tick(TICK_MS, nullptr);
        collect_cues();
        now_ms += TICK_MS;
    }

    static void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            tick();
    }

    // Keeps the spawners quiet and the field empty, for tests that place
    // every entity themselves.
    static void quiet_field()
    {
        world.enemy_count = 0;
        world.pickup_count = 0;
        world.pickup_timer = -1000000;
        world.enemy_timer = 0;
    }

    static int count_cues(int32_t cue)
    {
        collect_cues();
        int n = 0;
        for (int32_t c : cues)
            n += (c == cue);
        return n;
    }

    static int live_particles()
    {
        int n = 0;
        for (const Particle &p : world.particles)
            n += (p.alpha >= 0.0001f);
        return n;
    }

    // A pickup standing still with its centre at (x, y).
    static Pickup &add_pickup(int32_t kind, int32_t size, float x, float y)
    {
        Pickup &p = world.pickups[world.pickup_count++];
        p = Pickup{};
        p.size = size;
        p.kind = kind;
        p.look = LOOK_PLAIN;
        p.x = x;
        p.y = y;
        return p;
    }

    // An enemy standing still with its top-left corner at (x, y).
    static Enemy &add_enemy(int32_t look, int32_t size, float x, float y)
    {
        Enemy &e = world.enemies[world.enemy_count++];
        e = Enemy{};
        e.look = look;
        e.width = e.height = size;
        e.x = x;
        e.y = y;
        return e;
    }

    static SmallBomb &add_small_bomb(float x, float y, float vx, float vy)
    {
        SmallBomb &b = world.small_bombs[world.small_bomb_count++];
        b = SmallBomb{};
        b.width = b.height = 16;
        b.x = x;
        b.y = y;
        b.vx = vx;
        b.vy = vy;
        return b;
    }
};
