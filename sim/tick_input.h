// Everything one tick reads from outside the world: the held shape and its
// drag, the clock reading, and the seed of a new game. The driver fills one per
// tick; a plain record of fixed-width fields, so a game can be kept as a list.
#pragma once

#include <cstdint>
#include <type_traits>

struct TickInput {
    int32_t held;              // index into world.players, or -1 when nothing is held
    int32_t drag_dx, drag_dy;  // whole pixels the held shape was dragged since the last tick
    uint32_t clock_ms;         // the clock reading this tick takes as "now"
    uint32_t seed;             // seeds world.random on the first playing tick of a game only
};
static_assert(std::is_trivially_copyable<TickInput>::value, "stored and compared as bytes");
static_assert(sizeof(TickInput) == 20, "no padding between the fields");
