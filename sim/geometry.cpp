// Contact geometry and per-kind motion rules: the circle test, how each kind
// of entity moves, and the contact outcomes.
#include "sim/geometry.h"

#include <cmath>

static float distance(float x0, float y0, float x1, float y1)
{
    const float dx = x1 - x0, dy = y1 - y0;
    return std::sqrt(dx * dx + dy * dy);
}

bool circle_touches_rect(float cx, float cy, float r, const SDL_Rect &rect)
{
    // Cheap rejection first: most pickups are nowhere near the shape.
    SDL_Rect square;
    square.x = coord16(cx - r);
    square.y = coord16(cy - r);
    const int16_t side = coord16(2.0f * r);
    square.w = square.h = static_cast<uint16_t>(side);
    if (!rects_overlap(rect, square))
        return false;

    const float rx = rect.x, ry = rect.y;
    const float rw = rect.w, rh = rect.h;
    const float corners[4][2] = {{rx, ry}, {rx + rw, ry}, {rx, ry + rh}, {rx + rw, ry + rh}};
    for (const auto &c : corners)
        if (r > distance(cx, cy, c[0], c[1]))
            return true;

    const int32_t hw = rect.w / 2, hh = rect.h / 2;
    const float d = distance(cx, cy, rx + hw, ry + hh);
    const float k = std::sqrt(static_cast<float>(hw * hw + hh * hh));
    return k + r > d;
}

void move_player(PlayerShape &shape)
{
    // A dead shape keeps its drag so the results screen shows where it died.
    if (shape.dead)
        return;
    shape.x += shape.drag_dx;
    shape.y += shape.drag_dy;
    if (!rect_inside(entity_rect(shape), ARENA))
        shape.dead = 1;
    shape.drag_dx = 0.0f;
    shape.drag_dy = 0.0f;
}

// One Coins speed-up step of a velocity component: a fixed nudge plus a
// sixtieth of the starting speed, away from zero. Zero counts as negative.
static float coins_speed_up(float v, float base)
{
    const float extra = std::fabs(base / 60.0f);
    if (v > 0.0f) {
        const float nudged = static_cast<float>(v + 0.004);
        return nudged + extra;
    }
    const float nudged = static_cast<float>(v - 0.004);
    return nudged - extra;
}

void move_enemy(Enemy &enemy, int32_t mode)
{
    const float X = enemy.x + enemy.vx;
    const float Y = enemy.y + enemy.vy;
    enemy.x = X;
    enemy.y = Y;

    if (mode != MODE_COINS) {
        // Well past the edge, so a large enemy has fully left the screen.
        if (X > 1034.0f || X < -160.0f || Y > 778.0f || Y < -160.0f)
            enemy.dead = 1;
        return;
    }

    // The turn limits use the shape size, not the enemy's own, so the wide and
    // tall Coins enemies poke past the right and bottom edges before turning.
    const float vx = coins_speed_up(enemy.vx, enemy.base_vx);
    const float vy = coins_speed_up(enemy.vy, enemy.base_vy);
    const float limit_x = static_cast<float>(SCREEN_W - SHAPE_SIZE);
    const float limit_y = static_cast<float>(SCREEN_H - SHAPE_SIZE);
    enemy.vx = (X > limit_x || X < 0.0f) ? -vx : vx;
    enemy.vy = (Y > limit_y || Y < 0.0f) ? -vy : vy;
}

void move_small_bomb(SmallBomb &bomb)
{
    bomb.x += bomb.vx;
    bomb.y += bomb.vy;
    if (!rect_inside(entity_rect(bomb), SCREEN_RECT))
        bomb.dead = 1;
}

void move_pickup(Pickup &pickup)
{
    pickup.x += pickup.vx;
    pickup.y += pickup.vy;
    if (pickup.x > 1056.0f || pickup.x < -32.0f || pickup.y > 800.0f || pickup.y < -32.0f)
        pickup.taken = 1;
}

bool enemy_meets_player(Enemy &enemy, PlayerShape &shape)
{
    if (enemy.dead || shape.dead)
        return false;
    if (!rects_overlap(entity_rect(enemy), entity_rect(shape)))
        return false;

    const int32_t a = enemy.look, b = shape.look;
    if (a == LOOK_ARCADE)
        enemy.dead = 1;  // an Arcade enemy spends itself on the hit
    else if (a == LOOK_PLAIN) {
        shape.lives -= 1;
        return true;
    }
    if (b != LOOK_PLAIN && b != LOOK_ARCADE && a == b) {
        enemy.dead = 1;  // caught by the shape of its own colour
        return true;
    }
    if (a != LOOK_PLAIN && b != LOOK_PLAIN && a != b) {
        shape.dead = 1;
        return true;
    }
    shape.lives -= 1;
    return true;
}

bool shapes_meet(PlayerShape &a, PlayerShape &b)
{
    if (!rects_overlap(entity_rect(a), entity_rect(b)))
        return false;
    a.dead = 1;
    b.dead = 1;
    return true;
}

bool obstacle_meets_player(const Obstacle &obstacle, PlayerShape &shape)
{
    if (!rects_overlap(entity_rect(obstacle), entity_rect(shape)))
        return false;
    shape.dead = 1;
    return true;
}

bool rotor_meets_player(const RotorTarget &target, const PlayerShape &shape)
{
    return rects_overlap(entity_rect(target), entity_rect(shape));
}

bool pickup_meets_player(const Pickup &pickup, const PlayerShape &shape)
{
    if (pickup.taken || shape.dead)
        return false;
    if (shape.look != LOOK_PLAIN && pickup.look != LOOK_PLAIN && shape.look != pickup.look)
        return false;
    return circle_touches_rect(pickup.x, pickup.y, static_cast<float>(pickup.size),
                               entity_rect(shape));
}
