// Arcade mode: the rotating target queue, the pickup and enemy spawners, and
// bombs that burst into fragments.
#include "sim/modes.h"

#include <cmath>

#include "sim/particles.h"

static const float target_starts[ROTOR_COUNT][2] = {
    {500.0f, 100.0f}, {100.0f, 400.0f}, {900.0f, 400.0f},
};

void arcade_setup()
{
    world.enemy_count = 0;
    for (int i = 0; i < ROTOR_COUNT; ++i) {
        RotorTarget &t = world.rotors[i];
        t.width = t.height = 48;
        t.x = target_starts[i][0];
        t.y = target_starts[i][1];
        // the angle carries over: the spin just continues
    }
}

uint32_t arcade_spawn_threshold(uint32_t elapsed_ms) { return spawn_threshold(elapsed_ms, 12, ARCADE_SPAWN_MIN); }

float arcade_enemy_speed(uint32_t elapsed_ms) { return enemy_speed(elapsed_ms, 8.0f); }

static void spawn_pickup()
{
    Pickup &p = world.pickups[world.pickup_count];
    world.pickup_timer = 0;
    p.size = ARCADE_PICKUP_RADIUS;
    p.taken = 0;
    p.look = LOOK_PLAIN;
    switch (sim_rand() % 4) {
    case 0: p.kind = PICKUP_LIFE; break;
    case 1: p.kind = PICKUP_MONEY; break;
    default: p.kind = PICKUP_BOMB; break;  // bombs are twice as common
    }
    enter_pickup_from_edge(p);
    world.pickup_count += 1;
}

static void spawn_enemy()
{
    Enemy &e = world.enemies[world.enemy_count];
    world.enemy_timer = 0;
    e.width = e.height = SHAPE_SIZE;
    e.look = LOOK_ARCADE;
    e.dead = 0;
    const EdgeStart edge =
        pick_edge([] { return sim_rand() % 1000 + 12; }, [] { return sim_rand() % 740 + 14; });
    const float size = static_cast<float>(SHAPE_SIZE);
    enter_at_edge(edge, size, 0.0f, arcade_enemy_speed(world.elapsed_ms), e.x, e.y, e.vx, e.vy);
    e.base_vx = e.base_vy = 0.0f;  // only Coins speeds enemies up
    world.enemy_count += 1;
}

void arcade_step()
{
    world.rotors[0].angle += 2;  // only the live target spins

    world.pickup_timer += 1;
    if (spawn_due(world.pickup_timer, ARCADE_PICKUP_AFTER) && world.pickup_count < MAX_PICKUPS)
        spawn_pickup();

    world.enemy_timer += 1;
    if (spawn_due(world.enemy_timer, arcade_spawn_threshold(world.elapsed_ms)) &&
        world.enemy_count < MAX_ENEMIES)
        spawn_enemy();
}

void arcade_take_target()
{
    world.rotors[0] = world.rotors[1];
    world.rotors[1] = world.rotors[2];
    RotorTarget &last = world.rotors[2];
    last.x = static_cast<float>(sim_rand() % 824 + 100);
    last.y = static_cast<float>(sim_rand() % 568 + 100);
    push_cue(CUE_VIR);
    world.score += ARCADE_TARGET_POINTS;
    burst_ring(world.rotors[0].x, world.rotors[0].y, ARCADE_TARGET_SPARKS);
    world.targets_hit += 1;
}

void arcade_release_bomb(const Pickup &bomb)
{
    const int32_t n = world.small_bomb_count;
    // The pool holds 150; stopping releases at 100 leaves room for a full
    // bomb of fifteen on top of anything below the limit.
    if (n >= SMALL_BOMB_RELEASE_LIMIT)
        return;
    static_assert(SMALL_BOMB_RELEASE_LIMIT - 1 + BOMB_FRAGMENTS <= MAX_SMALL_BOMBS,
                  "a released bomb must fit the fragment pool");
    const float x = bomb.x + static_cast<float>(bomb.size / 2);
    const float y = bomb.y + static_cast<float>(bomb.size / 2);
    for (int i = 1; i <= BOMB_FRAGMENTS; ++i) {
        SmallBomb &f = world.small_bombs[n + i - 1];
        f.width = f.height = 16;
        f.dead = 0;
        f.x = x;
        f.y = y;
        // Fifteen directions fanned top to bottom, all at 9 pixels per tick.
        const int k = i / 2;
        const float vy = 9.0f * (2.0f * static_cast<float>(k) / 7.0f - 1.0f);
        float vx = std::sqrt(std::fmax(0.0f, 81.0f - vy * vy));
        if (i % 2 == 0)
            vx = -vx;
        f.vx = vx;
        f.vy = vy;
    }
    world.small_bomb_count = n + BOMB_FRAGMENTS;
}
