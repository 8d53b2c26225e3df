// Drawing primitives in screen pixels (origin top-left, y down) on the fixed
// 1024 x 768 projection: the textured quad everything uses, tiled pictures,
// the menu highlight strip, the Arcade targets and the particle pool.
#pragma once

#include <cstdint>

// One white-tinted quad covering x..x+w, y..y+h. Texture 0 draws a plain
// white rectangle.
void draw_sprite(uint32_t texture, int32_t x, int32_t y, int32_t w, int32_t h);

// Tiles first..11 of a 12-tile full-screen picture.
void draw_tile_grid(const uint32_t *tiles, int first);

// The eight hover tiles as a 1024 x 128 strip whose top is at screen row y.
void draw_hover_strip(int32_t y);

// The current target (rotated), the next (0.55) and the one after (0.1).
void draw_rotor_targets();

// Every live particle, blended additively; the usual blending is restored.
void draw_particles();
