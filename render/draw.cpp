// The drawing primitives. All run on the main thread with the state set at
// start-up: 2-D texturing and alpha blending on, back faces culled with
// counter-clockwise fronts, so every quad here is wound counter-clockwise.
#include "draw.h"

#include <GL/gl.h>

#include "textures.h"
#include "world.h"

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
    for (int k = first; k < TILE_GRID_COUNT; k++)
        draw_sprite(tiles[k], (k % 4) * TILE_SIZE, (k / 4) * TILE_SIZE, TILE_SIZE, TILE_SIZE);
}

void draw_hover_strip(int32_t y)
{
    for (int k = 0; k < HOVER_TILE_COUNT; k++)
        draw_sprite(tiles_hover[k], k * HOVER_TILE_SIZE, y, HOVER_TILE_SIZE, HOVER_TILE_SIZE);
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
        glBindTexture(GL_TEXTURE_2D, tex_rotor);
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
    glBindTexture(GL_TEXTURE_2D, tex_particle);
    glEnable(GL_BLEND);
    for (int i = 0; i < MAX_PARTICLES; i++) {
        const Particle &p = world.particles[i];
        if (!(p.alpha > 0.0f))
            continue;
        const int32_t xi = static_cast<int32_t>(p.x), yi = static_cast<int32_t>(p.y);
        glColor4f(static_cast<GLfloat>(p.red), static_cast<GLfloat>(p.green),
                  static_cast<GLfloat>(p.blue), p.alpha);
        // Each particle spins about its centre by an angle that shifts with its
        // life, place and slot, so a burst never looks stamped.
        glTranslatef(p.x + 16.0f, SCREEN_H - p.y - 16.0f, 0);
        glRotatef(p.alpha * 100.0f + static_cast<GLfloat>(xi * 20 + yi * 20 + i), 0, 0, 1);
        glTranslatef(-16.0f - p.x, p.y - SCREEN_H + 16.0f, 0);
        const GLfloat left = static_cast<GLfloat>(xi), right = static_cast<GLfloat>(xi + 32);
        const GLfloat top = static_cast<GLfloat>(SCREEN_H - yi);
        const GLfloat bottom = static_cast<GLfloat>(SCREEN_H - 32 - yi);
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
        glLoadIdentity();
    }
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}
