// Shared set-up for the simulation tests: a clean world, a clock the test
// moves by hand, and a log of the sound cues the tick asks for.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio.h"
#include "hiscore.h"
#include "sim.h"
#include "world.h"

class SimTest : public ::testing::Test {
public:
    static uint32_t now_ms;
    static std::vector<Mix_Chunk *> cues;
    static Mix_Chunk fake_chunks[9];

    static uint32_t fake_clock() { return now_ms; }
    static void record_cue(Mix_Chunk *chunk) { cues.push_back(chunk); }
    static void ignore_music(Mix_Music *) {}

    void SetUp() override
    {
        reset_shared_state();
        cues.clear();
        now_ms = 5000;
        sim_clock_ms = fake_clock;
        effect_observer = record_cue;
        music_observer = ignore_music;
        // Distinct addresses, so a test can tell the cues apart; the observer
        // intercepts them before they could reach a mixer.
        Mix_Chunk **slots[9] = {&sound_coin, &sound_combo, &sound_green,
                                &sound_red, &sound_orange, &sound_vir,
                                &sound_hit, &sound_positivehit, &sound_death};
        for (int i = 0; i < 9; ++i)
            *slots[i] = &fake_chunks[i];
        hiscore_table = nullptr;  // recording a game then writes no file
    }

    void TearDown() override
    {
        effect_observer = nullptr;
        music_observer = nullptr;
        sound_coin = sound_combo = sound_green = sound_red = sound_orange = nullptr;
        sound_vir = sound_hit = sound_positivehit = sound_death = nullptr;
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

    static int count_cues(Mix_Chunk *chunk)
    {
        int n = 0;
        for (Mix_Chunk *c : cues)
            n += (c == chunk);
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
