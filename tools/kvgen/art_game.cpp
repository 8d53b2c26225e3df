// In-game pictures: the three playfield backgrounds, every sprite, the
// cursors, the combo meter, the particle and the application icons. Sizes
// follow the sizes the game draws them at; 48-pixel objects get 64-pixel
// textures because mipmapping rescales anything else.
#include "common/asset_names.h"
#include "tools/kvgen/gen.h"

#include <cairo-svg.h>
#include <cmath>
#include <cstdio>

#include "common/screen_layout.h"
#include "sim/world.h"

// The band a shape must stay inside; a shape touching it dies. Mirrors the
// motion rules' arena (17 pixels in from every edge).
static constexpr int ARENA_MARGIN = 17;

// ---------------------------------------------------------------------------
// Backgrounds

static void fill_vignette(cairo_t *cr, double strength)
{
    // Pixels within 200 of the centre are left alone; from there the darkening rises to full
    // strength at radius 720, and anything farther out keeps that strength because cairo gradients
    // pad by default.
    cairo_pattern_t *v = cairo_pattern_create_radial(SCREEN_W / 2.0, SCREEN_H / 2.0, 200,
                                                     SCREEN_W / 2.0, SCREEN_H / 2.0, 720);
    cairo_pattern_add_color_stop_rgba(v, 0, 0, 0, 0, 0);
    cairo_pattern_add_color_stop_rgba(v, 1, 0, 0, 0, strength);
    cairo_set_source(cr, v);
    cairo_paint(cr);
    // Destroying the pattern here is allowed because cairo_set_source keeps its own reference for
    // as long as the pattern is the source.
    cairo_pattern_destroy(v);
}

// The arena edge: a dim strip outside with warning hatching and a soft line
// on the border, so the player sees where the shape would die.
static void draw_arena_frame(cairo_t *cr, Rgb c)
{
    // Everything below is measured from the same 17-pixel margin the shape dies at, so the drawn
    // edge matches the deadly edge.
    const double m = ARENA_MARGIN;
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, SCREEN_W, SCREEN_H);
    cairo_rectangle(cr, m, m, SCREEN_W - 2 * m, SCREEN_H - 2 * m);
    // With the even-odd rule the full screen and the inner arena cancel out, so the clip keeps
    // only the band between the screen edge and the margin (x 0 to 17 and SCREEN_W - 17 to
    // SCREEN_W, and the same for y).
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
    cairo_paint(cr);
    cairo_set_line_width(cr, 4);
    set_rgb(cr, c, 0.16);
    // Starting at -SCREEN_H lets the 45-degree lines that enter from the left still reach the
    // bottom-left corner; the end at SCREEN_W + SCREEN_H is wider than needed, and the clip
    // discards the excess.
    for (int d = -SCREEN_H; d < SCREEN_W + SCREEN_H; d += 14) {
        cairo_move_to(cr, d, 0);
        cairo_line_to(cr, d + SCREEN_H, SCREEN_H);
    }
    // One stroke for every hatch line is enough because they share a width and colour.
    cairo_stroke(cr);
    // Restoring drops the band clip, so the glow and border line below can reach into the arena
    // side of the edge.
    cairo_restore(cr);

    paint_glow_of(cr, SCREEN_W, SCREEN_H, 10, c, 0.8, [&](cairo_t *mc) {
        // The rectangle sits one pixel outside the arena (from 16 to SCREEN_W - 16 with the
        // 17-pixel margin), so the line is drawn on the band and not over ground the shape may
        // use.
        cairo_rectangle(mc, m - 1, m - 1, SCREEN_W - 2 * m + 2, SCREEN_H - 2 * m + 2);
        cairo_set_line_width(mc, 3);
        cairo_stroke(mc);
    });
    // A thin, lighter line is drawn over the glow so the exact border stays sharp.
    cairo_rectangle(cr, m - 1, m - 1, SCREEN_W - 2 * m + 2, SCREEN_H - 2 * m + 2);
    cairo_set_line_width(cr, 1.5);
    set_rgb(cr, lighten(c, 0.4), 0.75);
    cairo_stroke(cr);
}

// A calm plate behind the score, which the game prints at the top left.
static void draw_score_plate(cairo_t *cr, Rgb c)
{
    // The plate starts 9 pixels left of HUD_SCORE_X, which leaves room around the score's first
    // digit.
    rounded_rect(cr, HUD_SCORE_X - 9, 9, 214, 52, 12);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    // fill_preserve keeps the rounded path so the outline strokes the same shape.
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1.5);
    set_rgb(cr, c, 0.35);
    cairo_stroke(cr);
}

static void fill_base(cairo_t *cr, Rgb centre, Rgb edge)
{
    // The inner circle is at 45% of the height and the outer at half, so the bright core sits
    // slightly above centre.
    cairo_pattern_t *g = cairo_pattern_create_radial(SCREEN_W / 2.0, SCREEN_H * 0.45, 40,
                                                     SCREEN_W / 2.0, SCREEN_H / 2.0, 700);
    cairo_pattern_add_color_stop_rgb(g, 0, centre.r, centre.g, centre.b);
    cairo_pattern_add_color_stop_rgb(g, 1, edge.r, edge.g, edge.b);
    cairo_set_source(cr, g);
    cairo_paint(cr);
    cairo_pattern_destroy(g);
}

static cairo_surface_t *coins_background()
{
    cairo_surface_t *s = new_surface(SCREEN_W, SCREEN_H);
    cairo_t *cr = cairo_create(s);
    fill_base(cr, hex(0x3c2409), hex(0x0e0603));
    finish(cr);
    // add_nebula works on the surface itself, which is why the context is finished before it and a
    // new one is created after it.
    add_nebula(s, 11, 260, hex(0x5a3008), 0.55);
    cr = cairo_create(s);
    // Diamond lattice, like an engraved vault floor.
    cairo_set_line_width(cr, 1.2);
    set_rgb(cr, pal::gold, 0.07);
    // Each pass adds one line from (d, 0) falling right and one falling left; with a 64-pixel step
    // the two families cross into diamonds.
    for (int d = -SCREEN_H; d < SCREEN_W + SCREEN_H; d += 64) {
        cairo_move_to(cr, d, 0);
        cairo_line_to(cr, d + SCREEN_H, SCREEN_H);
        cairo_move_to(cr, d, 0);
        cairo_line_to(cr, d - SCREEN_H, SCREEN_H);
    }
    cairo_stroke(cr);
    // Lattice studs.
    for (int y = 0; y <= SCREEN_H; y += 64)
        for (int x = (y / 64) % 2 ? 32 : 0; x <= SCREEN_W; x += 64) {
            cairo_arc(cr, x, y, 2.2, 0, 2 * M_PI);
            set_rgb(cr, pal::gold, 0.14);
            cairo_fill(cr);
        }
    // A few big faint coin rings drifting in the dark.
    Rng rng(7);
    for (int i = 0; i < 9; ++i) {
        // Ring centres fall between 60 and 964 across and 80 and 700 down, with radii from 40 to
        // 120.
        double cx = rng.range(60, 964), cy = rng.range(80, 700), r = rng.range(40, 120);
        cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
        // Line widths scale with the radius: for r = 100 the outer ring is 8 wide and the inner
        // ring, at radius 70, is 3 wide.
        cairo_set_line_width(cr, r * 0.08);
        set_rgb(cr, pal::gold, 0.05);
        cairo_stroke(cr);
        cairo_arc(cr, cx, cy, r * 0.7, 0, 2 * M_PI);
        cairo_set_line_width(cr, r * 0.03);
        set_rgb(cr, pal::gold, 0.05);
        cairo_stroke(cr);
    }
    // Warm light from above.
    cairo_pattern_t *lt = cairo_pattern_create_linear(0, 0, 0, SCREEN_H);
    cairo_pattern_add_color_stop_rgba(lt, 0, 1.0, 0.75, 0.3, 0.10);
    // The light fades out at mid-height; below that the padded last stop keeps it at zero.
    cairo_pattern_add_color_stop_rgba(lt, 0.5, 1.0, 0.75, 0.3, 0.0);
    cairo_set_source(cr, lt);
    cairo_paint(cr);
    cairo_pattern_destroy(lt);
    // The vignette comes before the frame and plate, so the HUD pieces are not darkened with the
    // corners.
    fill_vignette(cr, 0.55);
    draw_arena_frame(cr, pal::gold);
    draw_score_plate(cr, pal::gold);
    finish(cr);
    // Grain is added to the surface only after the context is finished, covering every layer drawn
    // above.
    add_grain(s, 101, 3.0);
    return s;
}

static cairo_surface_t *duality_background()
{
    cairo_surface_t *s = new_surface(SCREEN_W, SCREEN_H);
    cairo_t *cr = cairo_create(s);
    // Red half and blue half meet on a soft diagonal.
    cairo_pattern_t *g = cairo_pattern_create_linear(250, 0, 774, SCREEN_H);
    Rgb r0 = hex(0x3a0a14), b0 = hex(0x0a1a46);
    cairo_pattern_add_color_stop_rgb(g, 0, r0.r, r0.g, r0.b);
    // The two middle stops, at 0.44 and 0.56, keep the mix of red and blue to a narrow band along
    // that diagonal.
    cairo_pattern_add_color_stop_rgb(g, 0.44, hex(0x2a0a1e).r, hex(0x2a0a1e).g, hex(0x2a0a1e).b);
    cairo_pattern_add_color_stop_rgb(g, 0.56, hex(0x0e1236).r, hex(0x0e1236).g, hex(0x0e1236).b);
    cairo_pattern_add_color_stop_rgb(g, 1, b0.r, b0.g, b0.b);
    cairo_set_source(cr, g);
    cairo_paint(cr);
    cairo_pattern_destroy(g);
    finish(cr);
    add_nebula(s, 23, 230, hex(0x40102a), 0.5);
    cr = cairo_create(s);
    // The lanes enemies travel in: eight columns and six rows of 128.
    cairo_set_line_width(cr, 1);
    for (int k = 0; k <= 8; ++k) {
        // The half-pixel offset centres each 1-pixel line on a pixel column; k = 1 gives x =
        // 178.5.
        double x = 50 + 128 * k + 0.5;
        cairo_move_to(cr, x, 0);
        cairo_line_to(cr, x, SCREEN_H);
    }
    for (int k = 0; k <= 6; ++k) {
        double y = 14 + 128 * k + 0.5;
        cairo_move_to(cr, 0, y);
        cairo_line_to(cr, SCREEN_W, y);
    }
    // All lane lines are stroked together at 5% white.
    cairo_set_source_rgba(cr, 1, 1, 1, 0.05);
    cairo_stroke(cr);
    for (int i = 0; i <= 8; ++i)
        for (int j = 0; j <= 6; ++j) {
            double x = 50 + 128 * i, y = 14 + 128 * j;
            // Each node takes its colour from a slanted dividing line: (434, 270) gives 434 + 189
            // = 623, under 760, so it is red; (690, 398) gives about 969, so it is blue.
            bool left = x + y * 0.7 < 760;
            set_rgb(cr, left ? pal::red : pal::blue, 0.35);
            cairo_rectangle(cr, x - 2, y - 2, 4, 4);
            cairo_fill(cr);
        }
    // A large two-coloured ring in the centre: the mode's emblem.
    for (int half = 0; half < 2; ++half) {
        // With cairo's downward y, 3π/4 to 7π/4 is the upper-left half (red) and -π/4 to 3π/4 the
        // lower-right half (blue), matching the frame split below.
        cairo_arc(cr, 512, 384, 230, half ? -M_PI / 4 : 3 * M_PI / 4,
                  half ? 3 * M_PI / 4 : 7 * M_PI / 4);
        // The outer ring is a 26-wide band at radius 230; the inner one is a 4-wide line at radius
        // 180.
        cairo_set_line_width(cr, 26);
        set_rgb(cr, half ? pal::blue : pal::red, 0.07);
        cairo_stroke(cr);
        cairo_arc(cr, 512, 384, 180, half ? -M_PI / 4 : 3 * M_PI / 4,
                  half ? 3 * M_PI / 4 : 7 * M_PI / 4);
        cairo_set_line_width(cr, 4);
        set_rgb(cr, half ? pal::blue : pal::red, 0.10);
        cairo_stroke(cr);
    }
    fill_vignette(cr, 0.5);
    // Frame: red on the left and top, blue on the right and bottom.
    cairo_save(cr);
    cairo_move_to(cr, 0, 0);
    cairo_line_to(cr, SCREEN_W, 0);
    cairo_line_to(cr, 0, SCREEN_H);
    cairo_close_path(cr);
    // The clip is the upper-left triangle bounded by the diagonal from (SCREEN_W, 0) to (0,
    // SCREEN_H), so this frame shows only on the left and top edges.
    cairo_clip(cr);
    draw_arena_frame(cr, pal::red);
    // Restoring removes that clip before the second frame.
    cairo_restore(cr);
    cairo_save(cr);
    cairo_move_to(cr, SCREEN_W, 0);
    cairo_line_to(cr, SCREEN_W, SCREEN_H);
    cairo_line_to(cr, 0, SCREEN_H);
    cairo_close_path(cr);
    // This triangle is the complement of the first across the same diagonal, so the two frames
    // together cover every edge once.
    cairo_clip(cr);
    draw_arena_frame(cr, pal::blue);
    cairo_restore(cr);
    draw_score_plate(cr, lighten(pal::red, 0.3));
    finish(cr);
    add_grain(s, 202, 3.0);
    return s;
}

static cairo_surface_t *arcade_background()
{
    cairo_surface_t *s = new_surface(SCREEN_W, SCREEN_H);
    cairo_t *cr = cairo_create(s);
    fill_base(cr, hex(0x06281a), hex(0x010805));
    finish(cr);
    add_nebula(s, 31, 200, hex(0x0a4a4a), 0.6);
    cr = cairo_create(s);
    // Neon circuit grid, brighter every fourth line.
    for (int pass = 0; pass < 2; ++pass) {
        // Pass 0 draws the thin, faint lines that are not on a 128 multiple; pass 1 draws only the
        // 128 multiples, thicker and brighter.
        cairo_set_line_width(cr, pass ? 1.5 : 1.0);
        for (int x = 0; x <= SCREEN_W; x += 32) {
            // The line is skipped when its on-128 test differs from the pass: x = 96 is drawn in
            // pass 0, x = 128 only in pass 1.
            if ((x % 128 == 0) != (pass == 1))
                continue;
            cairo_move_to(cr, x + 0.5, 0);
            cairo_line_to(cr, x + 0.5, SCREEN_H);
        }
        for (int y = 0; y <= SCREEN_H; y += 32) {
            if ((y % 128 == 0) != (pass == 1))
                continue;
            cairo_move_to(cr, 0, y + 0.5);
            cairo_line_to(cr, SCREEN_W, y + 0.5);
        }
        set_rgb(cr, pal::green, pass ? 0.10 : 0.04);
        cairo_stroke(cr);
    }
    // Circuit traces between random grid nodes, with solder pads.
    Rng rng(99);
    cairo_set_line_width(cr, 2);
    for (int i = 0; i < 26; ++i) {
        // Each trace starts on a 32-pixel grid node, so its corners line up with the grid drawn
        // above.
        double x = 32 * int(rng.range(1, 31)), y = 32 * int(rng.range(1, 23));
        cairo_move_to(cr, x, y);
        for (int seg = 0; seg < 3; ++seg) {
            double len = 32 * int(rng.range(1, 5));
            // Directions 0 to 3 mean right, left, down and up; each of the three segments is a
            // whole number of grid cells long.
            int dir = int(rng.range(0, 4));
            double dx = dir == 0 ? len : dir == 1 ? -len : 0;
            double dy = dir == 2 ? len : dir == 3 ? -len : 0;
            x += dx;
            y += dy;
            cairo_line_to(cr, x, y);
        }
        set_rgb(cr, pal::green, 0.12);
        cairo_stroke(cr);
        // x and y now hold the last segment's end, so only the trace's final point gets a solder
        // pad.
        cairo_arc(cr, x, y, 4, 0, 2 * M_PI);
        set_rgb(cr, pal::green, 0.22);
        cairo_fill(cr);
    }
    // Scan lines.
    for (int y = 0; y < SCREEN_H; y += 3) {
        // One-pixel rows every third line are gathered into one path and darkened by a single
        // fill.
        cairo_rectangle(cr, 0, y, SCREEN_W, 1);
    }
    cairo_set_source_rgba(cr, 0, 0, 0, 0.12);
    cairo_fill(cr);
    fill_vignette(cr, 0.6);
    draw_arena_frame(cr, pal::green);
    draw_score_plate(cr, pal::green);
    // Slot for the spare-life hearts, centred where the game draws them.
    rounded_rect(cr, 531 - 110, LIFE_ROW_Y - 8, 220, 48, 12);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1.2);
    set_rgb(cr, pal::red, 0.3);
    cairo_stroke(cr);
    finish(cr);
    add_grain(s, 303, 3.0);
    return s;
}

// ---------------------------------------------------------------------------
// Sprites

enum EnemyStyle { ENEMY_COINS, ENEMY_RED, ENEMY_BLUE, ENEMY_NEUTRAL, ENEMY_ARCADE };

static void paint_enemy(cairo_t *cr, double w, double h, EnemyStyle st)
{
    Rgb c = st == ENEMY_COINS    ? hex(0x8a34e8)
            : st == ENEMY_RED    ? pal::red
            : st == ENEMY_BLUE   ? pal::blue
            : st == ENEMY_ARCADE ? pal::magenta
                                 : pal::neutral;
    // Sizes follow the shorter side: for 128 x 128, s = 128, the corner radius is about 17.9 and
    // the inset about 3.8.
    double s = std::fmin(w, h), r = s * 0.14, in = s * 0.03;

    rounded_rect(cr, in, in, w - 2 * in, h - 2 * in, r);
    // The gradient runs from the top-left corner to (0.3w, h), a slight slant from the light top
    // to the dark bottom.
    cairo_pattern_t *g = cairo_pattern_create_linear(0, 0, w * 0.3, h);
    Rgb top = st == ENEMY_NEUTRAL ? hex(0x6b7080) : darken(c, 0.25);
    Rgb bottom = st == ENEMY_NEUTRAL ? hex(0x1c1f27) : darken(c, 0.78);
    cairo_pattern_add_color_stop_rgb(g, 0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(g, 1, bottom.r, bottom.g, bottom.b);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    // This strokes the body path kept by fill_preserve, outlining it at 5% of s.
    cairo_set_line_width(cr, s * 0.05);
    set_rgb(cr, st == ENEMY_NEUTRAL ? hex(0x0c0d10) : darken(c, 0.85));
    cairo_stroke(cr);

    double b = s * 0.1;  // inner margin
    cairo_save(cr);
    rounded_rect(cr, b, b, w - 2 * b, h - 2 * b, r * 0.6);
    // The inner rounded rectangle, 10% of s in from each edge, clips every style's pattern below.
    cairo_clip_preserve(cr);
    switch (st) {
    case ENEMY_COINS:
        // Chevrons: a heavy, moving block.
        cairo_set_line_width(cr, s * 0.09);
        // Each chevron points right with its tip at (x + h/2, h/2); starting at -h fills the left
        // edge, and the clip trims the rest.
        for (double x = -h; x < w + h; x += s * 0.3) {
            cairo_move_to(cr, x, h);
            cairo_line_to(cr, x + h * 0.5, h * 0.5);
            cairo_line_to(cr, x, 0);
        }
        set_rgb(cr, c, 0.45);
        cairo_stroke(cr);
        break;
    case ENEMY_RED:
    case ENEMY_BLUE:
        // Concentric rings: a target for the shape of the same colour.
        for (int i = 3; i >= 1; --i) {
            cairo_save(cr);
            cairo_translate(cr, w / 2, h / 2);
            // Scaling by w/s and h/s while building the path stretches the circle into an ellipse
            // on a non-square block; the restore keeps the path but undoes the transform.
            cairo_scale(cr, w / s, h / s);
            cairo_arc(cr, 0, 0, s * 0.13 * i, 0, 2 * M_PI);
            cairo_restore(cr);
            set_rgb(cr, i % 2 ? lighten(c, 0.2) : darken(c, 0.55), 0.9);
            cairo_fill(cr);
        }
        break;
    case ENEMY_NEUTRAL:
        // Hazard stripes: dangerous to both shapes.
        cairo_set_line_width(cr, s * 0.08);
        for (double x = -h; x < w + h; x += s * 0.22) {
            cairo_move_to(cr, x, h);
            // Each stripe climbs h pixels over h pixels across, giving 45-degree hazard stripes.
            cairo_line_to(cr, x + h, 0);
        }
        set_rgb(cr, hex(0xffd21f), 0.75);
        cairo_stroke(cr);
        // Restoring drops the inner clip so the centre plate is not trimmed; the new save gives
        // the restore after the switch its matching pair.
        cairo_restore(cr);
        cairo_save(cr);
        // The dark plate is inset 28% of s on each side, leaving a band of stripes around it.
        rounded_rect(cr, s * 0.28, s * 0.28, w - s * 0.56, h - s * 0.56, r * 0.4);
        set_rgb(cr, hex(0x20232b));
        cairo_fill_preserve(cr);
        cairo_set_line_width(cr, s * 0.03);
        set_rgb(cr, hex(0xc9ccd6));
        cairo_stroke(cr);
        break;
    case ENEMY_ARCADE:
        // Crossed blades.
        cairo_set_line_width(cr, s * 0.13);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_move_to(cr, w * 0.28, h * 0.28);
        cairo_line_to(cr, w * 0.72, h * 0.72);
        cairo_move_to(cr, w * 0.72, h * 0.28);
        cairo_line_to(cr, w * 0.28, h * 0.72);
        set_rgb(cr, lighten(c, 0.25));
        cairo_stroke(cr);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        break;
    }
    cairo_restore(cr);
    // Clearing the path keeps leftovers from the clip or from a style from being drawn with the
    // rim.
    cairo_new_path(cr);

    // Glowing rim and a sheen.
    rounded_rect(cr, b * 0.6, b * 0.6, w - 1.2 * b, h - 1.2 * b, r * 0.8);
    cairo_set_line_width(cr, s * 0.035);
    set_rgb(cr, st == ENEMY_NEUTRAL ? hex(0xe8eaf0) : lighten(c, 0.45), 0.85);
    cairo_stroke(cr);
    // The sheen runs from 18% white at the top to nothing at half height, over the top 45% of the
    // body.
    cairo_pattern_t *sh = cairo_pattern_create_linear(0, 0, 0, h * 0.5);
    cairo_pattern_add_color_stop_rgba(sh, 0, 1, 1, 1, 0.18);
    cairo_pattern_add_color_stop_rgba(sh, 1, 1, 1, 1, 0);
    rounded_rect(cr, in, in, w - 2 * in, h * 0.45, r);
    cairo_set_source(cr, sh);
    cairo_fill(cr);
    cairo_pattern_destroy(sh);
    if (st == ENEMY_COINS || st == ENEMY_ARCADE) {
        // Two narrow eyes: these are the ones that chase you.
        for (int side = -1; side <= 1; side += 2) {
            cairo_save(cr);
            // Eyes sit 0.17 s either side of centre at 42% of the height; at s = 64 the centres
            // are about 10.9 pixels off centre and 26.9 down.
            cairo_translate(cr, w / 2 + side * s * 0.17, h * 0.42);
            cairo_rotate(cr, side * 0.25);
            // Squashing to 45% height after a 0.25-radian tilt turns each circle into a slanted
            // slit; side = -1 and +1 tilt opposite ways.
            cairo_scale(cr, 1.0, 0.45);
            cairo_arc(cr, 0, 0, s * 0.1, 0, 2 * M_PI);
            cairo_restore(cr);
            set_rgb(cr, hex(0x120016));
            cairo_fill_preserve(cr);
            cairo_set_line_width(cr, s * 0.02);
            set_rgb(cr, hex(0xfff0a0));
            cairo_stroke(cr);
        }
    }
}

// Lambdas that capture nothing convert to this function pointer, which is how the sprite calls
// below can pass lambdas in place of named painters.
typedef void (*Painter)(cairo_t *cr, int w, int h);

// The painter gets the texture's own size, so one painter can serve several sizes.
static void sprite(const std::string &rel, int w, int h, Painter p)
{
    cairo_surface_t *s = new_surface(w, h);
    cairo_t *cr = cairo_create(s);
    // The context is finished before the surface is saved, and the surface is destroyed once the
    // picture is written.
    p(cr, w, h);
    finish(cr);
    save_png(rel, s, true);
    cairo_surface_destroy(s);
}

static void paint_cursor_arrow(cairo_t *cr, int, int)
{
    // Tip exactly at (0, 0): the game puts the picture's corner on the pointer.
    cairo_move_to(cr, 1, 1);
    // The outline goes down the left edge, out to the tail and back to the wing at (19, 17);
    // starting at (1, 1) keeps the tip at the corner within the stroke.
    cairo_line_to(cr, 1, 24);
    cairo_line_to(cr, 7, 18.5);
    cairo_line_to(cr, 11.5, 28);
    cairo_line_to(cr, 15.5, 26);
    cairo_line_to(cr, 11.2, 17);
    cairo_line_to(cr, 19, 17);
    cairo_close_path(cr);
    cairo_pattern_t *g = cairo_pattern_create_linear(0, 0, 12, 28);
    cairo_pattern_add_color_stop_rgb(g, 0, 1, 1, 1);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.72, 0.9, 1);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    // Round joins keep the sharp tip and tail corners from growing long mitre spikes.
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, 1.6);
    set_rgb(cr, hex(0x0a1430));
    cairo_stroke(cr);
}

// Pointing and grabbing cursors are centred 12 pixels into the picture.
static void paint_cursor_point(cairo_t *cr, int, int)
{
    const double c = 12;
    // The dark 4.2-wide pass goes first and the white 2.0-wide pass over it, leaving about 1.1
    // pixels of dark outline on each side of the white.
    for (int pass = 0; pass < 2; ++pass) {
        cairo_set_line_width(cr, pass ? 2.0 : 4.2);
        if (pass)
            set_rgb(cr, {1, 1, 1});
        else
            set_rgb(cr, hex(0x0a1430), 0.9);
        cairo_arc(cr, c, c, 7.5, 0, 2 * M_PI);
        cairo_stroke(cr);
        for (int i = 0; i < 4; ++i) {
            double a = i * M_PI / 2;
            // Ticks at 0, 90, 180 and 270 degrees run from the ring at radius 7.5 out to 11.
            cairo_move_to(cr, c + std::cos(a) * 7.5, c + std::sin(a) * 7.5);
            cairo_line_to(cr, c + std::cos(a) * 11, c + std::sin(a) * 11);
        }
        cairo_stroke(cr);
    }
    // A small accent dot marks the exact hotspot at (12, 12).
    cairo_arc(cr, c, c, 2.2, 0, 2 * M_PI);
    set_rgb(cr, pal::accent);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1);
    set_rgb(cr, hex(0x0a1430));
    cairo_stroke(cr);
}

static void paint_cursor_grab(cairo_t *cr, int, int)
{
    const double c = 12;
    // Four arrow heads around a filled core: the shape is held and moves.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 4; ++i) {
            cairo_save(cr);
            cairo_translate(cr, c, c);
            // The rotation happens inside save and restore, so each copy of the arrow head, tip at
            // 11 and base at 6.5, is turned a quarter more than the last.
            cairo_rotate(cr, i * M_PI / 2);
            cairo_move_to(cr, 11, 0);
            cairo_line_to(cr, 6.5, -4.5);
            cairo_line_to(cr, 6.5, 4.5);
            cairo_close_path(cr);
            cairo_restore(cr);
        }
        // Pass 0 strokes a dark outline and pass 1 fills white over it; the fill hides the
        // stroke's inner half, so only an outer outline shows.
        if (pass) {
            set_rgb(cr, {1, 1, 1});
            cairo_fill(cr);
        } else {
            cairo_set_line_width(cr, 2.4);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            set_rgb(cr, hex(0x0a1430), 0.9);
            cairo_stroke(cr);
        }
    }
    // The gold core, radius 4.5, fits inside the arrow bases at 6.5.
    cairo_arc(cr, c, c, 4.5, 0, 2 * M_PI);
    set_rgb(cr, pal::gold);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1.6);
    set_rgb(cr, hex(0x0a1430));
    cairo_stroke(cr);
}

static void paint_combo_back(cairo_t *cr, int, int)
{
    // Only the top 90 rows are on screen (the picture hangs off the bottom).
    const double ox = COMBO_BACK_X, oy = COMBO_BACK_Y;
    // bx and by put the bar's screen position into the picture's own coordinates.
    const double bx = COMBO_BAR_X - ox, by = COMBO_BAR_Y - oy;
    cairo_pattern_t *fade = cairo_pattern_create_linear(0, 0, 256, 0);
    // The panel stays at 82% opacity up to 88% of 256 (about 225 pixels), then fades out by 256.
    cairo_pattern_add_color_stop_rgba(fade, 0, 0.04, 0.05, 0.1, 0.82);
    cairo_pattern_add_color_stop_rgba(fade, 0.88, 0.04, 0.05, 0.1, 0.82);
    cairo_pattern_add_color_stop_rgba(fade, 1, 0.04, 0.05, 0.1, 0.0);
    // The 300-wide panel runs past the 256-pixel picture, so its right corners are cut off and
    // only the faded left part shows.
    rounded_rect(cr, 1, 2, 300, 86, 14);
    cairo_set_source(cr, fade);
    cairo_fill(cr);
    cairo_pattern_destroy(fade);
    cairo_pattern_t *edge = cairo_pattern_create_linear(0, 0, 256, 0);
    cairo_pattern_add_color_stop_rgba(edge, 0, pal::gold.r, pal::gold.g, pal::gold.b, 0.7);
    // The gold edge fades the same way, from 0.7 through 0.5 at about 218 pixels to nothing.
    cairo_pattern_add_color_stop_rgba(edge, 0.85, pal::gold.r, pal::gold.g, pal::gold.b, 0.5);
    cairo_pattern_add_color_stop_rgba(edge, 1, pal::gold.r, pal::gold.g, pal::gold.b, 0);
    rounded_rect(cr, 1.5, 2.5, 300, 85, 14);
    cairo_set_line_width(cr, 1.5);
    cairo_set_source(cr, edge);
    cairo_stroke(cr);
    cairo_pattern_destroy(edge);

    // Trough the bar grows in.
    rounded_rect(cr, bx - 4, by - 4, COMBO_BAR_W + 8, COMBO_BAR_H + 8, 8);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1.5);
    set_rgb(cr, hex(0x7a5a1a), 0.9);
    cairo_stroke(cr);
    for (int i = 1; i < 6; ++i) {
        double x = bx + COMBO_BAR_W * i / 6.0;
        // Five ticks split the bar into sixths; rounding and adding half a pixel keeps each
        // 1-pixel line sharp, with the first at bx + COMBO_BAR_W / 6.
        cairo_move_to(cr, std::round(x) + 0.5, by + 2);
        cairo_line_to(cr, std::round(x) + 0.5, by + COMBO_BAR_H - 2);
    }
    cairo_set_line_width(cr, 1);
    set_rgb(cr, pal::gold, 0.12);
    cairo_stroke(cr);

    use_font(cr, FONT_DISPLAY, 13);
    // The caption sits 20 pixels below the bar's bottom edge.
    draw_caption(cr, "COMBO TIME", bx, by + COMBO_BAR_H + 20, 0, 2, pal::gold, 0.85);
    // The game prints the chain length at its own baseline, right of the bar;
    // a ring marks the place and "x" prefixes it.
    double chain_x = COMBO_CHAIN_X - ox, chain_base = (SCREEN_H - COMBO_CHAIN_Y) - oy;
    use_font(cr, FONT_DISPLAY, 22);
    // The prefix is set 6 pixels left of the chain's position and 2 pixels above its baseline.
    draw_text(cr, "\xC3\x97", chain_x - 6, chain_base - 2, 1, pal::gold, 0.9);
    use_font(cr, FONT_DISPLAY, 11);
    // The small label goes 22 pixels below the chain baseline.
    draw_caption(cr, "CHAIN", chain_x - 22, chain_base + 22, 0, 1.5, pal::muted, 0.9);
}

static void paint_combo_line(cairo_t *cr, int w, int h)
{
    // Stretched to the bar's width, so only the vertical shading and the
    // bright leading edge carry detail.
    cairo_pattern_t *g = cairo_pattern_create_linear(0, 0, 0, h);
    // Colour only changes down the height, so stretching the picture sideways does not distort it.
    cairo_pattern_add_color_stop_rgb(g, 0, 1.0, 0.95, 0.6);
    cairo_pattern_add_color_stop_rgb(g, 0.25, 1.0, 0.82, 0.25);
    cairo_pattern_add_color_stop_rgb(g, 0.6, 1.0, 0.6, 0.1);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.65, 0.28, 0.02);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    // A 3-pixel highlight band in rows 3 to 5 gives the bar a glossy top.
    cairo_rectangle(cr, 0, 3, w, 3);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.45);
    cairo_fill(cr);
    // The last 24 pixels fade from clear to bright, so the leading edge of a stretched bar glows.
    cairo_pattern_t *tip = cairo_pattern_create_linear(w - 24, 0, w, 0);
    cairo_pattern_add_color_stop_rgba(tip, 0, 1, 1, 1, 0);
    cairo_pattern_add_color_stop_rgba(tip, 1, 1, 1, 0.9, 0.8);
    cairo_rectangle(cr, w - 24, 0, 24, h);
    cairo_set_source(cr, tip);
    cairo_fill(cr);
    cairo_pattern_destroy(tip);
}

static void paint_particle(cairo_t *cr, int w, int h)
{
    // A soft white spark on black; the game tints and blends it additively.
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    double c = w / 2.0;
    // The spark's glow falls from white at the centre to black at the edge, which leaves the
    // picture's border black.
    cairo_pattern_t *g = cairo_pattern_create_radial(c, c, 0, c, c, c);
    cairo_pattern_add_color_stop_rgb(g, 0, 1, 1, 1);
    cairo_pattern_add_color_stop_rgb(g, 0.18, 0.85, 0.85, 0.85);
    cairo_pattern_add_color_stop_rgb(g, 0.5, 0.25, 0.25, 0.25);
    cairo_pattern_add_color_stop_rgb(g, 1, 0, 0, 0);
    cairo_set_source(cr, g);
    cairo_paint(cr);
    cairo_pattern_destroy(g);
    // Additive blending makes the two rays brighten the glow where they cross and not cover it.
    cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
    for (int i = 0; i < 2; ++i) {
        cairo_pattern_t *ray = i ? cairo_pattern_create_linear(0, 0, 0, h)
                                 : cairo_pattern_create_linear(0, 0, w, 0);
        cairo_pattern_add_color_stop_rgba(ray, 0, 1, 1, 1, 0);
        cairo_pattern_add_color_stop_rgba(ray, 0.5, 1, 1, 1, 0.55);
        cairo_pattern_add_color_stop_rgba(ray, 1, 1, 1, 1, 0);
        // Each ray is a 2-pixel strip through the centre, 2 pixels short of the edges: in 32 x 32,
        // the horizontal one covers x 2 to 30 and y 15 to 17.
        if (i)
            cairo_rectangle(cr, c - 1, 2, 2, h - 4);
        else
            cairo_rectangle(cr, 2, c - 1, w - 4, 2);
        cairo_set_source(cr, ray);
        cairo_fill(cr);
        cairo_pattern_destroy(ray);
    }
    (void)h;
}

static void paint_bomb_fragment(cairo_t *cr, int w, int)
{
    double c = w / 2.0;
    cairo_pattern_t *g = cairo_pattern_create_radial(c, c, 0, c, c, c);
    // The fragment is bright yellow-white in the centre and fades to fully clear orange at its
    // edge.
    cairo_pattern_add_color_stop_rgba(g, 0, 1, 1, 0.9, 1);
    cairo_pattern_add_color_stop_rgba(g, 0.35, 1, 0.8, 0.25, 1);
    cairo_pattern_add_color_stop_rgba(g, 0.7, 1, 0.45, 0.05, 0.85);
    cairo_pattern_add_color_stop_rgba(g, 1, 0.8, 0.2, 0, 0);
    cairo_set_source(cr, g);
    cairo_paint(cr);
    cairo_pattern_destroy(g);
}

void gen_game_pictures()
{
    cairo_surface_t *bg = coins_background();
    // Each background is tiled and saved, then destroyed before the next is built, so only one
    // full-screen surface is held at a time.
    save_tiles(bg, "gfx/game/c/back/", ".jpg", 0, 11);
    cairo_surface_destroy(bg);
    bg = arcade_background();
    save_tiles(bg, "gfx/game/a/back/", ".jpg", 0, 11);
    cairo_surface_destroy(bg);
    bg = duality_background();
    save_tiles(bg, "gfx/game/d/back/", ".jpg", 0, 11);
    cairo_surface_destroy(bg);

    sprite("gfx/game/c/you.png", 64, 64,
           [](cairo_t *cr, int w, int) { paint_player_shape(cr, 0, 0, w, STYLE_COINS); });
    sprite("gfx/game/a/you.png", 64, 64,
           [](cairo_t *cr, int w, int) { paint_player_shape(cr, 0, 0, w, STYLE_ARCADE); });
    sprite("gfx/game/d/you_r.png", 64, 64,
           [](cairo_t *cr, int w, int) { paint_player_shape(cr, 0, 0, w, STYLE_RED); });
    sprite("gfx/game/d/you_b.png", 64, 64,
           [](cairo_t *cr, int w, int) { paint_player_shape(cr, 0, 0, w, STYLE_BLUE); });
    // One Coins enemy picture serves the 96 x 96, 64 x 128 and 128 x 64 blocks.
    sprite("gfx/game/c/enemy.png", 128, 128,
           [](cairo_t *cr, int w, int h) { paint_enemy(cr, w, h, ENEMY_COINS); });
    // The Arcade enemy texture is 64 pixels, where the Coins and Duality enemies use 128.
    sprite("gfx/game/a/enemy.png", 64, 64,
           [](cairo_t *cr, int w, int h) { paint_enemy(cr, w, h, ENEMY_ARCADE); });
    sprite("gfx/game/d/enemy_r.png", 128, 128,
           [](cairo_t *cr, int w, int h) { paint_enemy(cr, w, h, ENEMY_RED); });
    sprite("gfx/game/d/enemy_b.png", 128, 128,
           [](cairo_t *cr, int w, int h) { paint_enemy(cr, w, h, ENEMY_BLUE); });
    sprite("gfx/game/d/enemy_n.png", 128, 128,
           [](cairo_t *cr, int w, int h) { paint_enemy(cr, w, h, ENEMY_NEUTRAL); });

    sprite("gfx/game/c/coin.png", 32, 32,
           [](cairo_t *cr, int w, int) { paint_coin(cr, w / 2.0, w / 2.0, w / 2.0 - 0.5); });
    sprite("gfx/game/a/life.png", 64, 64, [](cairo_t *cr, int w, int) {
        // The heart is drawn one pixel below centre, with a size of 0.44 of the width (about 28 at
        // 64).
        paint_heart(cr, w / 2.0, w / 2.0 + 1, w * 0.44, pal::red);
    });
    sprite("gfx/game/a/bomb.png", 64, 64,
           [](cairo_t *cr, int w, int) { paint_bomb(cr, w / 2.0, w / 2.0, w * 0.48); });
    sprite("gfx/game/a/money.png", 64, 64,
           [](cairo_t *cr, int w, int) { paint_money_bag(cr, w / 2.0, w / 2.0 + 2, w * 0.44); });
    sprite("gfx/game/a/rotor.png", 64, 64,
           [](cairo_t *cr, int w, int) { paint_rotor(cr, w / 2.0, w / 2.0, w / 2.0 - 1); });
    // bomb_small has no lambda; the named painter already takes (cr, w, h).
    sprite("gfx/game/a/bomb_small.png", 16, 16, paint_bomb_fragment);
    sprite("gfx/game/lifesymbol.png", 32, 32, [](cairo_t *cr, int w, int) {
        paint_heart(cr, w / 2.0, w / 2.0 + 1, w * 0.42, pal::red);
    });
    sprite("gfx/game/cursor1.png", 32, 32, paint_cursor_arrow);
    sprite("gfx/game/cursor2.png", 32, 32, paint_cursor_point);
    sprite("gfx/game/cursor3.png", 32, 32, paint_cursor_grab);
    sprite("gfx/game/combo_back.png", 256, 256, paint_combo_back);
    sprite("gfx/game/combo_line.png", 256, 32, paint_combo_line);

    // The particle bypasses sprite() because it is written as a 24-bit BMP, which holds no alpha;
    // its black background stands in for transparency under additive blending.
    cairo_surface_t *p = new_surface(32, 32);
    cairo_t *cr = cairo_create(p);
    paint_particle(cr, 32, 32);
    finish(cr);
    save_bmp24("gfx/game/particle.bmp", p);
    cairo_surface_destroy(p);
}

// ---------------------------------------------------------------------------
// Application icons: the three modes' shapes on a dark tile.

static void paint_icon(cairo_t *cr, double size)
{
    // u scales the 256-unit design: at 48 pixels u = 0.1875, so the tile is inset 1.5 pixels with
    // corners of radius 9.
    double u = size / 256.0;
    rounded_rect(cr, 8 * u, 8 * u, 240 * u, 240 * u, 48 * u);
    cairo_pattern_t *g = cairo_pattern_create_linear(0, 0, 0, size);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.12, 0.17, 0.33);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.03, 0.04, 0.10);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_set_line_width(cr, 6 * u);
    set_rgb(cr, pal::accent, 0.8);
    cairo_stroke(cr);
    // The red and blue shapes sit side by side in the lower half, with a coin centred above them.
    paint_player_shape(cr, 30 * u, 118 * u, 96 * u, STYLE_RED);
    paint_player_shape(cr, 130 * u, 118 * u, 96 * u, STYLE_BLUE);
    paint_coin(cr, 128 * u, 72 * u, 44 * u);
}

// The same picture for the game's window, read by the game from its data.
void gen_window_icon()
{
    // At 64 pixels the icon is scaled with u = 0.25.
    cairo_surface_t *s = new_surface(64, 64);
    cairo_t *cr = cairo_create(s);
    paint_icon(cr, 64);
    finish(cr);
    save_png(WINDOW_ICON_FILE, s, true);
    cairo_surface_destroy(s);
}

void gen_icons(const std::string &dir)
{
    // Each PNG size is painted from scratch at that size and not scaled from a larger image.
    for (int size : {48, 128, 256}) {
        cairo_surface_t *s = new_surface(size, size);
        cairo_t *cr = cairo_create(s);
        paint_icon(cr, size);
        finish(cr);
        save_png_abs(dir + "/kelvadrome-" + std::to_string(size) + ".png", s, true);
        cairo_surface_destroy(s);
    }
    std::string svg = dir + "/kelvadrome.svg";
    // The folders are created before the SVG surface opens its file, since that file is written
    // inside dir.
    make_parent_dirs(svg);
    cairo_surface_t *s = cairo_svg_surface_create(svg.c_str(), 256, 256);
    cairo_t *cr = cairo_create(s);
    paint_icon(cr, 256);
    finish(cr);
    // Finishing writes out the SVG; the status is checked only afterwards, so errors while writing
    // are caught too.
    cairo_surface_finish(s);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS)
        std::fprintf(stderr, "kvgen: SVG icon failed\n");
    cairo_surface_destroy(s);
}
