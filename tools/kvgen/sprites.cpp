// The game's small objects as vector drawings: player shapes, coins, hearts,
// bombs, money bags and the rotor target. The sprite files, the menu
// illustrations and the application icons all draw them from here, so they
// always look alike.
#include "tools/kvgen/gen.h"

#include <cmath>

// Any ShapeStyle value outside the four cases falls through the switch to pal::text, so a style
// with no case of its own is still drawn, in the text colour.
static Rgb style_colour(ShapeStyle st)
{
    switch (st) {
    case STYLE_COINS: return hex(0x36d8ea);
    case STYLE_RED: return pal::red;
    case STYLE_BLUE: return pal::blue;
    case STYLE_ARCADE: return pal::green;
    }
    return pal::text;
}

// Draws into the square with top-left (x, y) and side s, with every length a fraction of s so one
// drawing serves every size. The layers go in order (body, outline, rim, gloss, dimples), and each
// one covers the last. Example: s = 64 gives an inset of 2.24, a corner radius of 12.8 and a body
// side of 59.52.
void paint_player_shape(cairo_t *cr, double x, double y, double s, ShapeStyle st)
{
    Rgb base = style_colour(st);
    // The inset keeps the outline inside the s by s square: half the stroke width (s * 0.0225)
    // falls outside the path, and that is less than the inset of s * 0.035.
    double inset = s * 0.035, r = s * 0.2;
    double bx = x + inset, by = y + inset, bs = s - 2 * inset;

    // Body: a lit gradient from the top-left.
    cairo_pattern_t *g = cairo_pattern_create_linear(bx, by, bx + bs * 0.4, by + bs);
    // The three stops run from the lightened base at the top-left, through the plain base at 55%,
    // to the darkened base at the bottom-right end of the gradient line.
    cairo_pattern_add_color_stop_rgb(g, 0, lighten(base, 0.35).r, lighten(base, 0.35).g,
                                     lighten(base, 0.35).b);
    cairo_pattern_add_color_stop_rgb(g, 0.55, base.r, base.g, base.b);
    cairo_pattern_add_color_stop_rgb(g, 1, darken(base, 0.45).r, darken(base, 0.45).g,
                                     darken(base, 0.45).b);
    rounded_rect(cr, bx, by, bs, bs, r);
    cairo_set_source(cr, g);
    // fill_preserve keeps the rounded-rect path, so the stroke below outlines exactly the filled
    // body. cairo_set_source holds its own reference to the pattern, so destroying it here is
    // allowed.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    // Dark outline keeps the shape readable on every background.
    cairo_set_line_width(cr, s * 0.045);
    set_rgb(cr, darken(base, 0.75), 0.95);
    cairo_stroke(cr);

    // Inner rim light.
    double i2 = s * 0.09;
    // The rim is inset further (s * 0.09) and uses a smaller corner radius (r * 0.7), so its
    // corners follow the body's.
    rounded_rect(cr, x + i2, y + i2, s - 2 * i2, s - 2 * i2, r * 0.7);
    cairo_set_line_width(cr, s * 0.03);
    set_rgb(cr, lighten(base, 0.7), 0.75);
    cairo_stroke(cr);

    // Gloss over the upper half.
    cairo_save(cr);
    // The clip is the upper 48% of the rim rectangle. cairo_paint then covers only that area, and
    // save/restore drop the clip before the dimples are drawn.
    rounded_rect(cr, x + i2, y + i2, s - 2 * i2, (s - 2 * i2) * 0.48, r * 0.6);
    cairo_clip(cr);
    // A vertical gradient, since only y matters: white fading from 0.45 to 0.05 alpha between the
    // rim's top and the square's middle.
    cairo_pattern_t *gl = cairo_pattern_create_linear(0, y + i2, 0, y + s * 0.5);
    cairo_pattern_add_color_stop_rgba(gl, 0, 1, 1, 1, 0.45);
    cairo_pattern_add_color_stop_rgba(gl, 1, 1, 1, 1, 0.05);
    cairo_set_source(cr, gl);
    cairo_paint(cr);
    cairo_pattern_destroy(gl);
    cairo_restore(cr);

    // Grip: a 3 x 3 field of dimples says "grab me".
    double step = s * 0.14, d = s * 0.035;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
            double cx = x + s / 2 + i * step, cy = y + s * 0.56 + j * step;
            // Each dimple is a dark disc shifted down by 0.4 d, then a light disc at the centre,
            // so a sliver of shadow shows below it.
            cairo_arc(cr, cx, cy + d * 0.4, d, 0, 2 * M_PI);
            set_rgb(cr, darken(base, 0.6), 0.6);
            cairo_fill(cr);
            cairo_arc(cr, cx, cy, d, 0, 2 * M_PI);
            set_rgb(cr, lighten(base, 0.8), 0.9);
            cairo_fill(cr);
        }
}

// The face circle is 0.96 r, which keeps the outline close to radius r. Each stroke width has a
// floor set with fmax, so small coins keep visible lines: at r = 8, r * 0.1 = 0.8 is raised to
// 1.2.
void paint_coin(cairo_t *cr, double cx, double cy, double r)
{
    Rgb rim = hex(0xc98a12), face = pal::gold;
    cairo_arc(cr, cx, cy, r * 0.96, 0, 2 * M_PI);
    cairo_pattern_t *g = cairo_pattern_create_linear(cx - r, cy - r, cx + r, cy + r);
    cairo_pattern_add_color_stop_rgb(g, 0, 1.0, 0.93, 0.55);
    cairo_pattern_add_color_stop_rgb(g, 0.5, face.r, face.g, face.b);
    cairo_pattern_add_color_stop_rgb(g, 1, rim.r, rim.g, rim.b);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_set_line_width(cr, std::fmax(1.2, r * 0.1));
    set_rgb(cr, hex(0x6b3f00), 0.95);
    cairo_stroke(cr);
    // Raised inner ring.
    cairo_arc(cr, cx, cy, r * 0.66, 0, 2 * M_PI);
    cairo_set_line_width(cr, std::fmax(1.0, r * 0.09));
    set_rgb(cr, hex(0xb87a0a), 0.9);
    cairo_stroke(cr);
    // A four-pointed star in the middle.
    double a = r * 0.45, b = r * 0.14;
    cairo_move_to(cr, cx, cy - a);
    cairo_line_to(cr, cx + b, cy - b);
    cairo_line_to(cr, cx + a, cy);
    cairo_line_to(cr, cx + b, cy + b);
    cairo_line_to(cr, cx, cy + a);
    cairo_line_to(cr, cx - b, cy + b);
    cairo_line_to(cr, cx - a, cy);
    cairo_line_to(cr, cx - b, cy - b);
    cairo_close_path(cr);
    set_rgb(cr, hex(0xfff6c8), 0.95);
    cairo_fill(cr);
    // Shine.
    cairo_arc(cr, cx - r * 0.38, cy - r * 0.4, r * 0.2, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.7);
    cairo_fill(cr);
}

// Builds a closed path without painting it. It starts at the bottom tip (cy + 0.9 r), climbs the
// left side to the height top, goes over the left lobe to the notch at (cx, top), then mirrors
// back down the right side. The right control points are the left ones mirrored in x.
static void heart_path(cairo_t *cr, double cx, double cy, double r)
{
    double top = cy - r * 0.42;
    cairo_move_to(cr, cx, cy + r * 0.9);
    cairo_curve_to(cr, cx - r * 0.35, cy + r * 0.55, cx - r * 1.0, cy + r * 0.15, cx - r * 0.98,
                   top);
    cairo_curve_to(cr, cx - r * 0.96, cy - r * 0.95, cx - r * 0.2, cy - r * 1.0, cx, top);
    cairo_curve_to(cr, cx + r * 0.2, cy - r * 1.0, cx + r * 0.96, cy - r * 0.95, cx + r * 0.98,
                   top);
    cairo_curve_to(cr, cx + r * 1.0, cy + r * 0.15, cx + r * 0.35, cy + r * 0.55, cx,
                   cy + r * 0.9);
    cairo_close_path(cr);
}

void paint_heart(cairo_t *cr, double cx, double cy, double r, Rgb c)
{
    heart_path(cr, cx, cy, r);
    // The radial gradient's light centre is offset up and left; it reaches the colour c at 60% and
    // a darker edge at r * 1.2.
    cairo_pattern_t *g = cairo_pattern_create_radial(cx - r * 0.3, cy - r * 0.4, r * 0.1, cx, cy,
                                                     r * 1.2);
    Rgb hi = lighten(c, 0.45), lo = darken(c, 0.4);
    cairo_pattern_add_color_stop_rgb(g, 0, hi.r, hi.g, hi.b);
    cairo_pattern_add_color_stop_rgb(g, 0.6, c.r, c.g, c.b);
    cairo_pattern_add_color_stop_rgb(g, 1, lo.r, lo.g, lo.b);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_set_line_width(cr, std::fmax(1.2, r * 0.1));
    set_rgb(cr, darken(c, 0.7), 0.95);
    cairo_stroke(cr);
    cairo_save(cr);
    // The transform is used only while the arc is built. Cairo keeps the path in device space, so
    // after cairo_restore the squashed ellipse, tilted by -0.6 radians, stays as drawn and is
    // filled under the restored state.
    cairo_translate(cr, cx - r * 0.45, cy - r * 0.42);
    cairo_rotate(cr, -0.6);
    cairo_scale(cr, 1.0, 0.6);
    cairo_arc(cr, 0, 0, r * 0.24, 0, 2 * M_PI);
    cairo_restore(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.65);
    cairo_fill(cr);
}

void paint_bomb(cairo_t *cr, double cx, double cy, double r)
{
    // The body (radius br) sits 0.2 r low and, after the shift of cx, 0.1 r left, which leaves
    // room up and to the right for the fuse and spark. Example r = 50: br is 32, the body centre
    // is (cx0 - 5, cy + 10) and the spark sits at (cx0 + 28.6, cy - 32.24) with radius 15.
    double br = r * 0.64, by = cy + r * 0.2;
    cx -= r * 0.1;
    // Orange halo: the colour of the bomb's sound and sparks.
    cairo_pattern_t *halo = cairo_pattern_create_radial(cx, by, br * 0.8, cx, by, r * 1.0);
    cairo_pattern_add_color_stop_rgba(halo, 0, pal::amber.r, pal::amber.g, pal::amber.b, 0.55);
    cairo_pattern_add_color_stop_rgba(halo, 1, pal::amber.r, pal::amber.g, pal::amber.b, 0);
    cairo_set_source(cr, halo);
    cairo_arc(cr, cx, by, r * 1.0, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(halo);

    // Fuse collar and fuse.
    cairo_save(cr);
    // The collar is built in a frame moved to the body's upper right and turned 0.6 radians, so
    // the rounded_rect coordinates are local to that frame.
    cairo_translate(cr, cx + br * 0.5, by - br * 0.78);
    cairo_rotate(cr, 0.6);
    rounded_rect(cr, -br * 0.22, -br * 0.2, br * 0.44, br * 0.36, br * 0.06);
    set_rgb(cr, hex(0x5a5f6e));
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_move_to(cr, cx + br * 0.62, by - br * 0.92);
    // The fuse ends at (br * 1.05, -br * 1.32) from the body centre. sx and sy below repeat that
    // point, so the spark sits on the fuse end only while both stay equal.
    cairo_curve_to(cr, cx + br * 0.8, by - br * 1.25, cx + br * 0.95, by - br * 1.1,
                   cx + br * 1.05, by - br * 1.32);
    cairo_set_line_width(cr, std::fmax(1.2, r * 0.08));
    set_rgb(cr, hex(0xd8c39a));
    cairo_stroke(cr);

    // Body.
    cairo_arc(cr, cx, by, br, 0, 2 * M_PI);
    // The highlight sits at the upper left and fades to near black at the edge. The amber outline
    // matches the halo.
    cairo_pattern_t *g = cairo_pattern_create_radial(cx - br * 0.35, by - br * 0.35, br * 0.05, cx,
                                                     by, br);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.55, 0.58, 0.66);
    cairo_pattern_add_color_stop_rgb(g, 0.45, 0.16, 0.17, 0.22);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.04, 0.04, 0.06);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_set_line_width(cr, std::fmax(1.2, r * 0.07));
    set_rgb(cr, pal::amber, 0.95);
    cairo_stroke(cr);

    // Spark at the end of the fuse.
    double sx = cx + br * 1.05, sy = by - br * 1.32, sr = r * 0.3;
    cairo_pattern_t *sp = cairo_pattern_create_radial(sx, sy, 0, sx, sy, sr);
    cairo_pattern_add_color_stop_rgba(sp, 0, 1, 1, 0.85, 1);
    cairo_pattern_add_color_stop_rgba(sp, 0.35, 1, 0.75, 0.2, 0.9);
    cairo_pattern_add_color_stop_rgba(sp, 1, 1, 0.4, 0.0, 0);
    cairo_set_source(cr, sp);
    cairo_arc(cr, sx, sy, sr, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(sp);
    cairo_set_line_width(cr, std::fmax(0.8, r * 0.035));
    cairo_set_source_rgba(cr, 1, 0.95, 0.7, 0.9);
    for (int i = 0; i < 4; ++i) {
        double a = i * M_PI / 4 + 0.2;
        cairo_move_to(cr, sx - std::cos(a) * sr * 0.9, sy - std::sin(a) * sr * 0.9);
        cairo_line_to(cr, sx + std::cos(a) * sr * 0.9, sy + std::sin(a) * sr * 0.9);
    }
    cairo_stroke(cr);
}

void paint_money_bag(cairo_t *cr, double cx, double cy, double r)
{
    Rgb cloth = hex(0x2fbf5a), dark = hex(0x0d4a22);
    // Pouch.
    cairo_move_to(cr, cx - r * 0.28, cy - r * 0.5);
    cairo_curve_to(cr, cx - r * 1.0, cy - r * 0.1, cx - r * 1.05, cy + r * 0.9, cx - r * 0.1,
                   cy + r * 0.9);
    cairo_line_to(cr, cx + r * 0.1, cy + r * 0.9);
    cairo_curve_to(cr, cx + r * 1.05, cy + r * 0.9, cx + r * 1.0, cy - r * 0.1, cx + r * 0.28,
                   cy - r * 0.5);
    cairo_close_path(cr);
    cairo_pattern_t *g = cairo_pattern_create_radial(cx - r * 0.3, cy, r * 0.1, cx, cy + r * 0.3,
                                                     r * 1.1);
    Rgb hi = lighten(cloth, 0.4);
    cairo_pattern_add_color_stop_rgb(g, 0, hi.r, hi.g, hi.b);
    cairo_pattern_add_color_stop_rgb(g, 0.6, cloth.r, cloth.g, cloth.b);
    cairo_pattern_add_color_stop_rgb(g, 1, dark.r, dark.g, dark.b);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_set_line_width(cr, std::fmax(1.2, r * 0.08));
    set_rgb(cr, hex(0x06280f), 0.95);
    cairo_stroke(cr);
    // Neck flaps and tie.
    cairo_move_to(cr, cx - r * 0.28, cy - r * 0.5);
    cairo_line_to(cr, cx - r * 0.55, cy - r * 0.88);
    cairo_line_to(cr, cx - r * 0.15, cy - r * 0.72);
    cairo_line_to(cr, cx, cy - r * 0.92);
    cairo_line_to(cr, cx + r * 0.15, cy - r * 0.72);
    cairo_line_to(cr, cx + r * 0.55, cy - r * 0.88);
    cairo_line_to(cr, cx + r * 0.28, cy - r * 0.5);
    cairo_close_path(cr);
    set_rgb(cr, lighten(cloth, 0.15));
    cairo_fill_preserve(cr);
    set_rgb(cr, hex(0x06280f), 0.95);
    cairo_stroke(cr);
    // The tie band is drawn after the flaps, so it covers the seam where they meet the pouch.
    rounded_rect(cr, cx - r * 0.36, cy - r * 0.58, r * 0.72, r * 0.16, r * 0.06);
    set_rgb(cr, pal::gold);
    cairo_fill(cr);
    // Dollar mark.
    use_font(cr, FONT_LOGO, r * 1.05);
    // The mark is drawn twice: a dark copy shifted down and right at 0.55 alpha as a shadow, then
    // the light copy on top.
    draw_text(cr, "$", cx + r * 0.02, cy + r * 0.62, 0.5, hex(0x06280f), 0.55);
    draw_text(cr, "$", cx, cy + r * 0.58, 0.5, hex(0xeaffef));
}

void paint_rotor(cairo_t *cr, double cx, double cy, double r)
{
    Rgb y1 = hex(0xffe14a), y2 = hex(0xff9d1c);
    // Four swept blades: the rotation reads even on a still frame.
    for (int i = 0; i < 4; ++i) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_rotate(cr, i * M_PI / 2);
        cairo_move_to(cr, r * 0.18, -r * 0.12);
        cairo_curve_to(cr, r * 0.55, -r * 0.5, r * 0.9, -r * 0.35, r * 0.97, -r * 0.02);
        cairo_curve_to(cr, r * 0.75, -r * 0.1, r * 0.5, -r * 0.02, r * 0.2, r * 0.14);
        cairo_close_path(cr);
        cairo_restore(cr);
    }
    cairo_pattern_t *g = cairo_pattern_create_radial(cx, cy, r * 0.1, cx, cy, r);
    cairo_pattern_add_color_stop_rgb(g, 0, y1.r, y1.g, y1.b);
    cairo_pattern_add_color_stop_rgb(g, 1, y2.r, y2.g, y2.b);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_set_line_width(cr, std::fmax(1.0, r * 0.05));
    set_rgb(cr, hex(0x5a2a00), 0.9);
    cairo_stroke(cr);
    // Outer ring and hub.
    cairo_arc(cr, cx, cy, r * 0.9, 0, 2 * M_PI);
    cairo_set_line_width(cr, std::fmax(1.2, r * 0.08));
    set_rgb(cr, y1, 0.85);
    cairo_stroke(cr);
    cairo_arc(cr, cx, cy, r * 0.3, 0, 2 * M_PI);
    set_rgb(cr, hex(0xfff3b0));
    cairo_fill_preserve(cr);
    set_rgb(cr, hex(0x5a2a00), 0.9);
    cairo_set_line_width(cr, std::fmax(1.0, r * 0.05));
    cairo_stroke(cr);
    cairo_arc(cr, cx, cy, r * 0.12, 0, 2 * M_PI);
    set_rgb(cr, y2);
    cairo_fill(cr);
}
