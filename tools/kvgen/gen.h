// Shared pieces of the asset generator: output paths, file writers, the
// drawing helpers every picture uses and the synthesis entry points. The
// generator is a one-shot build tool, so plain heap containers are fine here.
#pragma once

#include <functional>

#include <cairo.h>
#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Output

// Root of the playable folder (gfx/, fonts/, sfx/ go below it).
extern std::string out_root;

// Creates every missing directory on the way to a file path.
void make_parent_dirs(const std::string &path);
// Writes bytes to out_root/rel, creating directories; exits on failure.
void write_file(const std::string &rel, const std::vector<uint8_t> &bytes);
// Same, at an absolute path.
void write_file_abs(const std::string &path, const std::vector<uint8_t> &bytes);
std::vector<uint8_t> read_file_abs(const std::string &path);

// Picture writers. The surface must be CAIRO_FORMAT_ARGB32. The region
// (x, y, w, h) of the surface is written; no timestamps or text chunks.
void save_png(const std::string &rel, cairo_surface_t *s, bool alpha,
              int x = 0, int y = 0, int w = -1, int h = -1);
void save_png_abs(const std::string &path, cairo_surface_t *s, bool alpha);
void save_jpeg(const std::string &rel, cairo_surface_t *s,
               int x = 0, int y = 0, int w = -1, int h = -1);
void save_bmp24(const std::string &rel, cairo_surface_t *s);

// Writes the 12 tiles of a 1024 x 768 surface as prefix + (k + 1) + ext for
// k in [first, last]; ext decides JPEG or PNG.
void save_tiles(cairo_surface_t *screen, const std::string &prefix,
                const std::string &ext, int first, int last, int tile = 256,
                int columns = 4);

// ---------------------------------------------------------------------------
// Drawing helpers (paint.cpp)

struct Rgb {
    double r, g, b;
};
Rgb hex(uint32_t rgb);
Rgb mix(Rgb a, Rgb b, double t);
Rgb lighten(Rgb c, double t);  // towards white
Rgb darken(Rgb c, double t);   // towards black

void set_rgb(cairo_t *cr, Rgb c, double alpha = 1.0);
// Destroys a drawing context; a context that went into an error state (bad
// text, bad path) would silently drop the rest of a picture, so that exits.
void finish(cairo_t *cr);
void rounded_rect(cairo_t *cr, double x, double y, double w, double h, double r);

enum FontId { FONT_LOGO, FONT_DISPLAY, FONT_TEXT, FONT_COUNT };
// Loads the three faces from their Debian font files; exits if one is missing.
void fonts_open();
const char *font_source_path(FontId id);
void use_font(cairo_t *cr, FontId id, double px);
double text_width(cairo_t *cr, const std::string &s);
// align: 0 left, 0.5 centre, 1 right; y is the baseline.
void draw_text(cairo_t *cr, const std::string &s, double x, double y, double align,
               Rgb c, double alpha = 1.0);
// Text with a soft dark shadow below, for labels over busy backgrounds.
void draw_text_shadowed(cairo_t *cr, const std::string &s, double x, double y,
                        double align, Rgb c, double alpha = 1.0);
// Letter-spaced small capitals, as used for captions.
void draw_caption(cairo_t *cr, const std::string &s, double x, double y, double align,
                  double spacing, Rgb c, double alpha = 1.0);

cairo_surface_t *new_surface(int w, int h);
// Separable three-pass box blur (close to a Gaussian) of a whole surface.
void blur_surface(cairo_surface_t *s, int radius);
// Paints 'mask' blurred by radius in colour c onto cr at (x, y): a glow.
void paint_glow(cairo_t *cr, cairo_surface_t *mask, int radius, Rgb c, double alpha,
                double x = 0, double y = 0);
// Glows around whatever draw_white paints (in white) on a fresh mask of the
// given size, placed at (x, y).
void paint_glow_of(cairo_t *cr, int mask_w, int mask_h, int radius, Rgb c, double alpha,
                   const std::function<void(cairo_t *)> &draw_white, double x = 0, double y = 0);
// Adds deterministic per-pixel grain of the given strength (0..255 levels).
void add_grain(cairo_surface_t *s, uint32_t seed, double strength);
// Smooth fractal value noise in [0, 1].
double fbm(double x, double y, uint32_t seed, int octaves);
// Blends a coloured cloud layer over an opaque surface by fbm noise.
void add_nebula(cairo_surface_t *s, uint32_t seed, double scale, Rgb c, double strength);

// Deterministic generator (no global state, no time).
struct Rng {
    uint64_t state;
    explicit Rng(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
    uint32_t next();
    double uniform();                 // [0, 1)
    double range(double a, double b);  // [a, b)
};

// ---------------------------------------------------------------------------
// Sprites shared by the game pictures, the menu illustrations and the icons
// (sprites.cpp). (x, y) is the top-left corner, s the edge length.

enum ShapeStyle { STYLE_COINS, STYLE_RED, STYLE_BLUE, STYLE_ARCADE };
void paint_player_shape(cairo_t *cr, double x, double y, double s, ShapeStyle st);
void paint_coin(cairo_t *cr, double cx, double cy, double r);
void paint_heart(cairo_t *cr, double cx, double cy, double r, Rgb c);
void paint_bomb(cairo_t *cr, double cx, double cy, double r);
void paint_money_bag(cairo_t *cr, double cx, double cy, double r);
void paint_rotor(cairo_t *cr, double cx, double cy, double r);

// ---------------------------------------------------------------------------
// Generation steps

void gen_menu_pictures();   // art_menu.cpp
void gen_game_pictures();   // art_game.cpp
void gen_icons(const std::string &dir);  // art_game.cpp
void gen_window_icon();     // art_game.cpp
void gen_fonts();           // fonts.cpp
void gen_effects();         // synth.cpp
void gen_music_module();    // music.cpp
void gen_menu_music();      // music.cpp

// Colours every picture shares, so the modes read the same everywhere.
namespace pal {
extern const Rgb ink, ink2, panel, panel2, line, text, muted, accent, gold, amber,
    red, blue, green, magenta, neutral;
}
