// Switching between window and full screen in the middle of a game, with F11
// and with Alt+Return, both ways: the window manager's view of the window,
// and a picture that still has its textures, its text and the game in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/e2e/harness.h"
#include "tests/common/wait.h"

namespace {

constexpr int GAME_W = 1024, GAME_H = 768;
constexpr int SCREEN_W = 1280, SCREEN_H = 1024;  // the harness's Xvfb screen

// The game's 1024x768 picture inside a shot of the window: as it is in a
// window, scaled to fit and centred in full screen.
struct Placement {
    double scale, x, y;
};

Placement placement_in(const Screenshot &s)
{
    const double scale = std::min(double(s.width) / GAME_W, double(s.height) / GAME_H);
    return {scale, (s.width - GAME_W * scale) / 2, (s.height - GAME_H * scale) / 2};
}

Rgb game_pixel(const Screenshot &s, int gx, int gy)
{
    const Placement p = placement_in(s);
    return pixel_at(s, int(p.x + (gx + 0.5) * p.scale), int(p.y + (gy + 0.5) * p.scale));
}

int brightness(Rgb c) { return c.r + c.g + c.b; }

// The brightest and the darkest of a rectangle in game pixels.
void extremes(const Screenshot &s, int gx, int gy, int w, int h, int *brightest, int *darkest)
{
    *brightest = 0;
    *darkest = 3 * 255;
    for (int y = gy; y < gy + h; y++)
        for (int x = gx; x < gx + w; x++) {
            const int b = brightness(game_pixel(s, x, y));
            *brightest = std::max(*brightest, b);
            *darkest = std::min(*darkest, b);
        }
}

// Text is light ink with the backdrop showing between the strokes; a lost
// font draws nothing or solid boxes.
bool text_in(const Screenshot &s, int gx, int gy, int w, int h)
{
    int brightest, darkest;
    extremes(s, gx, gy, w, h, &brightest, &darkest);
    return brightest > 3 * 170 && darkest < 3 * 60;
}

bool heart_red(Rgb c) { return c.r > 180 && c.r > c.g + 80 && c.r > c.b + 80; }
bool square_green(Rgb c) { return c.g > 180 && c.g > c.r + 80 && c.g > c.b + 50; }
// Most of the square's middle, whatever its face shows while it is held.
bool square_at(const Screenshot &s, int cx, int cy)
{
    int green = 0;
    for (int y = cy - 20; y < cy + 20; y++)
        for (int x = cx - 20; x < cx + 20; x++)
            green += square_green(game_pixel(s, x, y));
    return green > 40 * 40 / 2;
}
// The dark green arena: neither the white of a lost texture nor plain black.
bool arena(Rgb c) { return c.g > c.r && c.g > c.b && c.g >= 12 && c.g < 90; }

// What an Arcade game laid out shows, each probe in game pixels, each one a
// textured picture or a line of text.
struct Look {
    const char *what;
    bool (*seen)(const Screenshot &s);
};

const Look arcade_looks[] = {
    {"the score's 0, ring", [](const Screenshot &s) { return brightness(game_pixel(s, 30, 32)) > 600; }},
    {"the score's 0, hole", [](const Screenshot &s) { return brightness(game_pixel(s, 36, 32)) < 150; }},
    {"first spare life", [](const Screenshot &s) { return heart_red(game_pixel(s, 511, 39)); }},
    {"second spare life", [](const Screenshot &s) { return heart_red(game_pixel(s, 551, 39)); }},
    {"the square", [](const Screenshot &s) { return square_at(s, 482, 332); }},
    {"the arena", [](const Screenshot &s) { return arena(game_pixel(s, 700, 580)); }},
    {"the hint to grab the square", [](const Screenshot &s) { return text_in(s, 300, 645, 430, 35); }},
};

// The looks the shot lacks, named; empty when the picture is whole.
std::string missing_looks(const Screenshot &s)
{
    if (!s.ok())
        return "no screenshot";
    std::string missing;
    for (const Look &look : arcade_looks)
        if (!look.seen(s))
            missing += std::string(missing.empty() ? "" : ", ") + look.what;
    return missing;
}

struct WindowState {
    int width = 0, height = 0;
    bool fullscreen = false;  // as the window manager marks it
};

WindowState window_state(const E2EGame &g)
{
    WindowState state;
    std::string info, net_state;
    run_on_display(g, "xwininfo -id " + g.window, &info);
    run_on_display(g, "xprop -id " + g.window + " _NET_WM_STATE", &net_state);
    size_t at = info.find("Width:");
    if (at != std::string::npos)
        state.width = atoi(info.c_str() + at + 6);
    at = info.find("Height:");
    if (at != std::string::npos)
        state.height = atoi(info.c_str() + at + 7);
    state.fullscreen = net_state.find("_NET_WM_STATE_FULLSCREEN") != std::string::npos;
    return state;
}

// Waits until the window is in the wanted state and a shot of it shows the
// whole game; the shot is saved as png for a look afterwards.
void expect_whole_game(E2EGame &g, bool fullscreen, const std::string &png)
{
    const int want_w = fullscreen ? SCREEN_W : GAME_W, want_h = fullscreen ? SCREEN_H : GAME_H;
    WindowState state;
    const bool placed = wait_until(
        [&] {
            state = window_state(g);
            return state.fullscreen == fullscreen && state.width == want_w &&
                   state.height == want_h;
        },
        10000);
    EXPECT_TRUE(placed) << png << ": the window is " << state.width << "x" << state.height
                        << (state.fullscreen ? ", full screen" : ", not full screen");
    Screenshot shot;
    std::string missing;
    wait_until(
        [&] {
            shot = game_screenshot(g);
            missing = missing_looks(shot);
            return missing.empty() && shot.width == want_w && shot.height == want_h;
        },
        10000, 100);
    game_screenshot(g, scratch_file(g, png));
    EXPECT_EQ(missing, "") << png << " (KV_E2E_KEEP=1 keeps it), shot " << shot.width << "x"
                           << shot.height;
}

struct Switch {
    const char *name;
    const char *keys;  // as xdotool names them
};

class FullScreen : public ::testing::TestWithParam<Switch> {};

// Under a window manager, as on every desktop: without one, nothing answers
// the request and the X window keeps its size while SDL scales the picture
// for the whole screen.
TEST_P(FullScreen, BothWaysKeepTexturesTextAndTheGame)
{
    E2EGame g;
    GameOptions opt;
    opt.window_manager = true;
    std::string why;
    ASSERT_TRUE(game_start(g, opt, &why)) << why;
    game_sync_cursor(g);
    game_key(g, "3");
    // Off the square, the hint and the lives, so the cursor hides no probe.
    game_move(g, 900, 200);
    expect_whole_game(g, false, "window-before.png");

    game_key(g, GetParam().keys);
    expect_whole_game(g, true, "full-screen.png");
    game_key(g, GetParam().keys);
    expect_whole_game(g, false, "window-after.png");

    // The same game goes on: its square can still be grabbed and dragged.
    game_move(g, 482, 332);
    game_drag(g, 482, 332, 120, 0, false);
    const bool moved = wait_until(
        [&] {
            Screenshot s = game_screenshot(g);
            return s.ok() && square_at(s, 602, 332) && !square_at(s, 482, 332);
        },
        10000, 100);
    game_screenshot(g, scratch_file(g, "dragged.png"));
    game_release(g);
    EXPECT_TRUE(moved) << "the square did not follow the drag after the switches";
}

// A game begun in full screen, the default, and switched to a window: the
// pointer may leave the window again, and the arrow goes where it comes back.
TEST(FullScreen, BegunInFullScreenItsWindowLetsThePointerGo)
{
    E2EGame g;
    GameOptions opt;
    opt.window_manager = true;
    opt.args = {};
    std::string why;
    ASSERT_TRUE(game_start(g, opt, &why)) << why;
    game_key(g, "3");
    expect_whole_game(g, true, "began-full-screen.png");
    game_key(g, "F11");
    expect_whole_game(g, false, "then-window.png");

    std::string where;
    run_on_display(g, "xdotool mousemove 1270 1010 sleep 0.3 getmouselocation --shell", &where);
    EXPECT_NE(where.find("X=1270\nY=1010"), std::string::npos) << "the pointer is held: " << where;
    game_move(g, 300, 200);
    Screenshot s;
    EXPECT_TRUE(wait_for_cursor(g, nullptr, 300, 200, 0, 10000, &s))
        << "the arrow is not where the pointer came back";
}

const Switch switches[] = {
    {"F11", "F11"},
    {"AltReturn", "alt+Return"},
};

INSTANTIATE_TEST_SUITE_P(Keys, FullScreen, ::testing::ValuesIn(switches),
                         [](const ::testing::TestParamInfo<Switch> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
