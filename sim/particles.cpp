// Spark bursts and their per-tick motion. The sim_rand() calls come in a fixed
// order per spark so that a seeded game replays the same picture.
#include "sim/particles.h"

#include <cmath>

#include "sim/world.h"

static bool slot_free(const Particle &p)
{
    return p.alpha < PARTICLE_FREE_BELOW;
}

static void set_colour(Particle &p, int32_t kind)
{
    switch (kind) {
    case PICKUP_COIN:  p.red = 1; p.green = 1; p.blue = 0; break;
    case PICKUP_LIFE:  p.red = 1; p.green = 0; p.blue = 0; break;
    case PICKUP_BOMB:  p.red = 1; p.green = 1; p.blue = 1; break;
    case PICKUP_MONEY: p.red = 0; p.green = 1; p.blue = 0; break;
    default: break;  // an unknown kind keeps whatever colour the slot had
    }
}

void burst_pickup(float x, float y, int32_t count, int32_t kind)
{
    int32_t placed = 0;
    for (int i = 0; i < MAX_PARTICLES && placed < count; ++i) {
        Particle &p = world.particles[i];
        if (!slot_free(p))
            continue;
        p.alpha = 1.0f;
        p.fade = static_cast<float>(sim_rand() % 100) / 1000.0f + 0.003f;
        p.x = x;
        p.y = y;
        p.vx = (static_cast<float>(sim_rand() % 600) / 100.0f - 3.0f) / 1.6f;
        p.vy = (-static_cast<float>(sim_rand() % 1000) / 100.0f - 5.0f) / 1.6f;
        // A steady pull down, and a sideways push that grows with the spark's
        // own sideways speed so the fountain opens up as it falls.
        p.ay = 0.5882353f;
        p.ax = p.vx / 20.0f / 1.6f;
        set_colour(p, kind);
        ++placed;
    }
}

void burst_ring(float x, float y, int32_t count)
{
    int32_t placed = 0;
    for (int i = 0; i < MAX_PARTICLES && placed < count; ++i) {
        Particle &p = world.particles[i];
        if (!slot_free(p))
            continue;
        p.alpha = 1.0f;
        p.fade = (static_cast<float>(sim_rand() % 100) / 1000.0f + 0.003f) * 4.0f;
        p.x = x;
        p.y = y;
        const float d = static_cast<float>(sim_rand() % 20000) / 1000.0f - 10.0f;
        p.vy = d;
        // Clamped at zero: d is at most 10 in magnitude, but float rounding
        // must never hand sqrt a tiny negative and make a NaN spark.
        float vx = std::sqrt(std::fmax(0.0f, 100.0f - d * d));
        if (sim_rand() % 2 == 1)
            vx = -vx;
        p.vx = vx;
        p.ax = 0.0f;
        p.ay = 0.0f;
        p.red = 1;
        p.green = 1;
        p.blue = 0;
        ++placed;
    }
}

void step_particles()
{
    for (Particle &p : world.particles) {
        // Spent slots are left alone: left running, their alpha and sideways
        // speed would grow without bound into infinities. A slot stops being
        // stepped once its alpha is no longer positive, which also keeps the
        // drawing (which skips alpha <= 0) from showing it.
        if (!(p.alpha > 0.0f))
            continue;
        p.x += p.vx;
        p.vx += p.ax;
        p.y += p.vy;
        p.vy += p.ay;
        // Fades slowly at first, then faster: each tick also pulls alpha a
        // fiftieth of its distance from 1 further down.
        const float t = p.alpha - 0.5f * p.fade;
        p.alpha = t - (t - 1.0f) / -50.0f;
    }
}
