// The spark pool: fountains from taken pickups and rings from Arcade targets.
// The 300 slots live in world.particles; a slot is free while its alpha is
// below PARTICLE_FREE_BELOW, and a burst fills the lowest free slots it finds.
#pragma once

#include <cstdint>

constexpr float PARTICLE_FREE_BELOW = 0.0001f;

// Up to count sparks rising from (x, y) in the colour of a PickupKind; a pool
// without enough free slots places fewer, or none, and says nothing.
void burst_pickup(float x, float y, int32_t count, int32_t kind);

// Up to count yellow sparks flying outward from (x, y) at 10 pixels per tick.
void burst_ring(float x, float y, int32_t count);

// Moves and fades every live spark by one tick.
void step_particles();
