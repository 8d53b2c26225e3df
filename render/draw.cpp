// The drawing primitives. All run on the main thread with the state set at
// start-up: 2-D texturing and alpha blending on, back faces culled with
// counter-clockwise fronts, so every quad here is wound counter-clockwise.
#include "render/draw.h"

#include <GL/gl.h>

#include <cmath>

#include "render/textures.h"
#include "sim/world.h"

void draw_sprite(uint32_t texture, int32_t x, int32_t y, int32_t w, int32_t h)
{
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBindTexture(GL_TEXTURE_2D, texture);
    const GLfloat left = static_cast<GLfloat>(x), right = static_cast<GLfloat>(x + w);
    const GLfloat top = static_cast<GLfloat>(SCREEN_H - y);
    const GLfloat bottom = static_cast<GLfloat>(SCREEN_H - y - h);
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(1, 1);
    glVertex3f(right, top, 0);
    glTexCoord2f(0, 1);
    glVertex3f(left, top, 0);
    glTexCoord2f(1, 0);
    glVertex3f(right, bottom, 0);
    glTexCoord2f(0, 0);
    glVertex3f(left, bottom, 0);
    glEnd();
}

void draw_tile_grid(const uint32_t *tiles, int first)
{
    // Screen pictures are opaque JPEG tiles drawn in full white: blending
    // them gives the same pixels, and on a software renderer it is a good
    // part of the frame's time, so it is switched off for them.
    const GLboolean blending = glIsEnabled(GL_BLEND);
    glDisable(GL_BLEND);
    for (int k = first; k < TILE_GRID_COUNT; k++)
        draw_sprite(tiles[k], (k % 4) * TILE_SIZE, (k / 4) * TILE_SIZE, TILE_SIZE, TILE_SIZE);
    if (blending)
        glEnable(GL_BLEND);
}

void draw_hover_strip(int32_t y)
{
    for (int k = 0; k < HOVER_TILE_COUNT; k++)
        draw_sprite(tile_sets[TILES_HOVER][k], k * HOVER_TILE_SIZE, y, HOVER_TILE_SIZE, HOVER_TILE_SIZE);
}

void draw_rotor_targets()
{
    static const float opacity[ROTOR_COUNT] = {1.0f, 0.55f, 0.1f};
    for (int i = 0; i < ROTOR_COUNT; i++) {
        const RotorTarget &t = world.rotors[i];
        glLoadIdentity();
        const int32_t xi = static_cast<int32_t>(t.x), yi = static_cast<int32_t>(t.y);
        const int32_t w = t.width, h = t.height;
        if (i == 0) {
            // Turn about the target's centre; only the live target spins.
            const GLfloat cx = static_cast<GLfloat>(xi + w / 2);
            const GLfloat cy = static_cast<GLfloat>(SCREEN_H - yi - h / 2);
            glTranslatef(cx, cy, 0);
            glRotatef(static_cast<GLfloat>(t.angle), 0, 0, 1);
            glTranslatef(-cx, -cy, 0);
        }
        glColor4f(1.0f, 1.0f, 1.0f, opacity[i]);
        glBindTexture(GL_TEXTURE_2D, textures[TEX_ROTOR]);
        const GLfloat left = static_cast<GLfloat>(xi), right = static_cast<GLfloat>(xi + w);
        const GLfloat top = static_cast<GLfloat>(SCREEN_H - yi);
        const GLfloat bottom = static_cast<GLfloat>(SCREEN_H - yi - h);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex3f(left, bottom, 0);
        glTexCoord2f(1, 0);
        glVertex3f(right, bottom, 0);
        glTexCoord2f(1, 1);
        glVertex3f(right, top, 0);
        glTexCoord2f(0, 1);
        glVertex3f(left, top, 0);
        glEnd();
        glLoadIdentity();
    }
}

void draw_particles()
{
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glBindTexture(GL_TEXTURE_2D, textures[TEX_PARTICLE]);
    glEnable(GL_BLEND);
    // Each particle turns about its centre by an angle that shifts with its
    // life, place and slot, so a burst never looks stamped. The turn is
    // worked out here rather than with a matrix per particle: one batch of
    // triangles instead of 300 matrix changes and draws, the same picture.
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < MAX_PARTICLES; i++) {
        const Particle &p = world.particles[i];
        if (!(p.alpha > 0.0f))
            continue;
        const int32_t xi = static_cast<int32_t>(p.x), yi = static_cast<int32_t>(p.y);
        const float degrees = p.alpha * 100.0f + static_cast<float>(xi * 20 + yi * 20 + i);
        const float radians = degrees * static_cast<float>(M_PI / 180.0);
        const float c = cosf(radians), s = sinf(radians);
        const float cx = p.x + 16.0f, cy = SCREEN_H - p.y - 16.0f;
        const float left = static_cast<float>(xi), right = static_cast<float>(xi + 32);
        const float top = static_cast<float>(SCREEN_H - yi);
        const float bottom = static_cast<float>(SCREEN_H - 32 - yi);
        struct Corner {
            float s, t, x, y;
        };
        // The strip (right top, left top, right bottom, left bottom) as its
        // two triangles, wound as the strip winds them.
        const Corner corners[6] = {{1, 1, right, top},    {0, 1, left, top},
                                   {1, 0, right, bottom}, {1, 0, right, bottom},
                                   {0, 1, left, top},     {0, 0, left, bottom}};
        glColor4f(static_cast<GLfloat>(p.red), static_cast<GLfloat>(p.green),
                  static_cast<GLfloat>(p.blue), p.alpha);
        for (const Corner &k : corners) {
            const float dx = k.x - cx, dy = k.y - cy;
            glTexCoord2f(k.s, k.t);
            glVertex3f(cx + c * dx - s * dy, cy + s * dx + c * dy, 0);
        }
    }
    glEnd();
    glLoadIdentity();
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}
