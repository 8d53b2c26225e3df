// Contact geometry and per-kind motion: integer rectangles, the circle test for
// round pickups, how each kind of entity moves, and who dies on contact. Pure
// functions over world records; none of them keeps state or plays a sound.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "sim/world.h"

// The area a player shape must stay wholly inside; inner edges at 1007 and 751.
inline constexpr SDL_Rect ARENA = {17, 17, 990, 734};
inline constexpr SDL_Rect SCREEN_RECT = {0, 0, SCREEN_W, SCREEN_H};

// Float coordinate to the 16-bit field of a rectangle, truncating toward zero.
// Values beyond the 16-bit range (a Coins enemy left running for hours) are
// pinned to its ends, so a far-away entity never wraps onto the screen.
inline int16_t coord16(float v)
{
    // NaN compares false everywhere and lands on 0 rather than on undefined
    // behaviour in the float-to-int conversion.
    if (!(v > -32768.0f))
        return v != v ? 0 : INT16_MIN;
    if (v >= 32767.0f)
        return INT16_MAX;
    return static_cast<int16_t>(static_cast<int32_t>(v));
}

inline SDL_Rect make_rect(float x, float y, int32_t w, int32_t h)
{
    SDL_Rect r;
    r.x = coord16(x);
    r.y = coord16(y);
    r.w = static_cast<uint16_t>(w);
    r.h = static_cast<uint16_t>(h);
    return r;
}

// Any record with x, y, width and height: shapes, enemies, bombs, targets,
// obstacles. Sub-pixel parts never matter to a contact.
template <class E>
inline SDL_Rect entity_rect(const E &e)
{
    return make_rect(e.x, e.y, e.width, e.height);
}

// Strict: rectangles that only share an edge do not overlap. Sums are formed
// in 32-bit ints so x + w never wraps, even at the edge of the 16-bit range.
inline bool rects_overlap(const SDL_Rect &a, const SDL_Rect &b)
{
    const int32_t ax = a.x, ay = a.y, aw = a.w, ah = a.h;
    const int32_t bx = b.x, by = b.y, bw = b.w, bh = b.h;
    return ax < bx + bw && bx < ax + aw && ay < by + bh && by < ay + ah;
}

// Edges count as inside.
inline bool rect_inside(const SDL_Rect &a, const SDL_Rect &outer)
{
    const int32_t ax = a.x, ay = a.y, aw = a.w, ah = a.h;
    const int32_t ox = outer.x, oy = outer.y, ow = outer.w, oh = outer.h;
    return ax >= ox && ax + aw <= ox + ow && ay >= oy && ay + ah <= oy + oh;
}
// Generous on purpose near corners: after a box test it compares against the
// rectangle's circumscribed circle, which makes coins easy to scoop up.
bool circle_touches_rect(float cx, float cy, float r, const SDL_Rect &rect);

void move_player(PlayerShape &shape);
void move_enemy(Enemy &enemy, int32_t mode);
void move_small_bomb(SmallBomb &bomb);
void move_pickup(Pickup &pickup);

bool enemy_meets_player(Enemy &enemy, PlayerShape &shape);
bool shapes_meet(PlayerShape &a, PlayerShape &b);
bool obstacle_meets_player(const Obstacle &obstacle, PlayerShape &shape);
bool rotor_meets_player(const RotorTarget &target, const PlayerShape &shape);
bool pickup_meets_player(const Pickup &pickup, const PlayerShape &shape);
