// The game's textures: one slot per single picture and one array per tiled
// screen picture, all filled once at start-up and kept for the whole run.
// 0 in a slot means the picture failed to load; it then draws as a plain quad.
#pragma once

#include <cstdint>

// A full-screen picture is 12 tiles of 256 x 256, 4 across and 3 down; tile k
// sits at x (k mod 4) * 256, y (k div 4) * 256 and comes from file number k + 1.
constexpr int TILE_GRID_COUNT = 12;
constexpr int TILE_SIZE = 256;
constexpr int HOVER_TILE_COUNT = 8;   // 128 x 128 each, a 1024 x 128 strip
constexpr int HOVER_TILE_SIZE = 128;
constexpr int UPLOAD_TILE_COUNT = 4;  // 2 x 2 new-best panel
constexpr int NOUPLOAD_TILE_COUNT = 2;  // 2 x 1 try-again panel

extern uint32_t tiles_top[TILE_GRID_COUNT];      // only 0..3: the menu bar
extern uint32_t tiles_hover[HOVER_TILE_COUNT];
extern uint32_t tiles_menu[TILE_GRID_COUNT];     // only 4..11
extern uint32_t tiles_hs[TILE_GRID_COUNT];       // only 4..11
extern uint32_t tiles_coins[TILE_GRID_COUNT];
extern uint32_t tiles_arcade[TILE_GRID_COUNT];
extern uint32_t tiles_duality[TILE_GRID_COUNT];
extern uint32_t tiles_upload[UPLOAD_TILE_COUNT];
extern uint32_t tiles_noupload[NOUPLOAD_TILE_COUNT];

extern uint32_t tex_play, tex_hs, tex_exit, tex_web;
extern uint32_t tex_footer_form;  // key hint under the upload form
extern uint32_t tex_rotor, tex_bomb_small;
extern uint32_t tex_cursor1, tex_cursor2, tex_cursor3;
extern uint32_t tex_lifesymbol;
extern uint32_t tex_bomb, tex_life, tex_money;
extern uint32_t tex_combo_back, tex_combo_line;
extern uint32_t tex_coin;
extern uint32_t tex_you_coins, tex_you_arcade, tex_you_red, tex_you_blue, tex_you_blue2;
extern uint32_t tex_enemy_coins, tex_enemy_arcade, tex_enemy_red, tex_enemy_blue,
    tex_enemy_neutral;
extern uint32_t tex_particle;

// Every picture under gfx/, relative to the working directory: the nine tile
// sets, then the single pictures. Missing files leave their slot at 0.
void load_texture_set();

// Pictures beyond the classic set: the key hint under the upload form.
void load_form_pictures();

// The nine tile sets alone (load_texture_set starts with them).
void load_tile_sets();
