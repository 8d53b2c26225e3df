// The game's rules as numbers that other layers hold results against: the
// version a result is scored under, the modes, how long a name may be and how
// fast each mode can bring things in. One home for each, so the score server,
// the files and the screens cannot drift from the simulation.
#pragma once

#include <cstdint>

// The rules a result was scored under; a replay and an upload both carry it,
// and a change to the simulation that alters any score changes it.
constexpr int32_t GAME_VERSION = 100;
