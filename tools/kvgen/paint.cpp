// Drawing helpers shared by every picture: the palette, the label fonts
// (read straight from the Debian font files through FreeType, so no font
// lookup can change the output), glows, grain and cloud textures.
#include "tools/kvgen/gen.h"

#include <cairo-ft.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace pal {
const Rgb ink = {0.035, 0.047, 0.10};     // deepest background
const Rgb ink2 = {0.075, 0.10, 0.20};     // lighter background
const Rgb panel = {0.10, 0.135, 0.25};    // glass panels
const Rgb panel2 = {0.055, 0.075, 0.15};
const Rgb line = {0.25, 0.32, 0.52};      // hairlines and borders
const Rgb text = {0.95, 0.96, 1.0};
const Rgb muted = {0.58, 0.63, 0.78};
const Rgb accent = {0.25, 0.80, 1.0};     // menu cyan
const Rgb gold = {1.0, 0.80, 0.24};       // Coins
const Rgb amber = {1.0, 0.56, 0.12};
const Rgb red = {1.0, 0.22, 0.27};        // Duality red
const Rgb blue = {0.18, 0.55, 1.0};       // Duality blue
const Rgb green = {0.24, 1.0, 0.55};      // Arcade
const Rgb magenta = {1.0, 0.24, 0.78};
const Rgb neutral = {0.80, 0.82, 0.86};
}  // namespace pal

// Unpacks a 0xRRGGBB integer into 0..1 channels and ignores any bits above the low 24. For
// example, 0xFF8000 gives {1.0, about 0.502, 0.0}.
Rgb hex(uint32_t v)
{
    return {((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0};
}

Rgb mix(Rgb a, Rgb b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// lighten(c, 0.5) moves each channel halfway to white, so {0.2, 0.4, 0.6} becomes {0.6, 0.7, 0.8}.
Rgb lighten(Rgb c, double t) { return mix(c, {1, 1, 1}, t); }
Rgb darken(Rgb c, double t) { return mix(c, {0, 0, 0}, t); }

void set_rgb(cairo_t *cr, Rgb c, double alpha)
{
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

// Checks the context's sticky error status before destroying it, so a failure anywhere in a
// drawing stops the generator with exit code 1 instead of leaving a partial picture. The context
// must not be used after this call.
void finish(cairo_t *cr)
{
    cairo_status_t st = cairo_status(cr);
    if (st != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "kvgen: drawing failed: %s\n", cairo_status_to_string(st));
        std::exit(1);
    }
    cairo_destroy(cr);
}

void rounded_rect(cairo_t *cr, double x, double y, double w, double h, double r)
{
    // The radius is capped at half the shorter side so the corner arcs cannot overlap. A 40x10 box
    // asked for r=8 uses r=5, which gives fully round ends. The new sub-path keeps the first arc
    // from joining a line to any earlier current point.
    r = std::fmin(r, std::fmin(w, h) / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// ---------------------------------------------------------------------------
// Fonts

static const char *const font_paths[FONT_COUNT] = {
    "/usr/share/fonts/truetype/lato/Lato-Black.ttf",
    "/usr/share/fonts/truetype/roboto/unhinted/RobotoCondensed-Bold.ttf",
    "/usr/share/fonts/truetype/lato/Lato-Bold.ttf",
};
// Filled by fonts_open and indexed by FontId, so fonts_open must run before use_font or any text
// drawing.
static cairo_font_face_t *font_faces[FONT_COUNT];

const char *font_source_path(FontId id) { return font_paths[id]; }

void fonts_open()
{
    // The library is static so it outlives this call, and the faces made from it are never
    // released.
    static FT_Library lib;
    if (FT_Init_FreeType(&lib) != 0) {
        std::fprintf(stderr, "kvgen: FreeType did not start\n");
        std::exit(1);
    }
    for (int i = 0; i < FONT_COUNT; ++i) {
        FT_Face face;
        if (FT_New_Face(lib, font_paths[i], 0, &face) != 0) {
            std::fprintf(stderr,
                         "kvgen: cannot open %s (run scripts/install-deps.sh for the font "
                         "packages)\n",
                         font_paths[i]);
            std::exit(1);
        }
        // Face and library live until the generator exits.
        font_faces[i] = cairo_ft_font_face_create_for_ft_face(face, 0);
    }
}

void use_font(cairo_t *cr, FontId id, double px)
{
    cairo_set_font_face(cr, font_faces[id]);
    cairo_set_font_size(cr, px);
    // Metric hinting is off so advances stay fractional. Widths from text_width then match what
    // show_text actually draws.
    cairo_font_options_t *o = cairo_font_options_create();
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, o);
    cairo_font_options_destroy(o);
}

double text_width(cairo_t *cr, const std::string &s)
{
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    // Uses the advance rather than the ink extents, so spaces count and the value equals the pen
    // movement. It is measured in the font already set on cr.
    return e.x_advance;
}

void draw_text(cairo_t *cr, const std::string &s, double x, double y, double align, Rgb c,
               double alpha)
{
    // align is the fraction of the width placed left of x: 0 is left, 0.5 is centred and 1 is
    // right. With width 80, x=200 and align 0.5, drawing starts at 160, rounded to a whole pixel.
    double w = text_width(cr, s);
    cairo_move_to(cr, std::round(x - w * align), y);
    set_rgb(cr, c, alpha);
    cairo_show_text(cr, s.c_str());
    // Clears the current point that show_text leaves behind, so later path building starts fresh.
    cairo_new_path(cr);
}

void draw_text_shadowed(cairo_t *cr, const std::string &s, double x, double y, double align,
                        Rgb c, double alpha)
{
    double w = text_width(cr, s);
    double x0 = std::round(x - w * align);
    // The shadow is drawn first, 1 px right and 2 px down in black at 55% of alpha, so the text
    // painted over it stays on top.
    cairo_move_to(cr, x0 + 1, y + 2);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.55 * alpha);
    cairo_show_text(cr, s.c_str());
    cairo_move_to(cr, x0, y);
    set_rgb(cr, c, alpha);
    cairo_show_text(cr, s.c_str());
    cairo_new_path(cr);
}

// Splits UTF-8 text into whole characters (a caption is spaced per letter).
static std::vector<std::string> utf8_chars(const std::string &s)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size();) {
        size_t n = 1;
        unsigned char c = static_cast<unsigned char>(s[i]);
        // Length comes from the lead byte alone; for example "é" (0xC3 0xA9) becomes one 2-byte
        // piece. Bytes below 0xC0 are taken singly, and substr shortens a sequence cut off at the
        // end of the string.
        if (c >= 0xF0)
            n = 4;
        else if (c >= 0xE0)
            n = 3;
        else if (c >= 0xC0)
            n = 2;
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

void draw_caption(cairo_t *cr, const std::string &s, double x, double y, double align,
                  double spacing, Rgb c, double alpha)
{
    std::vector<std::string> chars = utf8_chars(s);
    double total = 0;
    for (size_t i = 0; i < chars.size(); ++i)
        total += text_width(cr, chars[i]) + (i + 1 < chars.size() ? spacing : 0);
    double pen = std::round(x - total * align);
    set_rgb(cr, c, alpha);
    for (const std::string &ch : chars) {
        cairo_move_to(cr, pen, y);
        cairo_show_text(cr, ch.c_str());
        pen += text_width(cr, ch) + spacing;
    }
    cairo_new_path(cr);
}

// ---------------------------------------------------------------------------
// Surfaces, blur, glow

cairo_surface_t *new_surface(int w, int h)
{
    // ARGB32 stores premultiplied alpha, which the grain code relies on.
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
}

// One box pass over n values spaced 'step' apart; values outside count as 0.
static void box_pass(uint8_t *base, int n, int step, int radius, std::vector<int> &tmp)
{
    // Keeps a running sum over a window of 2*radius+1 centred on i. The sum is seeded for i=0,
    // then one value leaves and one enters per step. Sums go to tmp because writing back in place
    // would change values still inside the window. For radius 1 over 0, 90, 0, every output is
    // (90+1)/3 = 30.
    tmp.assign(size_t(n), 0);
    int window = 2 * radius + 1;
    int sum = 0;
    for (int i = -radius; i <= radius; ++i)
        if (i >= 0 && i < n)
            sum += base[size_t(i) * step];
    for (int i = 0; i < n; ++i) {
        tmp[size_t(i)] = sum;
        int out = i - radius, in = i + radius + 1;
        if (out >= 0)
            sum -= base[size_t(out) * step];
        if (in < n)
            sum += base[size_t(in) * step];
    }
    for (int i = 0; i < n; ++i)
        base[size_t(i) * step] = uint8_t((tmp[size_t(i)] + window / 2) / window);
}

void blur_surface(cairo_surface_t *s, int radius)
{
    // A radius below 1 leaves the surface untouched.
    if (radius < 1)
        return;
    // Flushing before raw access and marking dirty afterwards keep cairo's view of the pixels
    // consistent.
    cairo_surface_flush(s);
    uint8_t *data = cairo_image_surface_get_data(s);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    int stride = cairo_image_surface_get_stride(s);
    std::vector<int> tmp;
    // Three box passes of radius r approximate a Gaussian blur; radius 9 gives r=4, a 9-wide
    // window per pass. Rows step 4 bytes per pixel, columns step by stride, and each of the four
    // bytes is blurred on its own.
    int r = std::max(1, radius / 2);
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y)
            for (int ch = 0; ch < 4; ++ch)
                box_pass(data + size_t(y) * stride + ch, w, 4, r, tmp);
        for (int x = 0; x < w; ++x)
            for (int ch = 0; ch < 4; ++ch)
                box_pass(data + size_t(x) * 4 + ch, h, stride, r, tmp);
    }
    cairo_surface_mark_dirty(s);
}

void paint_glow(cairo_t *cr, cairo_surface_t *mask, int radius, Rgb c, double alpha, double x,
                double y)
{
    int w = cairo_image_surface_get_width(mask), h = cairo_image_surface_get_height(mask);
    // The blur works on a copy, so the caller's mask is left unchanged. The colour is then painted
    // through the blurred alpha at offset x, y.
    cairo_surface_t *copy = new_surface(w, h);
    cairo_t *c2 = cairo_create(copy);
    cairo_set_source_surface(c2, mask, 0, 0);
    cairo_paint(c2);
    finish(c2);
    blur_surface(copy, radius);
    set_rgb(cr, c, alpha);
    cairo_mask_surface(cr, copy, x, y);
    cairo_surface_destroy(copy);
}

// ---------------------------------------------------------------------------
// Randomness and noise

uint32_t Rng::next()
{
    // Xorshift steps followed by a multiply, returning the high 32 bits. The same seed always
    // gives the same sequence, which keeps pictures reproducible.
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return uint32_t((state * 0x2545F4914F6CDD1Dull) >> 32);
}

// Divides by 2^32, so the result lies in [0, 1) and never reaches 1.
double Rng::uniform() { return next() / 4294967296.0; }
double Rng::range(double a, double b) { return a + (b - a) * uniform(); }

static double lattice(int x, int y, uint32_t seed)
{
    // Hashes a lattice point and the seed with unsigned arithmetic that wraps modulo 2^32. It
    // keeps 24 bits scaled to [0, 1], so the same inputs always give the same value.
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (h & 0xFFFFFF) / double(0xFFFFFF);
}

static double value_noise(double x, double y, uint32_t seed)
{
    // floor rather than truncation picks the cell on the left for negative input; x=-0.3 gives
    // xi=-1 and fx=0.7. The 3f²-2f³ weights have zero slope at cell edges, which hides the grid in
    // the bilinear blend.
    int xi = int(std::floor(x)), yi = int(std::floor(y));
    double fx = x - xi, fy = y - yi;
    double u = fx * fx * (3 - 2 * fx), v = fy * fy * (3 - 2 * fy);
    double a = lattice(xi, yi, seed), b = lattice(xi + 1, yi, seed);
    double c = lattice(xi, yi + 1, seed), d = lattice(xi + 1, yi + 1, seed);
    return (a + (b - a) * u) + ((c + (d - c) * u) - (a + (b - a) * u)) * v;
}

double fbm(double x, double y, uint32_t seed, int octaves)
{
    // Each octave has its own seed, about double the frequency and half the amplitude; the offsets
    // decorrelate the layers. Dividing by norm, 0.96875 for 5 octaves, keeps the result in [0, 1].
    // octaves must be at least 1.
    double sum = 0, amp = 0.5, norm = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += amp * value_noise(x, y, seed + uint32_t(i) * 101u);
        norm += amp;
        x = x * 2.03 + 17.1;
        y = y * 2.03 - 9.4;
        amp *= 0.5;
    }
    return sum / norm;
}

template <typename F>
static void for_each_pixel(cairo_surface_t *s, F f)
{
    cairo_surface_flush(s);
    uint8_t *data = cairo_image_surface_get_data(s);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
        // Reading rows as uint32_t gives cairo's native-endian ARGB, so alpha is the top byte.
        uint32_t *row = reinterpret_cast<uint32_t *>(data + size_t(y) * stride);
        for (int x = 0; x < w; ++x)
            f(x, y, row[x]);
    }
    cairo_surface_mark_dirty(s);
}

static uint32_t clamp8(double v)
{
    // Rounds to nearest and clamps, so 254.6 becomes 255 and -3 becomes 0.
    return v <= 0 ? 0u : v >= 255 ? 255u : uint32_t(v + 0.5);
}

void add_grain(cairo_surface_t *s, uint32_t seed, double strength)
{
    Rng rng(seed);
    for_each_pixel(s, [&](int, int, uint32_t &p) {
        unsigned a = p >> 24;
        // The noise is scaled by alpha and the result capped at alpha, so transparent pixels stay
        // unchanged and premultiplied values stay valid. r, g and b share one offset, and one draw
        // per pixel in row order makes the grain repeat for the same seed and size.
        double n = (rng.uniform() - 0.5) * 2 * strength * a / 255.0;
        uint32_t r = std::min(clamp8(((p >> 16) & 255) + n), a);
        uint32_t g = std::min(clamp8(((p >> 8) & 255) + n), a);
        uint32_t b = std::min(clamp8((p & 255) + n), a);
        p = (p & 0xFF000000u) | (r << 16) | (g << 8) | b;
    });
}

void add_nebula(cairo_surface_t *s, uint32_t seed, double scale, Rgb c, double strength)
{
    for_each_pixel(s, [&](int x, int y, uint32_t &p) {
        double n = fbm(x / scale, y / scale, seed, 5);
        // Maps noise 0.42..0.82 onto 0..1, then smoothsteps it; n=0.62 gives t=0.5 before
        // strength. Below 0.42 no colour is added.
        double t = (n - 0.42) / 0.4;
        t = t < 0 ? 0 : t > 1 ? 1 : t * t * (3 - 2 * t);
        t *= strength;
        double ch[3] = {double((p >> 16) & 255), double((p >> 8) & 255), double(p & 255)};
        double cc[3] = {c.r * 255, c.g * 255, c.b * 255};
        for (int i = 0; i < 3; ++i)  // screen blend
            ch[i] = 255 - (255 - ch[i]) * (255 - cc[i] * t) / 255;
        p = (p & 0xFF000000u) | (clamp8(ch[0]) << 16) | (clamp8(ch[1]) << 8) | clamp8(ch[2]);
    });
}

void paint_glow_of(cairo_t *cr, int mask_w, int mask_h, int radius, Rgb c, double alpha,
                   const std::function<void(cairo_t *)> &draw_white, double x, double y)
{
    // The callback draws in opaque white on a transparent surface, and only the mask's alpha
    // matters for the glow. The mask size bounds the glow, and blur near its edges fades out.
    cairo_surface_t *mask = new_surface(mask_w, mask_h);
    cairo_t *mc = cairo_create(mask);
    cairo_set_source_rgba(mc, 1, 1, 1, 1);
    draw_white(mc);
    finish(mc);
    paint_glow(cr, mask, radius, c, alpha, x, y);
    cairo_surface_destroy(mask);
}
