// Duality mode: two shapes, and lanes of red, blue and later neutral enemies
// that come faster and more often as the game goes on.
#include "sim/modes.h"

void duality_setup()
{
    world.enemy_count = 0;
}

uint32_t duality_spawn_threshold(uint32_t elapsed_ms)
{
    return spawn_threshold(elapsed_ms, 20, DUALITY_SPAWN_MIN);
}

float duality_enemy_speed(uint32_t elapsed_ms) { return enemy_speed(elapsed_ms, 4.0f); }

void duality_step()
{
    world.enemy_timer += 1;
    if (!spawn_due(world.enemy_timer, duality_spawn_threshold(world.elapsed_ms)))
        return;
    if (world.enemy_count >= MAX_ENEMIES)
        return;  // wait for room; the timer keeps its count

    Enemy &e = world.enemies[world.enemy_count];
    world.enemy_timer = 0;
    e.width = e.height = DUALITY_ENEMY_SIZE;

    // Neutral enemies only after the first ten seconds; the draw happens
    // either way so the sequence of sim_rand() calls does not depend on time.
    const int neutral_roll = sim_rand() % 14;
    if (neutral_roll < 3 && world.elapsed_ms > 9999)
        e.look = LOOK_NEUTRAL;
    else
        e.look = (sim_rand() % 2 == 0) ? LOOK_RED : LOOK_BLUE;
    e.dead = 0;

    // Lanes on a coarse grid so enemies line up like traffic.
    const EdgeStart edge = pick_edge([] { return (sim_rand() % 8) * 128 + 50; },
                                     [] { return (sim_rand() % 6) * 128 + 14; });
    const float size = static_cast<float>(DUALITY_ENEMY_SIZE);
    enter_at_edge(edge, size, 0.0f, duality_enemy_speed(world.elapsed_ms), e.x, e.y, e.vx, e.vy);
    e.base_vx = e.base_vy = 0.0f;  // only Coins speeds enemies up
    world.enemy_count += 1;
}
