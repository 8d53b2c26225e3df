// Screens of the real game as a player sees them: the menu highlights and
// hover strip, the hi-score page, a running game's HUD and combo meter, the
// spare-life row, the two results panels and the three cursors.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "tests/e2e/harness.h"
#include "tests/common/wait.h"

namespace {

bool differs(const Screenshot &a, const Screenshot &b, int x, int y)
{
    return !near(pixel_at(a, x, y), pixel_at(b, x, y), 12);
}

bool same(const Screenshot &a, const Screenshot &b, int x, int y)
{
    return near(pixel_at(a, x, y), pixel_at(b, x, y), 6);
}

// Brightest pixel of a screen rectangle.
Rgb brightest(const Screenshot &s, int x0, int y0, int w, int h)
{
    Rgb best = {0, 0, 0};
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++) {
            Rgb c = pixel_at(s, x, y);
            if (c.r + c.g + c.b > best.r + best.g + best.b)
                best = c;
        }
    return best;
}

// Pixels that differ between two shots inside a rectangle.
int changed(const Screenshot &a, const Screenshot &b, int x0, int y0, int w, int h)
{
    int n = 0;
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++)
            n += !near(pixel_at(a, x, y), pixel_at(b, x, y), 12);
    return n;
}

bool heart_red(Rgb c) { return c.r > 150 && c.r > c.g + 80 && c.r > c.b + 80; }

// Frames reach the screen a little after the input that caused them; the
// drawn cursor tells when a shot shows the state after the last input.
// Arrow pictures sit with their top-left on the spot, the others 12 px up
// and left of it.
Screenshot shot_with_cursor(E2EGame &g, const Picture &p, int x, int y, int slack = 0,
                            const std::string &png = "")
{
    const int offset = &p == &cursors().arrow ? 0 : 12;
    Screenshot s;
    if (!wait_for_cursor(g, &p, x, y, slack, 10000, &s)) {
        const std::string path = scratch_file(
            g, "no-cursor-" + std::to_string(x) + "-" + std::to_string(y) + ".png");
        game_screenshot(g, path);
        ADD_FAILURE() << "the expected cursor never showed at " << x << ", " << y
                      << (s.ok() ? "" : " (no screenshot: " + game_stderr(g) + ")")
                      << " (best nearby match " << picture_match(s, p, x - offset, y - offset, 20)
                      << "); see " << path << " (KV_E2E_KEEP=1 keeps it)";
    }
    if (!png.empty())
        game_screenshot(g, scratch_file(g, png));
    return s;
}

// A shot in which the drawn cursor, of whatever kind, stands on (x, y).
Screenshot shot_at(E2EGame &g, int x, int y, const std::string &png = "")
{
    Screenshot s;
    if (!wait_for_cursor(g, nullptr, x, y, 0, 10000, &s))
        ADD_FAILURE() << "the cursor never showed at " << x << ", " << y;
    if (!png.empty())
        game_screenshot(g, scratch_file(g, png));
    return s;
}

// Puts the pointer on the middle of a new game's shape and waits until the
// game shows it there, so the grab that follows carries no stale motion.
void hover_shape(E2EGame &g)
{
    game_move(g, 482, 332);
    // Still the arrow: the pointing hand needs an event after the move.
    shot_with_cursor(g, cursors().arrow, 482, 332);
}

void start(E2EGame &g)
{
    std::string why;
    ASSERT_TRUE(game_start(g, GameOptions(), &why)) << why;
    // A slow first frame can take the sync click before the motion leading
    // to it, and the motion then lands on top; a second click in the same
    // spot carries no motion and puts the drawn cursor right.
    game_sync_cursor(g);
    game_sync_cursor(g);
    shot_with_cursor(g, cursors().arrow, 10, 100);
}


// The three PLAY buttons under the lists, in gold, purple and green: no
// moment of a game draws all three.
bool results_shown(const Screenshot &s)
{
    Rgb gold = pixel_at(s, 145, 690), purple = pixel_at(s, 450, 690), green = pixel_at(s, 760, 690);
    return gold.r > 130 && gold.g > 95 && gold.b < 75 && purple.b > purple.g + 20 &&
           purple.r > purple.g + 15 && green.g > green.r + 60 && green.g > green.b + 40;
}

bool results_with_form_shown(const Screenshot &s) { return results_shown(s) && upload_form_shown(s); }

// Plays an Arcade game that hits the first target and then leaves the field,
// or (hit false) a Coins game that leaves at once; returns the results shot.
Screenshot finish_game(E2EGame &g, bool hit)
{
    game_key(g, hit ? "3" : "1");
    hover_shape(g);
    // The shape starts at (450, 300); the first Arcade target at (500, 100).
    game_drag(g, 482, 332, 0, hit ? -200 : 0, false);
    // Out over the right edge: the pointer may leave the window while held.
    const int y = hit ? 132 : 332;
    for (int x = 482; x <= 1200; x += 40)
        game_move(g, x, y);
    game_release(g);
    // Motion outside the window is lost, so put the drawn cursor back.
    game_sync_cursor(g, 10, 740);
    game_sync_cursor(g, 10, 740);
    // Keys typed before the results screen are shortcuts of the dying game,
    // so wait for the screen itself: a bright shape flying through the
    // dying field once passed for the lists and the typing went astray.
    if (!wait_for_screen(g, hit ? results_with_form_shown : results_shown, 10000))
        return Screenshot();
    return game_screenshot(g);
}

}  // namespace

TEST(Screens, MainMenuHoverStripAndPlayHighlight)
{
    E2EGame g;
    start(g);
    // The cursor's kind is only worked out again at the next event, so these
    // shots wait for its place alone.
    game_move(g, 10, 300);
    Screenshot on_coins = shot_at(g, 10, 300, "menu-coins.png");
    game_move(g, 10, 419);
    Screenshot between = shot_at(g, 10, 419);
    game_move(g, 10, 740);
    Screenshot away = shot_at(g, 10, 740);
    game_move(g, 600, 200);
    Screenshot on_exit = shot_at(g, 600, 200);
    game_key(g, "4");
    game_move(g, 10, 740);
    Screenshot scores = shot_at(g, 10, 740);
    ASSERT_TRUE(on_coins.ok() && between.ok() && away.ok() && on_exit.ok() && scores.ok());

    // The strip lies on the band under the cursor and nowhere else.
    EXPECT_GT(changed(on_coins, away, 300, 290, 400, 120), 2000);
    EXPECT_EQ(changed(on_coins, away, 300, 430, 400, 120), 0);
    // Between two bands nothing is highlighted.
    EXPECT_EQ(changed(between, away, 100, 280, 900, 420), 0);
    EXPECT_TRUE(same(between, away, 600, 419));

    // The play tile is lit on the main page, the hi-score tile on its page.
    EXPECT_TRUE(differs(away, scores, 60, 195));
    EXPECT_TRUE(differs(away, scores, 320, 195));
    EXPECT_TRUE(same(away, on_exit, 60, 195));
    // Hovering the exit button lights its tile.
    EXPECT_TRUE(differs(away, on_exit, 560, 195));
}

TEST(Screens, HiScorePageShowsThreeColumnsOfFiveScores)
{
    E2EGame g;
    start(g);
    game_key(g, "4");
    game_move(g, 10, 740);
    Screenshot s = shot_with_cursor(g, cursors().arrow, 10, 740, 0, "hiscores.png");
    ASSERT_TRUE(s.ok());
    const int columns[3] = {170, 475, 780};
    for (int m = 0; m < 3; m++)
        for (int i = 0; i < 5; i++) {
            const int top = 768 - (395 - 62 * i) - 30;
            const Rgb ink = brightest(s, columns[m], top, 30, 30);
            EXPECT_TRUE(ink.r > 220 && ink.g > 220 && ink.b > 220)
                << "column " << m << " entry " << i;
        }
    // The lists were missing, so each was written with its defaults.
    for (const char *name : {"hiscore.hi0", "hiscore.hi2", "hiscore.hi3"})
        EXPECT_TRUE(file_exists(file_in_game_dir(g, name))) << name;
}

TEST(Screens, CoinsGameShowsScoreAndComboMeter)
{
    E2EGame g;
    start(g);
    game_key(g, "1");
    game_move(g, 200, 600);
    Screenshot ready = shot_with_cursor(g, cursors().arrow, 200, 600);
    ASSERT_TRUE(ready.ok());
    const Rgb score = brightest(ready, 25, 10, 40, 40);
    EXPECT_TRUE(score.r > 220 && score.g > 220 && score.b > 220);  // the HUD "0"

    // Sweep the field with the shape, the way a player hunts coins, until a
    // coin starts a chain. The shape glides in small steps so that it meets
    // the coins it passes; a bouncer may end a try, and then the next starts.
    static const int corners[][2] = {{482, 200}, {800, 200}, {800, 560}, {200, 560},
                                     {200, 200}, {482, 200}};
    bool meter = false;
    for (int attempt = 0; attempt < 6 && !meter; attempt++) {
        game_key(g, "space");
        hover_shape(g);
        game_drag(g, 482, 332, 0, -132, false);
        int x = 482, y = 200, step = 0;
        for (int lap = 0; lap < 3 && !meter; lap++)
            for (const auto &c : corners) {
                while (!meter && (x != c[0] || y != c[1])) {
                    x += std::max(-8, std::min(8, c[0] - x));
                    y += std::max(-8, std::min(8, c[1] - y));
                    run_on_display(g, "xdotool mousemove --window " + g.window + " " +
                                          std::to_string(x) + " " + std::to_string(y));
                    sleep_ms(20);
                    // A chain keeps the meter up for at least 16 ticks, so a
                    // look every few steps cannot miss it.
                    if (++step % 4)
                        continue;
                    Screenshot s = game_screenshot(g);
                    if (s.ok() && changed(s, ready, 760, 700, 150, 20) > 1000) {
                        game_screenshot(g, scratch_file(g, "combo.png"));
                        meter = true;
                    }
                }
                if (meter)
                    break;
            }
        game_release(g);
    }
    EXPECT_TRUE(meter) << "no combo meter appeared";
}

TEST(Screens, ArcadeShowsTwoSpareLifeSymbols)
{
    E2EGame g;
    start(g);
    game_key(g, "3");
    game_move(g, 200, 600);
    Screenshot s = shot_with_cursor(g, cursors().arrow, 200, 600, 0, "arcade.png");
    ASSERT_TRUE(s.ok());
    EXPECT_TRUE(heart_red(pixel_at(s, 495 + 16, 23 + 16)));
    EXPECT_TRUE(heart_red(pixel_at(s, 535 + 16, 23 + 16)));
    EXPECT_FALSE(heart_red(pixel_at(s, 455 + 16, 23 + 16)));
    EXPECT_FALSE(heart_red(pixel_at(s, 575 + 16, 23 + 16)));
}

TEST(Screens, TryAgainPanelAfterAScorelessGame)
{
    E2EGame g;
    start(g);
    game_key(g, "4");
    game_move(g, 10, 740);
    Screenshot scores = shot_with_cursor(g, cursors().arrow, 10, 740);
    Screenshot results = finish_game(g, false);
    game_move(g, 10, 740);
    results = shot_with_cursor(g, cursors().arrow, 10, 740, 0, "try-again.png");
    ASSERT_TRUE(results.ok() && scores.ok());
    // The panel covers the middle of the page; the bar and the lists stay.
    EXPECT_GT(changed(results, scores, 300, 300, 420, 180), 20000);
    EXPECT_EQ(changed(results, scores, 130, 0, 894, 170), 0);  // the HUD score is left of it
    EXPECT_TRUE(same(results, scores, 320, 195));  // the hi-score tile stays lit
    EXPECT_EQ(changed(results, scores, 50, 560, 200, 60), 0);
}

TEST(Screens, NewBestPanelWithNameMaskedPasswordAndBlinkingCaret)
{
    E2EGame g;
    start(g);
    Screenshot results = finish_game(g, true);
    ASSERT_TRUE(results.ok());
    game_type(g, "Ann");
    game_key(g, "Tab");
    game_type(g, "pass");
    game_move(g, 10, 740);

    // Over two seconds the password caret comes and goes; the name, whose
    // field is not focused, never changes.
    Screenshot a = shot_with_cursor(g, cursors().arrow, 10, 740, 0, "new-best.png");
    ASSERT_TRUE(a.ok());
    const int field_y = 768 - 245 - 16;
    // The name is written into its box, the password as marks into its own.
    // On a slow frame the typing can show up a little after the cursor does.
    for (int i = 0; i < 40 && (changed(a, results, 352, field_y, 100, 22) <= 20 ||
                               changed(a, results, 578, field_y, 100, 22) <= 20);
         i++) {
        sleep_ms(50);
        a = game_screenshot(g, scratch_file(g, "new-best.png"));
        ASSERT_TRUE(a.ok());
    }
    EXPECT_GT(changed(a, results, 352, field_y, 100, 22), 20);
    EXPECT_GT(changed(a, results, 578, field_y, 100, 22), 20);
    // The last letters can land a frame after the first: settle on a shot
    // after which the name no longer changes.
    for (int i = 0; i < 40; i++) {
        sleep_ms(100);
        Screenshot s = game_screenshot(g, scratch_file(g, "new-best.png"));
        ASSERT_TRUE(s.ok());
        if (changed(a, s, 352, field_y, 130, 22) == 0)
            break;
        a = s;
    }
    Screenshot b;  // a shot in the other caret phase
    for (int i = 0; i < 40 && !b.ok(); i++) {
        sleep_ms(50);
        Screenshot s = game_screenshot(g);
        ASSERT_TRUE(s.ok());
        EXPECT_EQ(changed(a, s, 352, field_y, 130, 22), 0);
        if (changed(a, s, 578, field_y, 100, 22) > 3)
            b = s;
    }
    ASSERT_TRUE(b.ok()) << "the password caret never blinked";

    // Four marks whatever the letters: emptied and filled with other letters,
    // the field looks as before.
    auto password_like = [&](const Screenshot &s) {
        return changed(s, a, 578, field_y, 100, 22) == 0 || changed(s, b, 578, field_y, 100, 22) == 0;
    };
    game_key(g, "Delete");
    Screenshot s;
    for (int i = 0; i < 40; i++) {
        s = game_screenshot(g);
        if (s.ok() && !password_like(s))
            break;
        sleep_ms(50);
    }
    EXPECT_FALSE(password_like(s)) << "Delete left the password marks";
    game_type(g, "wxyz");
    for (int i = 0; i < 40; i++) {
        s = game_screenshot(g);
        if (s.ok() && password_like(s))
            break;
        sleep_ms(50);
    }
    EXPECT_TRUE(password_like(s));
}

TEST(Screens, ThreeCursorKinds)
{
    E2EGame g;
    start(g);
    const Cursors &c = cursors();
    ASSERT_TRUE(c.arrow.w == 32 && c.point.w == 32 && c.grab.w == 32);

    game_move(g, 10, 740);
    Screenshot s = shot_with_cursor(g, c.arrow, 10, 740);
    EXPECT_GT(picture_match(s, c.arrow, 10, 740), 0.9);  // top-left on the spot
    EXPECT_LT(picture_match(s, c.point, 10 - 12, 740 - 12, 4), 0.5);

    game_move(g, 300, 350);  // over the Coins band: a button
    s = shot_with_cursor(g, c.point, 300, 350, 0, "point.png");
    EXPECT_GT(picture_match(s, c.point, 300 - 12, 350 - 12), 0.9);
    EXPECT_LT(picture_match(s, c.arrow, 300, 350, 4), 0.5);

    game_key(g, "1");
    hover_shape(g);
    game_drag(g, 482, 332, 100, 50, false);
    // Relative motion while dragging may leave the drawn cursor a little off.
    s = shot_with_cursor(g, c.grab, 582, 382, 16, "grab.png");
    EXPECT_GT(picture_match(s, c.grab, 582 - 12, 382 - 12, 16), 0.9);
    EXPECT_LT(picture_match(s, c.point, 582 - 12, 382 - 12, 16), 0.5);
    game_release(g);
}
