// The drawing primitives, as quads appended to the frame's batch. Every quad
// winds counter-clockwise (back faces are culled) and is given in the
// 1024 x 768 projection with y up, so screen rows are turned over here.
#include "render/draw.h"

#include <cmath>

#include "render/batch.h"
#include "render/textures.h"
#include "sim/world.h"

namespace {

// The axis-aligned quad over x..x+w, y..y+h (screen rows), picture upright.
void upright_quad(uint32_t texture, int32_t blend, float x, float y, int32_t w, int32_t h)
{
    const float left = x, right = x + static_cast<float>(w);
    const float top = static_cast<float>(SCREEN_H) - y;
    const float bottom = top - static_cast<float>(h);
    const BatchCorner corners[4] = {
        {right, top, 1, 1}, {left, top, 0, 1}, {right, bottom, 1, 0}, {left, bottom, 0, 0}};
    batch_quad(&frame_batch, texture, blend, corners);
}

// corners turned by radians about (cx, cy), in place.
void turn_corners(BatchCorner (&corners)[4], float cx, float cy, float radians)
{
    const float c = cosf(radians), s = sinf(radians);
    for (BatchCorner &k : corners) {
        const float dx = k.x - cx, dy = k.y - cy;
        k.x = cx + c * dx - s * dy;
        k.y = cy + s * dx + c * dy;
    }
}

}  // namespace

void set_draw_colour(float r, float g, float b, float a)
{
    batch_set_colour(&frame_batch, r, g, b, a);
}

void draw_sprite(uint32_t texture, int32_t x, int32_t y, int32_t w, int32_t h)
{
    set_draw_colour(1.0f, 1.0f, 1.0f, 1.0f);
    upright_quad(texture, BLEND_ALPHA, x, y, w, h);
}

void draw_sprite_at(uint32_t texture, float x, float y, int32_t w, int32_t h)
{
    set_draw_colour(1.0f, 1.0f, 1.0f, 1.0f);
    upright_quad(texture, BLEND_ALPHA, x, y, w, h);
}

void draw_shade(int32_t x, int32_t y, int32_t w, int32_t h)
{
    upright_quad(0, BLEND_ALPHA, x, y, w, h);
}

void draw_tile_grid(const uint32_t *tiles, int first, float opacity)
{
    // Screen pictures are opaque JPEG tiles drawn in full white: blending
    // them gives the same pixels, and on a software renderer it is a good
    // part of the frame's time, so they are drawn unblended unless faded.
    const int32_t blend = opacity < 1.0f ? BLEND_ALPHA : BLEND_OPAQUE;
    // A whole grid opening the frame writes every pixel: nothing to clear.
    const bool fills_screen =
        first == 0 && blend == BLEND_OPAQUE && batch_quad_count(frame_batch) == 0;
    set_draw_colour(1.0f, 1.0f, 1.0f, opacity);
    for (int k = first; k < TILE_GRID_COUNT; k++)
        upright_quad(tiles[k], blend, (k % 4) * TILE_SIZE, (k / 4) * TILE_SIZE, TILE_SIZE,
                     TILE_SIZE);
    if (fills_screen)
        batch_mark_screen_covered(&frame_batch);
}

void draw_hover_strip(int32_t y)
{
    for (int k = 0; k < HOVER_TILE_COUNT; k++)
        draw_sprite(tile_sets[TILES_HOVER][k], k * HOVER_TILE_SIZE, y, HOVER_TILE_SIZE, HOVER_TILE_SIZE);
}

void draw_rotor_targets(const RotorTarget (&targets)[ROTOR_COUNT], float spin)
{
    static const float opacity[ROTOR_COUNT] = {1.0f, 0.55f, 0.1f};
    for (int i = 0; i < ROTOR_COUNT; i++) {
        const RotorTarget &t = targets[i];
        const int32_t xi = static_cast<int32_t>(t.x), yi = static_cast<int32_t>(t.y);
        const int32_t w = t.width, h = t.height;
        const float left = static_cast<float>(xi), right = static_cast<float>(xi + w);
        const float top = static_cast<float>(SCREEN_H - yi);
        const float bottom = static_cast<float>(SCREEN_H - yi - h);
        BatchCorner corners[4] = {
            {left, bottom, 0, 0}, {right, bottom, 1, 0}, {left, top, 0, 1}, {right, top, 1, 1}};
        // Only the live target spins, about its centre.
        if (i == 0)
            turn_corners(corners, static_cast<float>(xi + w / 2),
                         static_cast<float>(SCREEN_H - yi - h / 2),
                         spin * static_cast<float>(M_PI / 180.0));
        set_draw_colour(1.0f, 1.0f, 1.0f, opacity[i]);
        batch_quad(&frame_batch, textures[TEX_ROTOR], BLEND_ALPHA, corners);
    }
}

void draw_rotor_targets()
{
    draw_rotor_targets(world.rotors, static_cast<float>(world.rotors[0].angle));
}

void draw_particle_pool(const Particle *pool, int count)
{
    // Each particle turns about its centre by an angle that shifts with its
    // life, place and slot, so a burst never looks stamped.
    for (int i = 0; i < count; i++) {
        const Particle &p = pool[i];
        if (!(p.alpha > 0.0f))
            continue;
        const int32_t xi = static_cast<int32_t>(p.x), yi = static_cast<int32_t>(p.y);
        const float degrees = p.alpha * 100.0f + static_cast<float>(xi * 20 + yi * 20 + i);
        const float left = static_cast<float>(xi), right = static_cast<float>(xi + 32);
        const float top = static_cast<float>(SCREEN_H - yi);
        const float bottom = static_cast<float>(SCREEN_H - 32 - yi);
        BatchCorner corners[4] = {
            {right, top, 1, 1}, {left, top, 0, 1}, {right, bottom, 1, 0}, {left, bottom, 0, 0}};
        turn_corners(corners, p.x + 16.0f, SCREEN_H - p.y - 16.0f,
                     degrees * static_cast<float>(M_PI / 180.0));
        set_draw_colour(static_cast<float>(p.red), static_cast<float>(p.green),
                        static_cast<float>(p.blue), p.alpha);
        batch_quad(&frame_batch, textures[TEX_PARTICLE], BLEND_ADD, corners);
    }
}

void draw_particles() { draw_particle_pool(world.particles, MAX_PARTICLES); }
