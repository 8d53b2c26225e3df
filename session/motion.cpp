// Motion between ticks: the record the tick leaves beside the world, and the
// frame's blend of it with the world. Entries are matched by asking the
// rules themselves where a kept entry would be now, so nothing here restates
// how anything moves.
#include "session/motion.h"

#include <time.h>

#include "sim/geometry.h"
#include "sim/particles.h"

TickMotion tick_motion;

namespace {

// A replay watched fast takes a few rule steps per tick; more than this is
// not a frame-to-frame motion worth following.
constexpr int32_t MOST_STEPS_FOLLOWED = 8;

float lerp(float a, float b, float f) { return a + (b - a) * f; }

// For each entry of now, the kept entry that the rule steps carry exactly
// onto it. Both lists keep their order (survivors in order, new entries
// after them), so the search goes on from the last match.
template <class T, class Move>
void match_entries(const T *before, int32_t before_count, const T *now, int32_t now_count,
                   int32_t steps, Move move, int16_t *from)
{
    int32_t next = 0;
    for (int32_t i = 0; i < now_count; i++) {
        from[i] = -1;
        for (int32_t k = next; k < before_count; k++) {
            T guess = before[k];
            for (int32_t s = 0; s < steps; s++)
                move(guess);
            if (guess.x == now[i].x && guess.y == now[i].y) {
                from[i] = static_cast<int16_t>(k);
                next = k + 1;
                break;
            }
        }
    }
}

template <class T>
void blend_matched(const T *before, const int16_t *from, int32_t count, float f, T *out)
{
    for (int32_t i = 0; i < count; i++) {
        if (from[i] < 0)
            continue;
        out[i].x = lerp(before[from[i]].x, out[i].x, f);
        out[i].y = lerp(before[from[i]].y, out[i].y, f);
    }
}

// A spark keeps its slot from burst to burst; a slot that is live on both
// sides and has not brightened holds the same spark.
void blend_particles(const Particle *before, float f, Particle *out)
{
    for (int i = 0; i < MAX_PARTICLES; i++) {
        const Particle &b = before[i];
        Particle &p = out[i];
        if (b.alpha < PARTICLE_FREE_BELOW || p.alpha < PARTICLE_FREE_BELOW || p.alpha > b.alpha)
            continue;
        p.x = lerp(b.x, p.x, f);
        p.y = lerp(b.y, p.y, f);
        p.alpha = lerp(b.alpha, p.alpha, f);
    }
}

// A new pop-up comes in at slot 0 fully opaque (alpha 2) and pushes the
// others one slot on.
void blend_popups(const ComboPopup *before, float f, ComboPopup *out)
{
    const int shift = out[0].alpha == 2.0f && before[0].alpha != 2.0f ? 1 : 0;
    for (int i = shift; i < POPUP_COUNT; i++) {
        const ComboPopup &b = before[i - shift];
        ComboPopup &p = out[i];
        if (b.value != p.value || b.x != p.x)
            continue;
        p.y = lerp(b.y, p.y, f);
        p.alpha = lerp(b.alpha, p.alpha, f);
    }
}

void blend_world(const TickMotion &m, float f, bool shapes_too, WorldView *out)
{
    WorldState &w = out->state;
    const WorldState &b = m.before;
    blend_matched(b.enemies, m.enemy_from, w.enemy_count, f, w.enemies);
    blend_matched(b.pickups, m.pickup_from, w.pickup_count, f, w.pickups);
    blend_matched(b.small_bombs, m.bomb_from, w.small_bomb_count, f, w.small_bombs);
    blend_particles(b.particles, f, w.particles);
    if (w.mode == MODE_COINS)
        blend_popups(b.popups, f, w.popups);
    // The live target spins where it stands; once taken, the queue moves on
    // and the new live target starts from its own angle.
    if (b.rotors[0].x == w.rotors[0].x && b.rotors[0].y == w.rotors[0].y)
        out->target_spin = lerp(static_cast<float>(b.rotors[0].angle),
                                static_cast<float>(w.rotors[0].angle), f);
    if (shapes_too)
        for (int i = 0; i < w.player_count && i < b.player_count; i++)
            if (!w.players[i].dead) {
                w.players[i].x = lerp(b.players[i].x, w.players[i].x, f);
                w.players[i].y = lerp(b.players[i].y, w.players[i].y, f);
            }
}

}  // namespace

int64_t motion_clock_ns()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t frame_due_ns = 0;

int64_t motion_frame_moment() { return frame_due_ns ? frame_due_ns : motion_clock_ns(); }

int64_t motion_grid_time(int64_t previous_ns, int64_t now_ns)
{
    if (previous_ns == 0)
        return now_ns;
    const int64_t expected = previous_ns + TICK_NS;
    if (now_ns < expected || now_ns - expected > TICK_NS / 2)
        return now_ns;
    return expected;
}

void motion_before_tick(TickMotion *m, const WorldState &w) { m->before = w; }

void motion_after_tick(TickMotion *m, const WorldState &w, int64_t now_ns)
{
    const WorldState &b = m->before;
    m->tick_ns = motion_grid_time(m->tick_ns, now_ns);
    m->steps = w.tick_count - b.tick_count;
    m->tick_count = w.tick_count;
    m->moving = m->steps > 0 && m->steps <= MOST_STEPS_FOLLOWED && w.mode == b.mode;
    if (!m->moving)
        return;
    const int32_t mode = w.mode;
    match_entries(b.enemies, b.enemy_count, w.enemies, w.enemy_count, m->steps,
                  [mode](Enemy &e) { move_enemy(e, mode); }, m->enemy_from);
    match_entries(b.pickups, b.pickup_count, w.pickups, w.pickup_count, m->steps,
                  [](Pickup &p) { move_pickup(p); }, m->pickup_from);
    match_entries(b.small_bombs, b.small_bomb_count, w.small_bombs, w.small_bomb_count, m->steps,
                  [](SmallBomb &s) { move_small_bomb(s); }, m->bomb_from);
}

void motion_still(TickMotion *m, int64_t now_ns)
{
    m->tick_ns = motion_grid_time(m->tick_ns, now_ns);
    m->moving = 0;
}

float motion_fraction(const TickMotion &m, int64_t frame_ns)
{
    if (frame_ns <= m.tick_ns)
        return 0.0f;
    const int64_t past = frame_ns - m.tick_ns;
    return past >= TICK_NS ? 1.0f : static_cast<float>(past) / static_cast<float>(TICK_NS);
}

void world_view(const TickMotion &m, const WorldState &now, float fraction, const TickInput *held,
                WorldView *out)
{
    out->state = now;
    out->target_spin = static_cast<float>(now.rotors[0].angle);
    out->between_ticks = m.moving && m.tick_count == now.tick_count && m.before.mode == now.mode;
    if (out->between_ticks && fraction < 1.0f)
        blend_world(m, fraction < 0.0f ? 0.0f : fraction, held == nullptr, out);
    // The held shape goes where the hand has taken it, tick or no tick.
    if (held && held->held >= 0 && held->held < now.player_count && held->held < MAX_PLAYERS) {
        PlayerShape &shape = out->state.players[held->held];
        if (!shape.dead) {
            shape.x += shape.drag_dx + static_cast<float>(held->drag_dx);
            shape.y += shape.drag_dy + static_cast<float>(held->drag_dy);
        }
    }
}
