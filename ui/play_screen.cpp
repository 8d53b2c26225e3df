// The screen of a game being played, laid out or lost: the mode's backdrop,
// the world, targets and particles, pop-ups and the head-up display, and the
// per-frame steps of a game on screen (letting go of a dead shape, the delay
// before the results).
#include <cmath>

#include "render/draw.h"
#include "render/font.h"
#include "sim/modes.h"
#include "ui/screens.h"
#include "replay/replay_play.h"
#include "session/motion.h"
#include "session/session.h"
#include "render/textures.h"

namespace {

// World positions are floats; sprites land on the nearest whole pixel.
int32_t to_pixel(float v) { return static_cast<int32_t>(lroundf(v)); }

// Pictures by Look (LOOK_PLAIN to LOOK_ARCADE) and by PickupKind.
constexpr int32_t LOOK_COUNT = 5;
const TextureSlot player_looks[LOOK_COUNT] = {TEX_YOU_COINS, TEX_YOU_RED, TEX_YOU_BLUE,
                                              TEX_YOU_BLUE2, TEX_YOU_ARCADE};
const TextureSlot enemy_looks[LOOK_COUNT] = {TEX_ENEMY_COINS, TEX_ENEMY_RED, TEX_ENEMY_BLUE,
                                             TEX_ENEMY_NEUTRAL, TEX_ENEMY_ARCADE};
const TextureSlot pickup_kinds[] = {TEX_COIN, TEX_LIFE, TEX_BOMB, TEX_MONEY};

// An entry of an unknown look keeps the picture of the one before it.
uint32_t look_texture(const TextureSlot (&by_look)[LOOK_COUNT], int32_t look, uint32_t previous)
{
    return look >= 0 && look < LOOK_COUNT ? textures[by_look[look]] : previous;
}

uint32_t pickup_texture(int32_t kind)
{
    return kind >= PICKUP_COIN && kind <= PICKUP_MONEY ? textures[pickup_kinds[kind]] : 0;
}

// A moving sprite between two whole pixels, or on the nearest when still.
float to_place(const WorldView &v, float at)
{
    return v.between_ticks ? at : static_cast<float>(to_pixel(at));
}

void draw_world(const WorldView &v)
{
    const WorldState &w = v.state;
    uint32_t texture = 0;
    for (int i = 0; i < w.player_count; i++) {
        const PlayerShape &p = w.players[i];
        texture = look_texture(player_looks, p.look, texture);
        draw_sprite(texture, to_pixel(p.x), to_pixel(p.y), p.width, p.height);
    }
    for (int i = 0; i < w.obstacle_count; i++) {
        const Obstacle &o = w.obstacles[i];
        draw_sprite(textures[TEX_ROTOR], to_pixel(o.x), to_pixel(o.y), o.width, o.height);
    }
    texture = 0;
    for (int i = 0; i < w.enemy_count; i++) {
        const Enemy &e = w.enemies[i];
        texture = look_texture(enemy_looks, e.look, texture);
        draw_sprite_at(texture, to_place(v, e.x), to_place(v, e.y), e.width, e.height);
    }
    for (int i = 0; i < w.small_bomb_count; i++) {
        const SmallBomb &b = w.small_bombs[i];
        draw_sprite_at(textures[TEX_BOMB_SMALL], to_place(v, b.x), to_place(v, b.y), b.width,
                       b.height);
    }
    for (int i = 0; i < w.pickup_count; i++) {
        const Pickup &p = w.pickups[i];
        if (p.taken)
            continue;
        const float r = static_cast<float>(p.size);
        draw_sprite_at(pickup_texture(p.kind), to_place(v, p.x - r), to_place(v, p.y - r),
                       2 * p.size, 2 * p.size);
    }
}

void draw_popups(const WorldState &w)
{
    for (int i = 0; i < POPUP_COUNT; i++) {
        const ComboPopup &p = w.popups[i];
        if (!(p.alpha > 0.0f))
            continue;
        set_draw_colour(1.0f, 1.0f, 1.0f, p.alpha);
        font_print(&font_large, std::floor(p.x), SCREEN_H - std::floor(p.y), "%d", p.value);
    }
}

void draw_hud()
{
    font_print(&font_medium, HUD_SCORE_X, HUD_SCORE_Y, "%d", world.score);
    if (game_mode == MODE_ARCADE) {
        set_draw_colour(1.0f, 1.0f, 1.0f);
        // Only the spare lives are shown, in a row centred on x 531.
        const int32_t n = world.player_count > 0 ? world.players[0].lives : 0;
        for (int32_t i = 0; i + 2 <= n; i++)
            draw_sprite(textures[TEX_LIFESYMBOL], 555 + 40 * i - 20 * n, LIFE_ROW_Y, 32, 32);
    }
    if (game_mode == MODE_COINS && world.combo_ticks > 0) {
        draw_sprite(textures[TEX_COMBO_BACK], COMBO_BACK_X, COMBO_BACK_Y, 256, 256);
        draw_sprite(textures[TEX_COMBO_LINE], COMBO_BAR_X, COMBO_BAR_Y,
                    COMBO_BAR_W * world.combo_ticks / COMBO_TICKS_MAX, COMBO_BAR_H);
        font_print(&font_medium, COMBO_CHAIN_X, COMBO_CHAIN_Y, "%d", world.combo_chain);
    }
}

void draw_backdrop(int32_t mode)
{
    switch (mode) {
    case MODE_COINS: draw_tile_grid(tile_sets[TILES_COINS], 0); break;
    case MODE_DUALITY: draw_tile_grid(tile_sets[TILES_DUALITY], 0); break;
    case MODE_ARCADE: draw_tile_grid(tile_sets[TILES_ARCADE], 0); break;
    default: break;
    }
}

void update_play(const FrameInput &)
{
    // A shape that died in the hand is let go in the frame that first shows
    // it dead.
    if (grabbed_shape >= 0 && !live_shape(grabbed_shape)) {
        grabbed_shape = -1;
        cursor_kind = CURSOR_ARROW;
    }
    if (screen_state == SCREEN_DYING) {
        // Counts frames, not time: about 80 of them from 0.0.
        death_delay = (death_delay + 0.0001f) + (death_delay + 0.0001f) / 13;
        if (death_delay > 0.5f)
            screen_state = SCREEN_GAME_OVER;
    }
}

void draw_play() { draw_play_layers(true); }

// A first game gives no clue that the square must be grabbed. The hint is
// drawn over the arena and its enemies, so none of them can hide it.
void draw_ready_hint()
{
    static const char hint[] = "Grab your square to start";
    const float width = font_text_width(&font_medium, hint);
    set_draw_colour(1.0f, 1.0f, 1.0f, 0.75f);
    font_print_text(&font_medium, std::floor((SCREEN_W - width) / 2), READY_HINT_Y, hint);
    set_draw_colour(1.0f, 1.0f, 1.0f);
}

}  // namespace

void draw_play_layers(bool with_backdrop)
{
    // The moving things as they stand at this moment, between two ticks.
    // Static: a world is too big for the stack, and only this thread draws.
    static WorldView view;
    const TickInput *hand = watched_replay.active ? nullptr : &pending_input;
    world_view(tick_motion, world, motion_fraction(tick_motion, motion_frame_moment()), hand, &view);
    const WorldState &w = view.state;
    if (with_backdrop) {
        draw_backdrop(game_mode);
        draw_world(view);
        if (screen_state == SCREEN_READY)
            draw_ready_hint();
    }
    if (game_mode == MODE_ARCADE)
        draw_rotor_targets(w.rotors, view.target_spin);
    draw_particle_pool(w.particles, MAX_PARTICLES);
    if (game_mode == MODE_COINS)
        draw_popups(w);
    set_draw_colour(1.0f, 1.0f, 1.0f);
    draw_hud();
}

const Screen play_screen = {NO_BUTTONS, nullptr, game_keys, update_play, draw_play};
