// Duality mode: two shapes, and lanes of red, blue and later neutral enemies
// that come faster and more often as the game goes on.
#include "modes.h"

void duality_setup()
{
    world.enemy_count = 0;
}

uint32_t duality_spawn_threshold(uint32_t elapsed_ms)
{
    uint32_t steps = elapsed_ms / 7000;
    if (steps > 19)
        steps = 19;
    const uint32_t t = 20 - steps;
    return t < DUALITY_SPAWN_MIN ? DUALITY_SPAWN_MIN : t;
}

float duality_enemy_speed(uint32_t elapsed_ms)
{
    return (static_cast<float>(elapsed_ms) / 3000.0f + 4.0f) * 0.5f;
}

void duality_step()
{
    world.enemy_timer += 1;
    if (world.enemy_timer <= duality_spawn_threshold(world.elapsed_ms))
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
    const float s = duality_enemy_speed(world.elapsed_ms);
    const float size = static_cast<float>(DUALITY_ENEMY_SIZE);
    const int side = sim_rand() % 4;
    switch (side) {
    case 0:
        e.x = static_cast<float>((sim_rand() % 8) * 128 + 50); e.y = -size;
        e.vx = 0.0f; e.vy = s;
        break;
    case 1:
        e.x = static_cast<float>((sim_rand() % 8) * 128 + 50); e.y = SCREEN_H;
        e.vx = 0.0f; e.vy = -s;
        break;
    case 2:
        e.x = -size; e.y = static_cast<float>((sim_rand() % 6) * 128 + 14);
        e.vx = s; e.vy = 0.0f;
        break;
    default:
        e.x = SCREEN_W; e.y = static_cast<float>((sim_rand() % 6) * 128 + 14);
        e.vx = -s; e.vy = 0.0f;
        break;
    }
    e.base_vx = e.base_vy = 0.0f;  // only Coins speeds enemies up
    world.enemy_count += 1;
}
