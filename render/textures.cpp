// The texture tables, the files behind each entry, and their loading at
// start-up, in the order of the enumerations.
#include "render/textures.h"

#include <cstdio>

#include "render/image.h"

uint32_t tile_sets[TILE_SET_COUNT][TILE_GRID_COUNT];
uint32_t textures[TEXTURE_COUNT];
uint32_t tex_footer_form;

namespace {

// Frees the scratch picture however the loader is left, exceptions included.
struct ScratchImage {
    Image img = {};
    ~ScratchImage() { image_free(&img); }
};

struct TileSetFiles {
    const char *prefix;
    int first, last;  // tile indices; the file of index k is number k + 1
    const char *extension;
};

const TileSetFiles tile_set_files[TILE_SET_COUNT] = {
    {"gfx/menu/back/", 0, 3, ".jpg"},        // TILES_TOP
    {"gfx/menu/hover/", 0, 7, ".png"},       // TILES_HOVER
    {"gfx/menu/back/", 4, 11, ".jpg"},       // TILES_MENU
    {"gfx/menu/hs/", 4, 11, ".jpg"},         // TILES_HS
    {"gfx/game/c/back/", 0, 11, ".jpg"},     // TILES_COINS
    {"gfx/game/a/back/", 0, 11, ".jpg"},     // TILES_ARCADE
    {"gfx/game/d/back/", 0, 11, ".jpg"},     // TILES_DUALITY
    {"gfx/menu/upload/", 0, 3, ".png"},      // TILES_UPLOAD
    {"gfx/menu/noupload/", 0, 1, ".png"},    // TILES_NOUPLOAD
};

const char *const texture_paths[TEXTURE_COUNT] = {
    "gfx/menu/play.jpg",
    "gfx/menu/hs.jpg",
    "gfx/menu/exit.jpg",
    "gfx/menu/web.jpg",
    "gfx/game/a/rotor.png",
    "gfx/game/a/bomb_small.png",
    "gfx/game/cursor1.png",
    "gfx/game/cursor2.png",
    "gfx/game/cursor3.png",
    "gfx/game/lifesymbol.png",
    "gfx/game/a/bomb.png",
    "gfx/game/a/life.png",
    "gfx/game/a/money.png",
    "gfx/game/combo_back.png",
    "gfx/game/combo_line.png",
    "gfx/game/c/coin.png",
    "gfx/game/c/you.png",
    "gfx/game/a/you.png",
    "gfx/game/d/you_r.png",
    "gfx/game/d/you_b.png",
    // The neutral look reuses the blue picture but keeps a texture of its own.
    "gfx/game/d/you_b.png",
    "gfx/game/c/enemy.png",
    "gfx/game/a/enemy.png",
    "gfx/game/d/enemy_r.png",
    "gfx/game/d/enemy_b.png",
    "gfx/game/d/enemy_n.png",
    "gfx/game/particle.bmp",
};

// Tiles are only ever drawn at their own size on whole pixels, texel for
// pixel: smaller levels would never be sampled, and the nearest texel is the
// one a linear filter would return. Both cost time for the same picture, the
// levels at start-up and the filtering in every frame.
uint32_t load_tile(Image *scratch, const char *path)
{
    image_load(scratch, path);
    return texture_upload(scratch, 0, 0, 8, false, false);
}

}  // namespace

void load_tile_sets()
{
    ScratchImage scratch;
    char path[64];
    for (int set = 0; set < TILE_SET_COUNT; set++) {
        const TileSetFiles &files = tile_set_files[set];
        for (int k = files.first; k <= files.last; k++) {
            snprintf(path, sizeof path, "%s%d%s", files.prefix, k + 1, files.extension);
            tile_sets[set][k] = load_tile(&scratch.img, path);
        }
    }
}

void load_texture_set()
{
    load_tile_sets();
    ScratchImage scratch;
    for (int slot = 0; slot < TEXTURE_COUNT; slot++) {
        // The combo bar is the one picture kept at its full-size level only.
        const bool mipmaps = slot != TEX_COMBO_LINE;
        textures[slot] = load_texture(&scratch.img, texture_paths[slot], mipmaps);
    }
}

void load_form_pictures()
{
    ScratchImage scratch;
    // Drawn at its own size, so it needs no smaller levels; and GLU, scaling a
    // picture whose sides are not powers of two for its levels, reads past the
    // end of the pixels and can crash the game at start-up.
    tex_footer_form = load_texture(&scratch.img, "gfx/menu/footer_form.jpg", false);
}
