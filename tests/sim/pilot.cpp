// The scripted player: a pure function of the world, so a seeded game always
// takes the same path. Each tick it tries seventeen moves (sixteen directions
// at 9 pixels per tick, or none), projects the shape and every enemy along
// straight lines for a dozen ticks, and keeps the moves that stay clear of
// anything harmful; among those it heads for the nearest thing to collect.
#include "tests/sim/pilot.h"

#include <cmath>

#include "sim/world.h"

namespace {

constexpr int PILOT_DIRECTIONS = 16;
constexpr int PILOT_HORIZON = 12;
constexpr float PILOT_SPEED = 9.0f;
constexpr float PILOT_MARGIN = 20.0f;

// Separation of two rectangles along the axis that separates them most;
// negative when they overlap.
float gap(float ax, float ay, float aw, float ah, float bx, float by, float bw, float bh)
{
    return std::fmax(std::fmax(bx - (ax + aw), ax - (bx + bw)), std::fmax(by - (ay + ah), ay - (by + bh)));
}

bool harmful(const Enemy &e, const PlayerShape &s)
{
    return !e.dead && !(world.mode == MODE_DUALITY && e.look == s.look);
}

// How close the shape comes to harm within the horizon if it keeps moving by
// (ux, uy) each tick; larger is safer, negative means a hit.
float move_safety(int32_t held, float ux, float uy)
{
    const PlayerShape &s = world.players[held];
    float safety = 1e9f;
    float px = s.x, py = s.y;
    for (int k = 1; k <= PILOT_HORIZON; ++k) {
        // A careful player never drags the shape over the arena's edge.
        px = std::fmin(std::fmax(px + ux, 20.0f), 940.0f);
        py = std::fmin(std::fmax(py + uy, 20.0f), 684.0f);
        for (int i = 0; i < world.enemy_count; ++i) {
            const Enemy &e = world.enemies[i];
            if (!harmful(e, s))
                continue;
            const float g = gap(px, py, 64, 64, e.x + e.vx * k, e.y + e.vy * k,
                                static_cast<float>(e.width), static_cast<float>(e.height));
            // Near-term danger weighs more than a guess far ahead.
            safety = std::fmin(safety, g + 3.0f * k);
        }
        if (world.mode == MODE_DUALITY) {
            const PlayerShape &o = world.players[1 - held];
            safety = std::fmin(safety, gap(px, py, 64, 64, o.x, o.y, 64, 64) + 3.0f * k);
        }
    }
    return safety;
}

}  // namespace

// Duality: the player holds one shape at a time and takes the other one when
// it stands in the way of trouble.
int32_t pilot_choose_held(int32_t current)
{
    const int32_t other = 1 - current;
    if (world.players[other].dead)
        return current;
    const float here = move_safety(current, 0.0f, 0.0f);
    const float there = move_safety(other, 0.0f, 0.0f);
    return (there < PILOT_MARGIN && there < here) ? other : current;
}

void pilot_drag(int32_t held, float *dx, float *dy)
{
    const PlayerShape &s = world.players[held];
    const float cx = s.x + 32.0f, cy = s.y + 32.0f;

    // The goal: nearest pickup, same-colour enemy or live target.
    float best = 1e9f, gx = cx, gy = cy;
    auto consider_goal = [&](float x, float y) {
        const float d = std::hypot(x - cx, y - cy);
        if (d < best) {
            best = d;
            gx = x;
            gy = y;
        }
    };
    for (int i = 0; i < world.pickup_count; ++i)
        if (world.pickups[i].x > 40 && world.pickups[i].x < 984 && world.pickups[i].y > 40 &&
            world.pickups[i].y < 728)
            consider_goal(world.pickups[i].x, world.pickups[i].y);
    for (int i = 0; i < world.enemy_count; ++i) {
        const Enemy &e = world.enemies[i];
        if (!e.dead && !harmful(e, s))
            consider_goal(e.x + e.width * 0.5f, e.y + e.height * 0.5f);
    }
    if (world.mode == MODE_ARCADE)
        consider_goal(world.rotors[0].x + 24.0f, world.rotors[0].y + 24.0f);
    if (best > 1e8f) {  // nothing to fetch: drift back toward the middle
        gx = 512.0f;
        gy = 384.0f;
    }

    float chosen_dx = 0.0f, chosen_dy = 0.0f;
    float best_safe_goal = 1e9f, best_safety = -1e9f;
    float fallback_dx = 0.0f, fallback_dy = 0.0f;
    bool found_safe = false;
    for (int d = 0; d <= PILOT_DIRECTIONS; ++d) {
        float ux = 0.0f, uy = 0.0f;
        if (d < PILOT_DIRECTIONS) {
            const float a = 6.2831853f * d / PILOT_DIRECTIONS;
            ux = std::round(std::cos(a) * PILOT_SPEED);
            uy = std::round(std::sin(a) * PILOT_SPEED);
        }
        const float safety = move_safety(held, ux, uy);
        const float qx = std::fmin(std::fmax(s.x + ux * 3, 20.0f), 940.0f) + 32.0f;
        const float qy = std::fmin(std::fmax(s.y + uy * 3, 20.0f), 684.0f) + 32.0f;
        const float to_goal = std::hypot(gx - qx, gy - qy);
        if (safety >= PILOT_MARGIN) {
            if (!found_safe || to_goal < best_safe_goal) {
                found_safe = true;
                best_safe_goal = to_goal;
                chosen_dx = ux;
                chosen_dy = uy;
            }
        } else if (safety > best_safety) {
            best_safety = safety;
            fallback_dx = ux;
            fallback_dy = uy;
        }
    }
    if (!found_safe) {
        chosen_dx = fallback_dx;
        chosen_dy = fallback_dy;
    }
    // Mouse motion comes in whole pixels.
    *dx = std::fmin(std::fmax(chosen_dx, 20.0f - s.x), 940.0f - s.x);
    *dy = std::fmin(std::fmax(chosen_dy, 20.0f - s.y), 684.0f - s.y);
}

void pilot_charge(int32_t held, float *dx, float *dy)
{
    const PlayerShape &s = world.players[held];
    const float cx = s.x + 32.0f, cy = s.y + 32.0f;
    float gx = 512.0f, gy = 384.0f, best = 1e9f;
    for (int i = 0; i < world.enemy_count; ++i) {
        const Enemy &e = world.enemies[i];
        if (!harmful(e, s))
            continue;
        const float ex = e.x + e.width * 0.5f, ey = e.y + e.height * 0.5f;
        const float d = std::hypot(ex - cx, ey - cy);
        if (d < best) {
            best = d;
            gx = ex;
            gy = ey;
        }
    }
    const float d = std::fmax(std::hypot(gx - cx, gy - cy), 1.0f);
    *dx = std::round((gx - cx) / d * PILOT_SPEED);
    *dy = std::round((gy - cy) / d * PILOT_SPEED);
}

void pilot_leave(int32_t held, float *dx, float *dy)
{
    const PlayerShape &s = world.players[held];
    const float left = s.x, right = 960.0f - s.x, top = s.y, bottom = 704.0f - s.y;
    const float nearest = std::fmin(std::fmin(left, right), std::fmin(top, bottom));
    *dx = nearest == left ? -PILOT_SPEED : nearest == right ? PILOT_SPEED : 0.0f;
    *dy = *dx != 0.0f ? 0.0f : nearest == top ? -PILOT_SPEED : PILOT_SPEED;
}

TickInput pilot_tick_input(int32_t *held, PilotMove move, uint32_t clock_ms, uint32_t seed)
{
    if (world.mode == MODE_DUALITY)
        *held = pilot_choose_held(*held);
    TickInput input{*held, 0, 0, clock_ms, seed};
    if (world.players[*held].dead)
        return input;
    float dx = 0.0f, dy = 0.0f;
    switch (move) {
    case PILOT_CAREFUL: pilot_drag(*held, &dx, &dy); break;
    case PILOT_CHARGE: pilot_charge(*held, &dx, &dy); break;
    case PILOT_LEAVE: pilot_leave(*held, &dx, &dy); break;
    }
    // Every move is whole already (shapes start on whole pixels and move only
    // by these drags), so a replay's whole-pixel drags hold it exactly.
    input.drag_dx = static_cast<int32_t>(std::lround(dx));
    input.drag_dy = static_cast<int32_t>(std::lround(dy));
    return input;
}
