// The game's textures: one table of single pictures, named by TextureSlot,
// and one of tiled screen pictures, named by TileSet, each with the file names
// it loads from. Filled once at start-up and kept for the whole run; 0 in a
// slot means the picture failed to load, and it then draws as a plain quad.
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

// Load order is the order of the enumerators: the order in which texture
// names are made and in which any "ERROR" lines for missing pictures appear.
enum TileSet : int32_t {
    TILES_TOP,       // only 0..3: the menu bar
    TILES_HOVER,     // HOVER_TILE_COUNT
    TILES_MENU,      // only 4..11
    TILES_HS,        // only 4..11
    TILES_COINS,
    TILES_ARCADE,
    TILES_DUALITY,
    TILES_UPLOAD,    // UPLOAD_TILE_COUNT
    TILES_NOUPLOAD,  // NOUPLOAD_TILE_COUNT
    TILE_SET_COUNT,
};

enum TextureSlot : int32_t {
    TEX_PLAY, TEX_HS, TEX_EXIT, TEX_WEB,
    TEX_ROTOR, TEX_BOMB_SMALL,
    TEX_CURSOR1, TEX_CURSOR2, TEX_CURSOR3,
    TEX_LIFESYMBOL,
    TEX_BOMB, TEX_LIFE, TEX_MONEY,
    TEX_COMBO_BACK, TEX_COMBO_LINE,
    TEX_COIN,
    TEX_YOU_COINS, TEX_YOU_ARCADE, TEX_YOU_RED, TEX_YOU_BLUE, TEX_YOU_BLUE2,
    TEX_ENEMY_COINS, TEX_ENEMY_ARCADE, TEX_ENEMY_RED, TEX_ENEMY_BLUE, TEX_ENEMY_NEUTRAL,
    TEX_PARTICLE,
    TEXTURE_COUNT,
};

extern uint32_t tile_sets[TILE_SET_COUNT][TILE_GRID_COUNT];
extern uint32_t textures[TEXTURE_COUNT];

// Every picture under gfx/, relative to the working directory: the tile sets,
// then the single pictures. Missing files leave their slot at 0.
void load_texture_set();

// The tile sets alone (load_texture_set starts with them).
void load_tile_sets();
