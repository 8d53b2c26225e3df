// A scripted player for whole seeded games: the replay tests and the score
// server's real-game test drive the simulation through it.
#pragma once

#include <cstdint>

// Each tick the pilot tries seventeen moves (sixteen directions at 9 pixels
// per tick, or none), projects the shape and every enemy along straight lines
// for a dozen ticks, and keeps the moves that stay clear of anything harmful;
// among those it heads for the nearest thing to collect.

// Duality: which shape to hold this tick, given the one held now.
int32_t pilot_choose_held(int32_t current);
// Adds this tick's drag for the held shape: dodge, then fetch.
void pilot_steer(int32_t held);

// A player who has had enough: drags the held shape toward the nearest
// harmful enemy ...
void pilot_charge(int32_t held);
// ... or straight over the nearest edge of the arena.
void pilot_leave(int32_t held);
