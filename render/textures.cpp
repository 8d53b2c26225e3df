// The texture slots and tile sets, and their loading at start-up. Load order
// is fixed: it is the order in which texture names are made and in which any
// "ERROR" lines for missing pictures appear.
#include "textures.h"

#include <cstdio>

#include "image.h"

uint32_t tiles_top[TILE_GRID_COUNT];
uint32_t tiles_hover[HOVER_TILE_COUNT];
uint32_t tiles_menu[TILE_GRID_COUNT];
uint32_t tiles_hs[TILE_GRID_COUNT];
uint32_t tiles_coins[TILE_GRID_COUNT];
uint32_t tiles_arcade[TILE_GRID_COUNT];
uint32_t tiles_duality[TILE_GRID_COUNT];
uint32_t tiles_upload[UPLOAD_TILE_COUNT];
uint32_t tiles_noupload[NOUPLOAD_TILE_COUNT];

uint32_t tex_play, tex_hs, tex_exit, tex_web;
uint32_t tex_footer_form;
uint32_t tex_rotor, tex_bomb_small;
uint32_t tex_cursor1, tex_cursor2, tex_cursor3;
uint32_t tex_lifesymbol;
uint32_t tex_bomb, tex_life, tex_money;
uint32_t tex_combo_back, tex_combo_line;
uint32_t tex_coin;
uint32_t tex_you_coins, tex_you_arcade, tex_you_red, tex_you_blue, tex_you_blue2;
uint32_t tex_enemy_coins, tex_enemy_arcade, tex_enemy_red, tex_enemy_blue, tex_enemy_neutral;
uint32_t tex_particle;

namespace {

// Frees the scratch picture however the loader is left, exceptions included.
struct ScratchImage {
    Image img = {};
    ~ScratchImage() { image_free(&img); }
};

struct TileSetFiles {
    uint32_t *slots;
    const char *prefix;
    int first, last;  // array indices; the file of index k is number k + 1
    const char *extension;
};

const TileSetFiles tile_sets[] = {
    {tiles_top, "gfx/menu/back/", 0, 3, ".jpg"},
    {tiles_hover, "gfx/menu/hover/", 0, 7, ".png"},
    {tiles_menu, "gfx/menu/back/", 4, 11, ".jpg"},
    {tiles_hs, "gfx/menu/hs/", 4, 11, ".jpg"},
    {tiles_coins, "gfx/game/c/back/", 0, 11, ".jpg"},
    {tiles_arcade, "gfx/game/a/back/", 0, 11, ".jpg"},
    {tiles_duality, "gfx/game/d/back/", 0, 11, ".jpg"},
    {tiles_upload, "gfx/menu/upload/", 0, 3, ".png"},
    {tiles_noupload, "gfx/menu/noupload/", 0, 1, ".png"},
};

struct PictureFile {
    uint32_t *slot;
    const char *path;
};

const PictureFile pictures[] = {
    {&tex_play, "gfx/menu/play.jpg"},
    {&tex_hs, "gfx/menu/hs.jpg"},
    {&tex_exit, "gfx/menu/exit.jpg"},
    {&tex_web, "gfx/menu/web.jpg"},
    {&tex_rotor, "gfx/game/a/rotor.png"},
    {&tex_bomb_small, "gfx/game/a/bomb_small.png"},
    {&tex_cursor1, "gfx/game/cursor1.png"},
    {&tex_cursor2, "gfx/game/cursor2.png"},
    {&tex_cursor3, "gfx/game/cursor3.png"},
    {&tex_lifesymbol, "gfx/game/lifesymbol.png"},
    {&tex_bomb, "gfx/game/a/bomb.png"},
    {&tex_life, "gfx/game/a/life.png"},
    {&tex_money, "gfx/game/a/money.png"},
    {&tex_combo_back, "gfx/game/combo_back.png"},
    {&tex_combo_line, "gfx/game/combo_line.png"},
    {&tex_coin, "gfx/game/c/coin.png"},
    {&tex_you_coins, "gfx/game/c/you.png"},
    {&tex_you_arcade, "gfx/game/a/you.png"},
    {&tex_you_red, "gfx/game/d/you_r.png"},
    {&tex_you_blue, "gfx/game/d/you_b.png"},
    // The neutral look reuses the blue picture but keeps a texture of its own.
    {&tex_you_blue2, "gfx/game/d/you_b.png"},
    {&tex_enemy_coins, "gfx/game/c/enemy.png"},
    {&tex_enemy_arcade, "gfx/game/a/enemy.png"},
    {&tex_enemy_red, "gfx/game/d/enemy_r.png"},
    {&tex_enemy_blue, "gfx/game/d/enemy_b.png"},
    {&tex_enemy_neutral, "gfx/game/d/enemy_n.png"},
    {&tex_particle, "gfx/game/particle.bmp"},
};

}  // namespace

void load_tile_sets()
{
    ScratchImage scratch;
    char path[64];
    for (const TileSetFiles &set : tile_sets) {
        for (int k = set.first; k <= set.last; k++) {
            snprintf(path, sizeof path, "%s%d%s", set.prefix, k + 1, set.extension);
            set.slots[k] = load_texture(&scratch.img, path, true);
        }
    }
}

void load_texture_set()
{
    load_tile_sets();
    ScratchImage scratch;
    for (const PictureFile &picture : pictures) {
        // The combo bar is the one picture kept at its full-size level only.
        bool mipmaps = picture.slot != &tex_combo_line;
        *picture.slot = load_texture(&scratch.img, picture.path, mipmaps);
    }
}

void load_form_pictures()
{
    ScratchImage scratch;
    tex_footer_form = load_texture(&scratch.img, "gfx/menu/footer_form.jpg", true);
}
