// How things enter the field: the edge they come from and the pace at which
// the enemy spawners speed up. The sim_rand() calls keep a fixed order, since
// a recorded game is its seed and its input replayed through them.
#include "sim/modes.h"

void enter_at_edge(const EdgeStart &edge, float lead, float trail, float speed, float &x,
                   float &y, float &vx, float &vy)
{
    switch (edge.side) {
    case 0:  // top, falling
        x = edge.along; y = -lead; vx = 0.0f; vy = speed;
        break;
    case 1:  // bottom, rising
        x = edge.along; y = SCREEN_H + trail; vx = 0.0f; vy = -speed;
        break;
    case 2:  // left, going right
        x = -lead; y = edge.along; vx = speed; vy = 0.0f;
        break;
    default:  // right, going left
        x = SCREEN_W + trail; y = edge.along; vx = -speed; vy = 0.0f;
        break;
    }
}

uint32_t spawn_threshold(uint32_t elapsed_ms, uint32_t start, uint32_t floor)
{
    uint32_t steps = elapsed_ms / 7000;
    if (steps > start - 1)
        steps = start - 1;
    const uint32_t t = start - steps;
    return t < floor ? floor : t;
}

float enemy_speed(uint32_t elapsed_ms, float base)
{
    return (static_cast<float>(elapsed_ms) / 3000.0f + base) * 0.5f;
}
