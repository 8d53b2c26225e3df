// Drawing primitives in screen pixels (origin top-left, y down) on the fixed
// 1024 x 768 projection: the textured quad everything uses, tiled pictures,
// the menu highlight strip, the Arcade targets and the particle pool. Each
// appends its quads to frame_batch (render/batch.h); nothing reaches the
// screen before the frame's batch is submitted.
#pragma once

#include <cstdint>

#include "sim/world.h"

// The colour the next text and quads are tinted with, as the frame goes on:
// a draw_sprite sets it back to opaque white.
void set_draw_colour(float r, float g, float b, float a = 1.0f);

// One white-tinted quad covering x..x+w, y..y+h. Texture 0 draws a plain
// white rectangle.
void draw_sprite(uint32_t texture, int32_t x, int32_t y, int32_t w, int32_t h);

// The same at a place between whole pixels, for things in motion.
void draw_sprite_at(uint32_t texture, float x, float y, int32_t w, int32_t h);

// A plain rectangle over x..x+w, y..y+h in the draw colour, for shading what
// lies under a notice.
void draw_shade(int32_t x, int32_t y, int32_t w, int32_t h);

// Tiles first..11 of a 12-tile full-screen picture; below full opacity it
// is blended over what is already drawn.
void draw_tile_grid(const uint32_t *tiles, int first, float opacity = 1.0f);

// The eight hover tiles as a 1024 x 128 strip whose top is at screen row y.
void draw_hover_strip(int32_t y);

// The live target turned by spin degrees, the next at 0.55 opacity and the
// one after at 0.1.
void draw_rotor_targets(const RotorTarget (&targets)[ROTOR_COUNT], float spin);

// The world's targets, the live one at its own angle.
void draw_rotor_targets();

// Live sparks of a pool of count, blended additively.
void draw_particle_pool(const Particle *pool, int count);

// Every live particle of the world.
void draw_particles();
