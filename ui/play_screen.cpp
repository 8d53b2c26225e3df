// The screen of a game being played, laid out or lost: the mode's backdrop,
// the world, targets and particles, pop-ups and the head-up display, and the
// per-frame steps of a game on screen (letting go of a dead shape, the delay
// before the results).
#include <GL/gl.h>

#include <cmath>

#include "draw.h"
#include "font.h"
#include "screens.h"
#include "session.h"
#include "textures.h"

namespace {

// World positions are floats; sprites land on the nearest whole pixel.
int32_t to_pixel(float v) { return static_cast<int32_t>(lroundf(v)); }

uint32_t player_texture(int32_t look, uint32_t previous)
{
    switch (look) {
    case LOOK_PLAIN: return tex_you_coins;
    case LOOK_RED: return tex_you_red;
    case LOOK_BLUE: return tex_you_blue;
    case LOOK_NEUTRAL: return tex_you_blue2;
    case LOOK_ARCADE: return tex_you_arcade;
    default: return previous;
    }
}

uint32_t enemy_texture(int32_t look, uint32_t previous)
{
    switch (look) {
    case LOOK_PLAIN: return tex_enemy_coins;
    case LOOK_RED: return tex_enemy_red;
    case LOOK_BLUE: return tex_enemy_blue;
    case LOOK_NEUTRAL: return tex_enemy_neutral;
    case LOOK_ARCADE: return tex_enemy_arcade;
    default: return previous;
    }
}

uint32_t pickup_texture(int32_t kind)
{
    switch (kind) {
    case PICKUP_COIN: return tex_coin;
    case PICKUP_LIFE: return tex_life;
    case PICKUP_BOMB: return tex_bomb;
    case PICKUP_MONEY: return tex_money;
    default: return 0;
    }
}

void draw_world()
{
    uint32_t texture = 0;
    for (int i = 0; i < world.player_count; i++) {
        const PlayerShape &p = world.players[i];
        texture = player_texture(p.look, texture);
        draw_sprite(texture, to_pixel(p.x), to_pixel(p.y), p.width, p.height);
    }
    for (int i = 0; i < world.obstacle_count; i++) {
        const Obstacle &o = world.obstacles[i];
        draw_sprite(tex_rotor, to_pixel(o.x), to_pixel(o.y), o.width, o.height);
    }
    texture = 0;
    for (int i = 0; i < world.enemy_count; i++) {
        const Enemy &e = world.enemies[i];
        texture = enemy_texture(e.look, texture);
        draw_sprite(texture, to_pixel(e.x), to_pixel(e.y), e.width, e.height);
    }
    for (int i = 0; i < world.small_bomb_count; i++) {
        const SmallBomb &b = world.small_bombs[i];
        draw_sprite(tex_bomb_small, to_pixel(b.x), to_pixel(b.y), b.width, b.height);
    }
    for (int i = 0; i < world.pickup_count; i++) {
        const Pickup &p = world.pickups[i];
        if (p.taken)
            continue;
        const float r = static_cast<float>(p.size);
        draw_sprite(pickup_texture(p.kind), to_pixel(p.x - r), to_pixel(p.y - r), 2 * p.size,
                    2 * p.size);
    }
}

void draw_popups()
{
    for (int i = 0; i < POPUP_COUNT; i++) {
        const ComboPopup &p = world.popups[i];
        if (!(p.alpha > 0.0f))
            continue;
        glColor4f(1.0f, 1.0f, 1.0f, p.alpha);
        font_print(&font_large, std::floor(p.x), SCREEN_H - std::floor(p.y), "%d", p.value);
    }
}

void draw_hud()
{
    font_print(&font_medium, HUD_SCORE_X, HUD_SCORE_Y, "%d", world.score);
    if (game_mode == MODE_ARCADE) {
        glColor3f(1.0f, 1.0f, 1.0f);
        // Only the spare lives are shown, in a row centred on x 531.
        const int32_t n = world.player_count > 0 ? world.players[0].lives : 0;
        for (int32_t i = 0; i + 2 <= n; i++)
            draw_sprite(tex_lifesymbol, 555 + 40 * i - 20 * n, LIFE_ROW_Y, 32, 32);
    }
    if (game_mode == MODE_COINS && world.combo_ticks > 0) {
        draw_sprite(tex_combo_back, COMBO_BACK_X, COMBO_BACK_Y, 256, 256);
        draw_sprite(tex_combo_line, COMBO_BAR_X, COMBO_BAR_Y,
                    COMBO_BAR_W * world.combo_ticks / 60, COMBO_BAR_H);
        font_print(&font_medium, COMBO_CHAIN_X, COMBO_CHAIN_Y, "%d", world.combo_chain);
    }
}

void draw_backdrop(int32_t mode)
{
    switch (mode) {
    case MODE_COINS: draw_tile_grid(tiles_coins, 0); break;
    case MODE_DUALITY: draw_tile_grid(tiles_duality, 0); break;
    case MODE_ARCADE: draw_tile_grid(tiles_arcade, 0); break;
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

}  // namespace

void draw_play_layers(bool with_backdrop)
{
    if (with_backdrop) {
        draw_backdrop(game_mode);
        draw_world();
    }
    if (game_mode == MODE_ARCADE)
        draw_rotor_targets();
    draw_particles();
    if (game_mode == MODE_COINS)
        draw_popups();
    glColor3f(1.0f, 1.0f, 1.0f);
    draw_hud();
}

const Screen play_screen = {NO_BUTTONS, nullptr, update_play, draw_play};
