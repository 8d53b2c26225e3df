// Menu pictures: the menu bar with its four buttons (plain and lit), the main
// menu with the three mode bands, the band highlight, the hi-score page and
// the two game-over panels. Every button face and text box is placed from
// common/screen_layout.h, the same numbers the game's hit tests use.
#include "tools/kvgen/gen.h"

#include <cmath>

#include "common/screen_layout.h"
#include "sim/world.h"

namespace {

// A rectangle held in doubles, so insets such as the 14 and 10 pixel button margins and the panel
// offsets can be worked out without rounding.
struct Box {
    double x, y, w, h;
};

// Moves a layout rectangle into the space of a picture whose top-left corner sits at (ox, oy) on
// the screen. For example, a field at screen x 300 in a panel placed at x 256 lands at x 44. Only
// the position moves; width and height carry over unchanged.
Box box_of(const ScreenRect &r, double ox = 0, double oy = 0)
{
    return {r.x - ox, r.y - oy, double(r.w), double(r.h)};
}

// Screen y of a text baseline that the game gives from the bottom edge.
double from_bottom(int y) { return SCREEN_H - y; }

cairo_surface_t *render_backdrop(uint32_t seed)
{
    cairo_surface_t *s = new_surface(SCREEN_W, SCREEN_H);
    cairo_t *cr = cairo_create(s);
    cairo_pattern_t *g = cairo_pattern_create_linear(0, 0, 0, SCREEN_H);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.06, 0.08, 0.17);
    cairo_pattern_add_color_stop_rgb(g, 0.5, 0.035, 0.045, 0.11);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.02, 0.025, 0.06);
    cairo_set_source(cr, g);
    cairo_paint(cr);
    cairo_pattern_destroy(g);
    // The gradient's context is finished before add_nebula is handed the bare surface. A fresh
    // context is then created for the stars, so no drawing context is held across the nebula
    // calls.
    finish(cr);
    add_nebula(s, seed, 240, hex(0x1c2f66), 0.7);
    add_nebula(s, seed + 5, 150, hex(0x3a1450), 0.35);
    cr = cairo_create(s);
    Rng rng(seed);
    for (int i = 0; i < 160; ++i) {
        double x = rng.range(0, SCREEN_W), y = rng.range(0, SCREEN_H);
        double r = rng.range(0.4, 1.3), a = rng.range(0.15, 0.6);
        cairo_arc(cr, x, y, r, 0, 2 * M_PI);
        cairo_set_source_rgba(cr, 0.85, 0.9, 1, a);
        cairo_fill(cr);
    }
    finish(cr);
    return s;
}

// The menu pages share one backdrop; it is drawn once and copied.
cairo_surface_t *menu_backdrop()
{
    // The master is rendered on the first call only and kept for the rest of the run. Each call
    // returns a new surface with the master painted in, so callers can draw on it and destroy it
    // without touching the master.
    static cairo_surface_t *master = render_backdrop(41);
    cairo_surface_t *s = new_surface(SCREEN_W, SCREEN_H);
    cairo_t *cr = cairo_create(s);
    cairo_set_source_surface(cr, master, 0, 0);
    cairo_paint(cr);
    finish(cr);
    return s;
}

// ---------------------------------------------------------------------------
// Menu bar

enum BarButton { BAR_PLAY, BAR_HISCORES, BAR_EXIT, BAR_WEB };

// A right-pointing triangle 2 r tall that runs from cx - 0.55 r to its tip at cx + 0.95 r.
void icon_play(cairo_t *cr, double cx, double cy, double r)
{
    cairo_move_to(cr, cx - r * 0.55, cy - r);
    cairo_line_to(cr, cx + r * 0.95, cy);
    cairo_line_to(cr, cx - r * 0.55, cy + r);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// Three podium bars, each 0.92 w wide with gaps of 0.08 w, where w is 0.62 r. Heights are 1.2 r on
// the left, 2 r in the middle and 0.75 r on the right. Every bar's bottom lands on cy + r; the
// left one, for instance, starts at cy - 0.2 r and is 1.2 r tall.
void icon_podium(cairo_t *cr, double cx, double cy, double r)
{
    double w = r * 0.62;
    cairo_rectangle(cr, cx - w * 1.5, cy - r * 0.2, w * 0.92, r * 1.2);
    cairo_rectangle(cr, cx - w * 0.5, cy - r, w * 0.92 + 0.5, r * 2.0);
    cairo_rectangle(cr, cx + w * 0.5 + 0.5, cy + r * 0.25, w * 0.92, r * 0.75);
    cairo_fill(cr);
}

// The ring leaves a gap of 1.1 radians centred on straight up, and the stroke runs from the top
// edge down into that gap. The line cap is set back to butt afterwards so later strokes on the
// same context are not rounded.
void icon_power(cairo_t *cr, double cx, double cy, double r)
{
    cairo_set_line_width(cr, r * 0.28);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_arc(cr, cx, cy + r * 0.1, r * 0.85, -M_PI / 2 + 0.55, 3 * M_PI / 2 - 0.55);
    cairo_stroke(cr);
    cairo_move_to(cr, cx, cy - r);
    cairo_line_to(cr, cx, cy - r * 0.05);
    cairo_stroke(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

void icon_globe(cairo_t *cr, double cx, double cy, double r)
{
    cairo_set_line_width(cr, r * 0.18);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    cairo_stroke(cr);
    // The meridian ellipse is a circle drawn with x scaled by 0.45 about the centre.
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, 0.45, 1);
    cairo_arc(cr, 0, 0, r, 0, 2 * M_PI);
    cairo_restore(cr);
    // The stroke comes after the restore, so the line width is applied in unscaled space. The
    // ellipse's outline is therefore as thick at its sides as at its top.
    cairo_stroke(cr);
    cairo_move_to(cr, cx - r, cy);
    cairo_line_to(cr, cx + r, cy);
    cairo_move_to(cr, cx - r * 0.85, cy - r * 0.5);
    cairo_line_to(cr, cx + r * 0.85, cy - r * 0.5);
    cairo_move_to(cr, cx - r * 0.85, cy + r * 0.5);
    cairo_line_to(cr, cx + r * 0.85, cy + r * 0.5);
    cairo_stroke(cr);
}

// Draws one menu-bar button, looking it up by its BarButton value. The rects and labels arrays
// must stay in the same order as BarButton. The visible face is inset 14 pixels at the sides and
// 10 at the top and bottom within its layout rect. The exit button uses a red tint; the others use
// the accent colour.
void draw_bar_button(cairo_t *cr, BarButton which, bool lit)
{
    static const ScreenRect rects[4] = {BUTTON_PLAY, BUTTON_HISCORES, BUTTON_EXIT, BUTTON_WEB};
    static const char *const labels[4] = {"PLAY", "HI-SCORES", "EXIT", "WEB PAGE"};
    Box b = box_of(rects[which]);
    Box face = {b.x + 14, b.y + 10, b.w - 28, b.h - 20};
    Rgb tint = which == BAR_EXIT ? hex(0xff4a5c) : pal::accent;

    if (lit) {
        // When lit, the glow is painted first, so it lies behind the face drawn next. Its mask is
        // the full screen width and MENU_TILE rows high.
        paint_glow_of(cr, SCREEN_W, MENU_TILE, 14, tint, 0.9, [&](cairo_t *mc) {
            rounded_rect(mc, face.x, face.y, face.w, face.h, 16);
            cairo_fill(mc);
        });
    }
    rounded_rect(cr, face.x, face.y, face.w, face.h, 16);
    cairo_pattern_t *g = cairo_pattern_create_linear(0, face.y, 0, face.y + face.h);
    Rgb top = lit ? lighten(tint, 0.15) : hex(0x1e2a4c);
    Rgb bottom = lit ? darken(tint, 0.45) : hex(0x0d1326);
    cairo_pattern_add_color_stop_rgb(g, 0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(g, 1, bottom.r, bottom.g, bottom.b);
    cairo_set_source(cr, g);
    // The path is preserved so the same rounded outline can be stroked right after the gradient
    // fill.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_set_line_width(cr, 2);
    set_rgb(cr, lit ? lighten(tint, 0.6) : hex(0x3a4b7c));
    cairo_stroke(cr);
    // Glassy upper half.
    rounded_rect(cr, face.x + 3, face.y + 3, face.w - 6, face.h * 0.45, 13);
    cairo_set_source_rgba(cr, 1, 1, 1, lit ? 0.22 : 0.06);
    cairo_fill(cr);

    use_font(cr, FONT_DISPLAY, 30);
    std::string label = labels[which];
    double tw = text_width(cr, label), icon = 22, gap = 12;
    // Centres the icon, the gap and the label as one group. For example, a 200-pixel face and a
    // 100-pixel label give a group 134 wide, so it starts 33 pixels in.
    double x0 = face.x + (face.w - (icon + gap + tw)) / 2;
    double cy = face.y + face.h / 2;
    Rgb ink = lit ? Rgb{1, 1, 1} : hex(0xb9c4e4);
    // Icon shadow, then icon.
    for (int pass = 0; pass < 2; ++pass) {
        // Pass 0 draws the icon 2 pixels lower in 45 percent black as its shadow. Pass 1 draws it
        // in place in the ink colour.
        double dy = pass ? 0 : 2;
        if (pass)
            set_rgb(cr, ink);
        else
            cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
        // The icon is 22 pixels across, so its radius is 10 and its centre is 11 pixels right of
        // x0.
        double ix = x0 + icon / 2, iy = cy + dy, ir = icon / 2 - 1;
        switch (which) {
        case BAR_PLAY: icon_play(cr, ix, iy, ir); break;
        case BAR_HISCORES: icon_podium(cr, ix, iy, ir); break;
        case BAR_EXIT: icon_power(cr, ix, iy, ir); break;
        case BAR_WEB: icon_globe(cr, ix, iy, ir); break;
        }
    }
    // The label starts right after the icon and the 12-pixel gap.
    draw_text_shadowed(cr, label, x0 + icon + gap, cy + 11, 0, ink);
}

// Sets the title letter by letter with 6 extra pixels between glyphs. The total adds each glyph's
// width plus the spacing, then removes the last spacing, so the word centres exactly. The start x
// is rounded to a whole pixel.
void draw_logo(cairo_t *cr)
{
    const std::string name = "KELVADROME";
    use_font(cr, FONT_LOGO, 94);
    double spacing = 6;
    double total = 0;
    for (char ch : name)
        total += text_width(cr, std::string(1, ch)) + spacing;
    total -= spacing;
    double x0 = std::round(SCREEN_W / 2.0 - total / 2), base = 114;

    // Builds the path of every letter, shifted by dx and dy. Advances are measured on cr rather
    // than on the context being drawn to. Any other context must therefore be set to the same font
    // and size first, as the glow mask does.
    auto glyphs_path = [&](cairo_t *c, double dx, double dy) {
        double pen = x0 + dx;
        for (char ch : name) {
            std::string s(1, ch);
            cairo_move_to(c, pen, base + dy);
            cairo_text_path(c, s.c_str());
            pen += text_width(cr, s) + spacing;
        }
    };

    // The glow goes down first. Then come a dark copy 5 pixels lower, the gradient face and a dark
    // outline, each covering the one before.
    paint_glow_of(cr, SCREEN_W, MENU_TILE, 26, pal::accent, 0.75, [&](cairo_t *mc) {
        use_font(mc, FONT_LOGO, 94);
        glyphs_path(mc, 0, 0);
        cairo_fill(mc);
    });

    glyphs_path(cr, 0, 5);
    cairo_set_source_rgba(cr, 0, 0.02, 0.08, 0.8);
    cairo_fill(cr);
    glyphs_path(cr, 0, 0);
    // The gradient covers the 70 pixels above the baseline. The stops at 0.5 and 0.52 are close
    // together, which gives a near-hard change of shade across the middle of the letters.
    cairo_pattern_t *g = cairo_pattern_create_linear(0, base - 70, 0, base);
    cairo_pattern_add_color_stop_rgb(g, 0, 1, 1, 1);
    cairo_pattern_add_color_stop_rgb(g, 0.5, 0.78, 0.93, 1);
    cairo_pattern_add_color_stop_rgb(g, 0.52, 0.45, 0.78, 1);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.75, 0.9, 1);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_set_line_width(cr, 2);
    set_rgb(cr, hex(0x0b1a3a));
    cairo_stroke(cr);

    // The modes' colours as small shapes either side of the motto.
    use_font(cr, FONT_DISPLAY, 15);
    // The motto is centred at y 150. The four 14-pixel squares sit at y 137, with two to the left
    // and two to the right of it.
    const std::string motto = "GRAB  \xC2\xB7  DRAG  \xC2\xB7  SURVIVE";
    draw_caption(cr, motto, SCREEN_W / 2.0, 150, 0.5, 3, pal::muted);
    const Rgb dots[4] = {pal::gold, pal::red, pal::blue, pal::green};
    for (int i = 0; i < 4; ++i) {
        // Left squares start 176 and 154 pixels left of centre; right squares start 136 and 158
        // pixels right of it.
        double x = i < 2 ? SCREEN_W / 2.0 - 176 + i * 22 : SCREEN_W / 2.0 + 136 + (i - 2) * 22;
        rounded_rect(cr, x, 137, 14, 14, 3);
        set_rgb(cr, dots[i]);
        cairo_fill_preserve(cr);
        cairo_set_line_width(cr, 1.2);
        set_rgb(cr, darken(dots[i], 0.6));
        cairo_stroke(cr);
    }
}

// Draws the top bar. First a translucent strip from the top of the play button down to MENU_TILE,
// with a seam above and below. Then three dividers, the logo and the four buttons in order.
// Dividers fall at whole multiples of MENU_TILE, which are the same columns gen_menu_pictures cuts
// the lit button tiles from.
void draw_menu_bar(cairo_t *cr, bool lit)
{
    // Strip behind the buttons, with a bright seam on top.
    Box strip = box_of(BUTTON_PLAY);
    cairo_rectangle(cr, 0, strip.y, SCREEN_W, MENU_TILE - strip.y);
    cairo_pattern_t *g = cairo_pattern_create_linear(0, strip.y, 0, MENU_TILE);
    cairo_pattern_add_color_stop_rgba(g, 0, 0.02, 0.03, 0.08, 0.75);
    cairo_pattern_add_color_stop_rgba(g, 1, 0.02, 0.03, 0.08, 0.55);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    cairo_rectangle(cr, 0, strip.y, SCREEN_W, 1.5);
    set_rgb(cr, pal::accent, 0.45);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, MENU_TILE - 1.5, SCREEN_W, 1.5);
    set_rgb(cr, pal::accent, 0.25);
    cairo_fill(cr);
    for (int i = 1; i < 4; ++i) {
        // The three dividers are gathered into one path and filled together with the line colour.
        cairo_rectangle(cr, i * MENU_TILE - 0.5, strip.y + 14, 1, strip.h - 28);
    }
    set_rgb(cr, pal::line, 0.6);
    cairo_fill(cr);
    draw_logo(cr);
    for (int b = 0; b < 4; ++b)
        draw_bar_button(cr, BarButton(b), lit);
}

// ---------------------------------------------------------------------------
// Main menu

struct ModeInfo {
    // name is the heading text and line the one-line description. colour leads and colour2 trails
    // in each gradient. band is the screen rectangle the mode's band fills.
    const char *name, *line;
    Rgb colour, colour2;
    ScreenRect band;
};

// Indexed by mode number 0 to 2. That order must match the illustration cases, the start buttons
// and HISCORE_COLUMN_X on the hi-score page, and the key digits drawn as mode + 1.
const ModeInfo modes[3] = {
    {"Coins", "Grab the coins, dodge the bouncers. Quick chains pay a bonus.", pal::gold,
     pal::amber, BAND_COINS},
    {"Duality", "Two shapes: each catches its own colour. Anything else is fatal.", pal::red,
     pal::blue, BAND_DUALITY},
    {"Arcade", "Three lives, bombs and money bags. Hit the spinning target.", pal::green,
     hex(0x2fe0d0), BAND_ARCADE},
};

// Mode 0 shows a player shape with coins and mode 1 shows the red and blue shapes. Any other value
// falls to the arcade picture.
void draw_mode_illustration(cairo_t *cr, int mode, double cx, double cy)
{
    switch (mode) {
    case 0:
        paint_player_shape(cr, cx - 46, cy - 14, 50, STYLE_COINS);
        paint_coin(cr, cx + 26, cy - 26, 15);
        paint_coin(cr, cx + 36, cy + 12, 12);
        paint_coin(cr, cx - 22, cy - 36, 10);
        break;
    case 1:
        paint_player_shape(cr, cx - 54, cy - 24, 50, STYLE_RED);
        paint_player_shape(cr, cx + 4, cy - 24, 50, STYLE_BLUE);
        break;
    default:
        paint_player_shape(cr, cx - 50, cy - 20, 48, STYLE_ARCADE);
        paint_heart(cr, cx + 28, cy - 24, 14, pal::red);
        paint_bomb(cr, cx + 30, cy + 20, 17);
        break;
    }
}

void draw_mode_band(cairo_t *cr, int mode)
{
    const ModeInfo &m = modes[mode];
    Box b = box_of(m.band);
    // The gradient is laid across the whole screen width, so its stops are screen x positions. The
    // rectangle only keeps the band's share of it.
    cairo_pattern_t *g = cairo_pattern_create_linear(0, 0, SCREEN_W, 0);
    cairo_pattern_add_color_stop_rgba(g, 0, m.colour.r, m.colour.g, m.colour.b, 0.30);
    cairo_pattern_add_color_stop_rgba(g, 0.45, m.colour2.r, m.colour2.g, m.colour2.b, 0.12);
    cairo_pattern_add_color_stop_rgba(g, 1, m.colour2.r, m.colour2.g, m.colour2.b, 0.04);
    cairo_rectangle(cr, b.x, b.y, b.w, b.h);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    // A second pass over the same rectangle darkens the band by a quarter opacity of black.
    cairo_rectangle(cr, b.x, b.y, b.w, b.h);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.25);
    cairo_fill(cr);
    // Edges in the mode colours, fading out to the right.
    for (int edge = 0; edge < 2; ++edge) {
        cairo_pattern_t *e = cairo_pattern_create_linear(0, 0, SCREEN_W, 0);
        cairo_pattern_add_color_stop_rgba(e, 0, m.colour.r, m.colour.g, m.colour.b, 0.9);
        cairo_pattern_add_color_stop_rgba(e, 0.7, m.colour2.r, m.colour2.g, m.colour2.b, 0.35);
        cairo_pattern_add_color_stop_rgba(e, 1, m.colour2.r, m.colour2.g, m.colour2.b, 0.1);
        // Edge 0 is a 2-pixel line at the band's top and edge 1 a 2-pixel line at its bottom. Both
        // span the full screen width rather than the band's own width.
        cairo_rectangle(cr, 0, edge ? b.y + b.h - 2 : b.y, SCREEN_W, 2);
        cairo_set_source(cr, e);
        cairo_fill(cr);
        cairo_pattern_destroy(e);
    }

    // Illustration in a round well at the left.
    double cx = 96, cy = b.y + b.h / 2;
    cairo_arc(cr, cx, cy, 52, 0, 2 * M_PI);
    cairo_pattern_t *w = cairo_pattern_create_radial(cx, cy, 10, cx, cy, 52);
    cairo_pattern_add_color_stop_rgba(w, 0, m.colour.r, m.colour.g, m.colour.b, 0.28);
    cairo_pattern_add_color_stop_rgba(w, 1, 0, 0, 0, 0.35);
    cairo_set_source(cr, w);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(w);
    cairo_set_line_width(cr, 2);
    set_rgb(cr, m.colour, 0.6);
    cairo_stroke(cr);
    draw_mode_illustration(cr, mode, cx, cy);

    // Name with a glow in the mode colour, then the description.
    double tx = 190, base = b.y + 68;
    use_font(cr, FONT_LOGO, 58);
    // The glow is worked out on a band-sized mask only.
    const double top = b.y - 20;
    // The mask is the band's height plus 40 pixels and is positioned at y top, 20 pixels above the
    // band. The lambda therefore draws at base - top so the glowing text lines up with the name
    // drawn on cr.
    paint_glow_of(
        cr, SCREEN_W, int(b.h) + 40, 16, m.colour, 0.6,
        [&](cairo_t *mc) {
            use_font(mc, FONT_LOGO, 58);
            cairo_move_to(mc, tx, base - top);
            cairo_text_path(mc, m.name);
            cairo_fill(mc);
        },
        0, top);
    // The shadow copy is offset 2 pixels right and 3 down.
    cairo_move_to(cr, tx + 2, base + 3);
    cairo_text_path(cr, m.name);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
    cairo_fill(cr);
    cairo_move_to(cr, tx, base);
    cairo_text_path(cr, m.name);
    double nw = text_width(cr, m.name);
    // Duality (mode 1) gets a left-to-right red-to-blue gradient across the name's width. The
    // other modes get a vertical gradient over the 44 pixels above the baseline, from a light tint
    // to the mode colour.
    cairo_pattern_t *ng = mode == 1 ? cairo_pattern_create_linear(tx, 0, tx + nw, 0)
                                    : cairo_pattern_create_linear(0, base - 44, 0, base);
    Rgb a = mode == 1 ? lighten(pal::red, 0.15) : lighten(m.colour, 0.55);
    Rgb c = mode == 1 ? lighten(pal::blue, 0.15) : m.colour;
    cairo_pattern_add_color_stop_rgb(ng, 0, a.r, a.g, a.b);
    cairo_pattern_add_color_stop_rgb(ng, 1, c.r, c.g, c.b);
    cairo_set_source(cr, ng);
    cairo_fill(cr);
    cairo_pattern_destroy(ng);

    use_font(cr, FONT_TEXT, 21);
    draw_text_shadowed(cr, m.line, tx + 2, b.y + 104, 0, hex(0xd4dcf2));

    // Key badge on the right.
    double kx = 884, ky = cy - 28;
    rounded_rect(cr, kx, ky, 56, 56, 12);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 2);
    set_rgb(cr, m.colour, 0.7);
    cairo_stroke(cr);
    use_font(cr, FONT_LOGO, 34);
    draw_text(cr, std::to_string(mode + 1), kx + 28, ky + 40, 0.5, pal::text);
    use_font(cr, FONT_DISPLAY, 11);
    draw_caption(cr, "KEY", kx + 28, ky + 72, 0.5, 2, pal::muted);
}

// Darkens the bottom FOOTER_H rows, draws an accent line on their top edge, and centres the
// caption 17 pixels above the screen's bottom.
void draw_footer(cairo_t *cr, const std::string &text)
{
    cairo_rectangle(cr, 0, SCREEN_H - FOOTER_H, SCREEN_W, FOOTER_H);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, SCREEN_H - FOOTER_H, SCREEN_W, 1);
    set_rgb(cr, pal::accent, 0.25);
    cairo_fill(cr);
    use_font(cr, FONT_DISPLAY, 15);
    draw_caption(cr, text, SCREEN_W / 2.0, SCREEN_H - 17, 0.5, 1.5, pal::muted);
}

// Builds the main menu on a copy of the shared backdrop. The bar, the heading 9 pixels above the
// Coins band, the three bands and the footer are drawn in that order. Grain is added last so it
// covers all of them.
cairo_surface_t *main_menu_screen(bool lit_bar)
{
    cairo_surface_t *s = menu_backdrop();
    cairo_t *cr = cairo_create(s);
    draw_menu_bar(cr, lit_bar);
    use_font(cr, FONT_DISPLAY, 14);
    draw_caption(cr, "CHOOSE A GAME", SCREEN_W / 2.0, BAND_COINS.y - 9, 0.5, 4, pal::muted);
    for (int m = 0; m < 3; ++m)
        draw_mode_band(cr, m);
    draw_footer(cr, "KEYS 1 2 3 START A GAME   \xC2\xB7   4 SHOWS THE HI-SCORES   \xC2\xB7   "
                    "ESC COMES BACK HERE");
    finish(cr);
    add_grain(s, 404, 2.5);
    return s;
}

// The highlight laid over a mode band under the mouse: a translucent wash
// with bright edges and chevrons pointing at the band.
cairo_surface_t *hover_strip()
{
    // The strip is the screen's width, and its height is taken from the Coins band alone.
    const int w = SCREEN_W, h = BAND_COINS.h;
    cairo_surface_t *s = new_surface(w, h);
    cairo_t *cr = cairo_create(s);
    cairo_pattern_t *g = cairo_pattern_create_linear(0, 0, w, 0);
    cairo_pattern_add_color_stop_rgba(g, 0, 1, 1, 1, 0.20);
    cairo_pattern_add_color_stop_rgba(g, 0.5, 1, 1, 1, 0.09);
    cairo_pattern_add_color_stop_rgba(g, 1, 1, 1, 1, 0.04);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    for (int edge = 0; edge < 2; ++edge) {
        // For edge 1 the gradient runs from h up to h - 14, so in both cases full strength sits at
        // the outer edge and fades inward over 14 pixels.
        cairo_pattern_t *e = cairo_pattern_create_linear(0, edge ? h : 0, 0, edge ? h - 14 : 14);
        cairo_pattern_add_color_stop_rgba(e, 0, 0.75, 0.95, 1, 0.45);
        cairo_pattern_add_color_stop_rgba(e, 1, 0.75, 0.95, 1, 0);
        cairo_rectangle(cr, 0, edge ? h - 14 : 0, w, 14);
        cairo_set_source(cr, e);
        cairo_fill(cr);
        cairo_pattern_destroy(e);
        // A near-opaque 3-pixel line sits on top of each faded edge.
        cairo_rectangle(cr, 0, edge ? h - 3 : 0, w, 3);
        cairo_set_source_rgba(cr, 0.85, 0.97, 1, 0.95);
        cairo_fill(cr);
    }
    // Two chevrons per side, 11 pixels apart, pointing inward. With dir 1 the left pair opens to
    // the right; dir -1 mirrors them on the right side. The two chevrons of a side are stroked
    // together as one path.
    for (int side = 0; side < 2; ++side) {
        double x = side ? w - 14 : 14, dir = side ? -1 : 1, cy = h / 2.0;
        for (int k = 0; k < 2; ++k) {
            double px = x + dir * k * 11;
            cairo_move_to(cr, px - dir * 2, cy - 14);
            cairo_line_to(cr, px + dir * 10, cy);
            cairo_line_to(cr, px - dir * 2, cy + 14);
        }
        cairo_set_line_width(cr, 4);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
        cairo_stroke(cr);
    }
    finish(cr);
    return s;
}

// ---------------------------------------------------------------------------
// Buttons on the hi-score page and the panels

void draw_push_button(cairo_t *cr, Box b, const std::string &label, const std::string &hint,
                      Rgb c, double font_px)
{
    // The glow mask runs from the surface origin to 40 pixels past the button's right and bottom
    // edges, so it covers the button wherever it sits.
    paint_glow_of(cr, int(b.x + b.w + 40), int(b.y + b.h + 40), 10, c, 0.45, [&](cairo_t *mc) {
        rounded_rect(mc, b.x, b.y, b.w, b.h, 12);
        cairo_fill(mc);
    });

    rounded_rect(cr, b.x, b.y, b.w, b.h, 12);
    cairo_pattern_t *g = cairo_pattern_create_linear(0, b.y, 0, b.y + b.h);
    Rgb top = lighten(c, 0.1), bottom = darken(c, 0.5);
    cairo_pattern_add_color_stop_rgb(g, 0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(g, 1, bottom.r, bottom.g, bottom.b);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_set_line_width(cr, 2);
    set_rgb(cr, lighten(c, 0.55));
    cairo_stroke(cr);
    rounded_rect(cr, b.x + 3, b.y + 3, b.w - 6, b.h * 0.42, 9);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.2);
    cairo_fill(cr);

    use_font(cr, FONT_DISPLAY, font_px);
    // With no hint the label's baseline sits 0.36 of the font size below the centre. With a hint
    // it rises to 0.2, leaving room for the hint 9 pixels above the bottom. For example, a
    // 26-pixel label without a hint lands 9.36 pixels below the centre.
    double base = hint.empty() ? b.y + b.h / 2 + font_px * 0.36 : b.y + b.h / 2 + font_px * 0.2;
    draw_text_shadowed(cr, label, b.x + b.w / 2, base, 0.5, {1, 1, 1});
    if (!hint.empty()) {
        use_font(cr, FONT_DISPLAY, 11);
        draw_caption(cr, hint, b.x + b.w / 2, b.y + b.h - 9, 0.5, 1.5, lighten(c, 0.75), 0.9);
    }
}

// footer: the key hint along the bottom edge; key_hints: whether the start
// buttons name their keys.
cairo_surface_t *hiscore_screen(const char *footer, bool key_hints)
{
    cairo_surface_t *s = menu_backdrop();
    cairo_t *cr = cairo_create(s);
    draw_menu_bar(cr, false);
    use_font(cr, FONT_DISPLAY, 14);
    draw_caption(cr, "THE FIVE BEST SCORES OF EACH GAME", SCREEN_W / 2.0, 282, 0.5, 4,
                 pal::muted);

    const ScreenRect starts[3] = {START_COINS, START_DUALITY, START_ARCADE};
    // The game gives the first score's baseline from the bottom edge; this turns it into a y
    // measured from the top.
    const double first = from_bottom(HISCORE_FIRST_BASELINE);
    for (int m = 0; m < 3; ++m) {
        const ModeInfo &mi = modes[m];
        Box sb = box_of(starts[m]);
        double colx = HISCORE_COLUMN_X[m];
        double centre = sb.x + sb.w / 2;
        // Each 280-pixel panel is centred on its mode's start button and starts at y 296. It runs
        // down to 22 pixels below the fifth score row's baseline.
        Box p = {centre - 140, 296, 280, first + 4 * HISCORE_LINE_STEP + 22 - 296};

        rounded_rect(cr, p.x, p.y, p.w, p.h, 16);
        cairo_pattern_t *g = cairo_pattern_create_linear(0, p.y, 0, p.y + p.h);
        cairo_pattern_add_color_stop_rgba(g, 0, 0.10, 0.13, 0.25, 0.85);
        cairo_pattern_add_color_stop_rgba(g, 1, 0.04, 0.05, 0.11, 0.85);
        cairo_set_source(cr, g);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(g);
        cairo_set_line_width(cr, 1.5);
        set_rgb(cr, mi.colour, 0.55);
        cairo_stroke(cr);
        // Heading strip in the mode colour.
        cairo_save(cr);
        rounded_rect(cr, p.x, p.y, p.w, p.h, 16);
        cairo_clip(cr);
        cairo_pattern_t *hg = cairo_pattern_create_linear(p.x, 0, p.x + p.w, 0);
        cairo_pattern_add_color_stop_rgba(hg, 0, mi.colour.r, mi.colour.g, mi.colour.b, 0.35);
        cairo_pattern_add_color_stop_rgba(hg, 1, mi.colour2.r, mi.colour2.g, mi.colour2.b, 0.2);
        cairo_rectangle(cr, p.x, p.y, p.w, 40);
        cairo_set_source(cr, hg);
        cairo_fill(cr);
        cairo_pattern_destroy(hg);
        cairo_restore(cr);
        use_font(cr, FONT_LOGO, 26);
        draw_text_shadowed(cr, mi.name, colx, p.y + 30, 0, lighten(mi.colour, 0.3));

        // Rank numbers beside the scores the game prints; rules between rows.
        use_font(cr, FONT_DISPLAY, 20);
        for (int i = 0; i < 5; ++i) {
            double base = first + i * HISCORE_LINE_STEP;
            // Rank numbers are right-aligned 16 pixels left of the column where the game prints
            // scores, 4 pixels above the score baseline. Rules sit 15 pixels below each of the
            // first four baselines, so none follows the last row.
            draw_text(cr, std::to_string(i + 1) + ".", colx - 16, base - 4, 1, pal::muted);
            if (i < 4) {
                cairo_rectangle(cr, p.x + 16, base + 15, p.w - 32, 1);
                set_rgb(cr, pal::line, 0.45);
                cairo_fill(cr);
            }
        }
        // Gives KEY 1 to KEY 3 by mode. An empty hint makes draw_push_button centre the label
        // lower and skip the caption.
        std::string hint = key_hints ? std::string("KEY ") + char('1' + m) : std::string();
        // The Duality button is an even mix of red and blue; the others are a slightly darkened
        // mode colour.
        Rgb face = m == 1 ? mix(pal::red, pal::blue, 0.5) : darken(mi.colour, 0.1);
        draw_push_button(cr, sb, "PLAY", hint, face, 26);
    }
    draw_footer(cr, footer);
    finish(cr);
    add_grain(s, 505, 2.5);
    return s;
}

// ---------------------------------------------------------------------------
// Game-over panels

// Glass panel with a soft shadow: the top w x h of a picture, less a margin.
void draw_panel_body(cairo_t *cr, int w, int h, Rgb edge)
{
    // The shadow is the body's shape shifted 4 pixels down. Its mask is 2 m taller than h, which
    // leaves room for the blur below the body.
    const double m = 10;
    paint_glow_of(cr, w, int(h) + 2 * int(m), 10, {0, 0, 0}, 0.8, [&](cairo_t *mc) {
        rounded_rect(mc, m, m + 4, w - 2 * m, h - 2 * m, 24);
        cairo_fill(mc);
    });

    rounded_rect(cr, m, m, w - 2 * m, h - 2 * m, 24);
    cairo_pattern_t *g = cairo_pattern_create_linear(0, m, 0, h - m);
    cairo_pattern_add_color_stop_rgba(g, 0, 0.11, 0.15, 0.29, 0.97);
    cairo_pattern_add_color_stop_rgba(g, 1, 0.04, 0.055, 0.12, 0.97);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_set_line_width(cr, 2.5);
    set_rgb(cr, edge, 0.9);
    cairo_stroke(cr);
    rounded_rect(cr, m + 5, m + 5, w - 2 * m - 10, h - 2 * m - 10, 20);
    cairo_set_line_width(cr, 1);
    set_rgb(cr, lighten(edge, 0.5), 0.18);
    cairo_stroke(cr);
}

// Frames the field 2 pixels outside its box and darkens the top 8 pixels inside it as an inset.
// The caption goes left-aligned 8 pixels above the box.
void draw_text_field(cairo_t *cr, Box f, const std::string &label)
{
    rounded_rect(cr, f.x - 2, f.y - 2, f.w + 4, f.h + 4, 6);
    cairo_set_source_rgba(cr, 0.01, 0.02, 0.05, 0.95);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1.5);
    set_rgb(cr, pal::accent, 0.7);
    cairo_stroke(cr);
    cairo_pattern_t *in = cairo_pattern_create_linear(0, f.y, 0, f.y + 8);
    cairo_pattern_add_color_stop_rgba(in, 0, 0, 0, 0, 0.6);
    cairo_pattern_add_color_stop_rgba(in, 1, 0, 0, 0, 0);
    cairo_rectangle(cr, f.x, f.y, f.w, 8);
    cairo_set_source(cr, in);
    cairo_fill(cr);
    cairo_pattern_destroy(in);
    use_font(cr, FONT_DISPLAY, 12);
    draw_caption(cr, label, f.x, f.y - 8, 0, 1.5, pal::muted);
}

void draw_star(cairo_t *cr, double cx, double cy, double r)
{
    // The glow mask here is fixed at 512 by 200 pixels from the origin.
    paint_glow_of(cr, 512, 200, 24, pal::gold, 0.55, [&](cairo_t *mc) {
        cairo_arc(mc, cx, cy, r * 0.9, 0, 2 * M_PI);
        cairo_fill(mc);
    });
    for (int i = 0; i < 10; ++i) {
        // Ten points spaced π/5 apart, starting straight up, alternating between the full radius
        // and 0.45 of it, which gives a five-pointed star.
        double a = -M_PI / 2 + i * M_PI / 5, rr = i % 2 ? r * 0.45 : r;
        if (i == 0)
            cairo_move_to(cr, cx + std::cos(a) * rr, cy + std::sin(a) * rr);
        else
            cairo_line_to(cr, cx + std::cos(a) * rr, cy + std::sin(a) * rr);
    }
    cairo_close_path(cr);
    cairo_pattern_t *g = cairo_pattern_create_linear(0, cy - r, 0, cy + r);
    cairo_pattern_add_color_stop_rgb(g, 0, 1, 0.96, 0.7);
    cairo_pattern_add_color_stop_rgb(g, 0.5, pal::gold.r, pal::gold.g, pal::gold.b);
    cairo_pattern_add_color_stop_rgb(g, 1, pal::amber.r, pal::amber.g, pal::amber.b);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, 2.5);
    set_rgb(cr, hex(0x6b3f00));
    cairo_stroke(cr);
}

cairo_surface_t *upload_panel()
{
    // Everything here is drawn in panel coordinates. Layout rectangles are shifted by the panel's
    // screen position through box_of.
    const double ox = PANEL_UPLOAD.x, oy = PANEL_UPLOAD.y;
    cairo_surface_t *s = new_surface(PANEL_UPLOAD.w, PANEL_UPLOAD.h);
    cairo_t *cr = cairo_create(s);
    // The body stops above the start buttons, which stay usable below it.
    const int body_h = START_DUALITY.y - PANEL_UPLOAD.y + 8;
    draw_panel_body(cr, PANEL_UPLOAD.w, body_h, pal::gold);
    double mid = PANEL_UPLOAD.w / 2.0;

    // Header: a star between two rules. The title and the score below it
    // are printed by the game.
    draw_star(cr, mid, 64, 27);
    for (int side = -1; side <= 1; side += 2) {
        // Side -1 covers x from mid - 210 to mid - 50 and side 1 the mirror of that. Each gradient
        // is strongest at the end nearest the star and fades outward over 160 pixels.
        cairo_pattern_t *r = cairo_pattern_create_linear(mid + side * 50, 0, mid + side * 210, 0);
        cairo_pattern_add_color_stop_rgba(r, 0, pal::gold.r, pal::gold.g, pal::gold.b, 0.8);
        cairo_pattern_add_color_stop_rgba(r, 1, pal::gold.r, pal::gold.g, pal::gold.b, 0);
        cairo_rectangle(cr, side < 0 ? mid - 210 : mid + 50, 63, 160, 2);
        cairo_set_source(cr, r);
        cairo_fill(cr);
        cairo_pattern_destroy(r);
    }
    use_font(cr, FONT_DISPLAY, 12);
    draw_caption(cr, "NEW BEST SCORE", mid, 30, 0.5, 4, pal::gold, 0.9);

    Box login = box_of(FIELD_LOGIN, ox, oy), pass = box_of(FIELD_PASSWORD, ox, oy);
    // The divider and form heading sit 44 pixels above the login field, so they move with the
    // field's layout position.
    double form_top = login.y - 44;
    cairo_rectangle(cr, 40, form_top, PANEL_UPLOAD.w - 80, 1);
    set_rgb(cr, pal::line, 0.8);
    cairo_fill(cr);
    use_font(cr, FONT_DISPLAY, 13);
    draw_caption(cr, "SEND IT TO THE ONLINE HI-SCORE TABLE", mid, form_top + 18, 0.5, 2,
                 pal::text, 0.85);
    draw_text_field(cr, login, "ACCOUNT NAME");
    draw_text_field(cr, pass, "PASSWORD");

    draw_push_button(cr, box_of(BUTTON_UPLOAD, ox, oy), "UPLOAD", "", hex(0x1e9e5a), 24);
    draw_push_button(cr, box_of(BUTTON_UPLOAD_HISCORES, ox, oy), "HI-SCORES", "",
                     hex(0x2a66c8), 24);

    use_font(cr, FONT_DISPLAY, 11);
    // The key hint is centred 20 pixels below the upload button's bottom edge.
    double hint_y = box_of(BUTTON_UPLOAD, ox, oy).y + BUTTON_UPLOAD.h + 20;
    draw_caption(cr, "TAB SWITCHES FIELDS   \xC2\xB7   RETURN UPLOADS   \xC2\xB7   ESC LEAVES",
                 mid, hint_y, 0.5, 1.5, pal::muted);
    finish(cr);
    return s;
}

cairo_surface_t *try_again_panel()
{
    const double ox = PANEL_TRY_AGAIN.x, oy = PANEL_TRY_AGAIN.y;
    cairo_surface_t *s = new_surface(PANEL_TRY_AGAIN.w, PANEL_TRY_AGAIN.h);
    cairo_t *cr = cairo_create(s);
    // Unlike the upload panel, the body here takes the whole picture height.
    draw_panel_body(cr, PANEL_TRY_AGAIN.w, PANEL_TRY_AGAIN.h, hex(0xff6a4a));
    double mid = PANEL_TRY_AGAIN.w / 2.0;
    use_font(cr, FONT_DISPLAY, 12);
    draw_caption(cr, "GAME OVER", mid, 32, 0.5, 5, hex(0xff9a80), 0.95);
    draw_push_button(cr, box_of(BUTTON_TRY_AGAIN, ox, oy), "TRY AGAIN", "", hex(0xd2542e), 24);
    draw_push_button(cr, box_of(BUTTON_TRY_AGAIN_HISCORES, ox, oy), "HI-SCORES", "",
                     hex(0x2a66c8), 24);
    use_font(cr, FONT_DISPLAY, 12);
    // The key hint is centred 24 pixels below the try-again button's bottom edge.
    double hint_y = box_of(BUTTON_TRY_AGAIN, ox, oy).y + BUTTON_TRY_AGAIN.h + 24;
    draw_caption(cr, "SPACE PLAYS AGAIN   \xC2\xB7   ESC RETURNS TO THE MENU", mid, hint_y, 0.5,
                 1.5, pal::muted);
    finish(cr);
    return s;
}

}  // namespace

void gen_menu_pictures()
{
    // Top row and main menu body come from one picture; the lit bar tiles
    // from a second render in which every button is lit.
    cairo_surface_t *menu = main_menu_screen(false);
    // The unlit render is saved whole as the menu background tiles, then destroyed before the lit
    // render is made.
    save_tiles(menu, "gfx/menu/back/", ".jpg", 0, 11);
    cairo_surface_destroy(menu);
    cairo_surface_t *lit = main_menu_screen(true);
    // Names follow BarButton order, so tile k is cut from x = k * MENU_TILE as a MENU_TILE square
    // at the top of the lit render.
    const char *lit_names[4] = {"play", "hs", "exit", "web"};
    for (int k = 0; k < 4; ++k)
        save_jpeg(std::string("gfx/menu/") + lit_names[k] + ".jpg", lit, k * MENU_TILE, 0,
                  MENU_TILE, MENU_TILE);
    cairo_surface_destroy(lit);

    // The hi-score page reuses the menu bar unlit and names the start keys on its buttons.
    cairo_surface_t *hs =
        hiscore_screen("KEYS 1 2 3 START A GAME   \xC2\xB7   ESC GOES BACK TO THE MENU", true);
    save_tiles(hs, "gfx/menu/hs/", ".jpg", 4, 11);
    cairo_surface_destroy(hs);
    // Under the upload form digits are typed into the name: the strip the
    // game lays over the usual one names the keys that work there, and the
    // start buttons above it name none.
    cairo_surface_t *form = hiscore_screen("TAB SWITCHES FIELDS   \xC2\xB7   RETURN UPLOADS   \xC2\xB7   "
                                           "ESC GOES BACK TO THE MENU",
                                           false);
    save_jpeg("gfx/menu/footer_form.jpg", form, 0, FORM_FOOTER_Y, SCREEN_W, FORM_FOOTER_H);
    cairo_surface_destroy(form);

    // The hover strip and the two panels are saved as PNG tiles; the full-screen pages are saved
    // as JPEG. Each surface is destroyed right after it is saved.
    cairo_surface_t *strip = hover_strip();
    save_tiles(strip, "gfx/menu/hover/", ".png", 0, 7, 128, 8);
    cairo_surface_destroy(strip);

    cairo_surface_t *up = upload_panel();
    save_tiles(up, "gfx/menu/upload/", ".png", 0, 3, 256, 2);
    cairo_surface_destroy(up);
    cairo_surface_t *no = try_again_panel();
    save_tiles(no, "gfx/menu/noupload/", ".png", 0, 1, 256, 2);
    cairo_surface_destroy(no);
}
