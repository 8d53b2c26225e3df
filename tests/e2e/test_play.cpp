// Playing the real game on its own display: starting every mode from the menu
// and from the keyboard, holding and dragging the shape, losing an Arcade game
// into the results, and the menu-bar buttons that leave the game or the window.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "tests/e2e/harness.h"
#include "tests/common/wait.h"

namespace {

// Share of pixels that differ noticeably between two shots of a region; the
// drawn cursor and small animations stay far below the thresholds used.
double difference(const Screenshot &a, const Screenshot &b, int x0 = 0, int y0 = 0,
                  int x1 = 1024, int y1 = 768)
{
    if (!a.ok() || !b.ok())
        return 1.0;
    long differing = 0, total = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            total++;
            if (!near(pixel_at(a, x, y), pixel_at(b, x, y), 40))
                differing++;
        }
    return total ? double(differing) / double(total) : 1.0;
}

// Colours of a shape at four points of its body, 20 pixels in from its
// middle on each diagonal (the shapes are shaded, not flat).
struct ShapeLook {
    Rgb at[4];
};
constexpr int SHAPE_POINTS[4][2] = {{-20, -20}, {20, -20}, {-20, 20}, {20, 20}};

ShapeLook shape_look(const Screenshot &s, int cx, int cy)
{
    ShapeLook look;
    for (int i = 0; i < 4; i++)
        look.at[i] = pixel_at(s, cx + SHAPE_POINTS[i][0], cy + SHAPE_POINTS[i][1]);
    return look;
}

// How many of the four body points around (cx, cy) show the shape.
int shape_points(const Screenshot &s, int cx, int cy, const ShapeLook &look)
{
    int n = 0;
    for (int i = 0; i < 4; i++)
        n += near(pixel_at(s, cx + SHAPE_POINTS[i][0], cy + SHAPE_POINTS[i][1]), look.at[i], 30);
    return n;
}

// Polls the screen until the predicate holds; false once the time is up.
bool wait_until(E2EGame &g, const std::function<bool(const Screenshot &)> &probe,
                int timeout_ms = 10000, Screenshot *last = nullptr)
{
    Screenshot s;
    if (::wait_until([&] { return probe(s = game_screenshot(g)); }, timeout_ms)) {
        if (last)
            *last = s;
        return true;
    }
    // Left beside the game's scratch folder for whoever reads the failure.
    game_screenshot(g, g.dir + "/../timeout.png");
    fprintf(stderr, "last screen: %s/../timeout.png\n", g.dir.c_str());
    return false;
}

// Frames keep coming for a moment after an input; the screen counts as settled
// once two shots in a row agree.
Screenshot settled_shot(E2EGame &g)
{
    Screenshot before = game_screenshot(g);
    for (int i = 0; i < 40; i++) {
        sleep_ms(100);
        Screenshot now = game_screenshot(g);
        if (difference(before, now) < 0.002)
            return now;
        before = now;
    }
    return before;
}

bool same_screen(const Screenshot &a, const Screenshot &b) { return difference(a, b) < 0.01; }

// The web-page button of the menu bar is drawn on the menus and the results
// screen only, and nothing covers it there.
bool menu_bar_like(const Screenshot &a, const Screenshot &ref)
{
    return difference(a, ref, 780, 180, 1010, 250) < 0.05;
}

const char *const MODE_FILES[3] = {"hiscore.hi0", "hiscore.hi2", "hiscore.hi3"};
const int BAND_Y[3] = {350, 490, 630};
const char *const MODE_KEYS[3] = {"1", "2", "KP_3"};

}  // namespace

TEST(Play, EveryModeStartsFromItsBandAndItsKeyAndEscapeReturns)
{
    E2EGame g;
    std::string why;
    ASSERT_TRUE(game_start(g, GameOptions(), &why)) << why;
    game_sync_cursor(g);
    const Screenshot menu = settled_shot(g);

    for (int mode = 0; mode < 3; mode++) {
        SCOPED_TRACE(MODE_FILES[mode]);
        const std::string file = file_in_game_dir(g, MODE_FILES[mode]);
        ASSERT_FALSE(file_exists(file));

        game_click(g, 300, BAND_Y[mode]);
        ASSERT_TRUE(wait_for_file(file)) << "no game set up from the band";
        game_move(g, 10, 100);  // off the bands, so the menu shows no hover strip
        const Screenshot from_band = settled_shot(g);
        EXPECT_FALSE(same_screen(from_band, menu));
        EXPECT_EQ(read_file(file).size(), 160u);

        game_key(g, "Escape");
        EXPECT_TRUE(wait_until(g, [&](const Screenshot &s) { return same_screen(s, menu); }))
            << "Escape did not return to the main menu";

        // Without its file the mode proves it was set up once more.
        ASSERT_EQ(unlink(file.c_str()), 0);
        game_key(g, MODE_KEYS[mode]);
        ASSERT_TRUE(wait_for_file(file)) << "no game set up from the key";
        const Screenshot from_key = settled_shot(g);
        EXPECT_TRUE(same_screen(from_key, from_band)) << difference(from_key, from_band);

        game_key(g, "Escape");
        ASSERT_TRUE(wait_until(g, [&](const Screenshot &s) { return same_screen(s, menu); }));
    }
}

TEST(Play, KeyFourAndTheMenuButtonShowTheSameHiScorePage)
{
    E2EGame g;
    std::string why;
    ASSERT_TRUE(game_start(g, GameOptions(), &why)) << why;
    game_sync_cursor(g);
    const Screenshot menu = settled_shot(g);

    game_click(g, 380, 215);  // hi-scores on the menu bar
    game_move(g, 10, 100);
    const Screenshot page = settled_shot(g);
    EXPECT_FALSE(same_screen(page, menu));

    game_click(g, 130, 215);  // play: back to the main page
    game_move(g, 10, 100);
    ASSERT_TRUE(wait_until(g, [&](const Screenshot &s) { return same_screen(s, menu); }));

    // From inside a running game too: key 4 abandons it for the lists.
    game_key(g, "1");
    ASSERT_TRUE(wait_for_file(file_in_game_dir(g, "hiscore.hi0")));
    game_key(g, "4");
    EXPECT_TRUE(wait_until(g, [&](const Screenshot &s) { return same_screen(s, page); }))
        << "key 4 did not show the hi-score page";
}

// The Coins enemies start slow and far from the shape; the few seconds of
// play here end long before any of them can reach it.
TEST(Play, TheShapeFollowsTheHeldButtonAndStaysWhenReleased)
{
    E2EGame g;
    std::string why;
    ASSERT_TRUE(game_start(g, GameOptions(), &why)) << why;
    game_sync_cursor(g);
    const Screenshot menu = settled_shot(g);
    game_key(g, "1");
    ASSERT_TRUE(wait_for_file(file_in_game_dir(g, "hiscore.hi0")));
    // The list is written before the new game's first frame reaches the
    // screen, which on a busy machine can take a while.
    ASSERT_TRUE(wait_until(g, [&](const Screenshot &s) { return !same_screen(s, menu); }));
    const Screenshot ready = settled_shot(g);
    // The shape is told by four points of its body, clear of the cursor drawn
    // over its middle; a coin or a spark crossing one of them does not hide it.
    const ShapeLook shape = shape_look(ready, 482, 332);
    ASSERT_LE(shape_points(ready, 482, 232, shape), 1) << "shape and arena look alike";

    game_drag(g, 482, 332, 0, -100, false);
    Screenshot held;
    EXPECT_TRUE(wait_until(
        g, [&](const Screenshot &s) { return shape_points(s, 482, 232, shape) >= 3; }, 5000,
        &held))
        << "the shape did not follow the pointer";
    EXPECT_LE(shape_points(held, 482, 332, shape), 1) << "the shape left a copy behind";

    game_release(g, 1);
    game_move(g, 482, 132);
    sleep_ms(200);
    Screenshot after = game_screenshot(g);
    EXPECT_GE(shape_points(after, 482, 232, shape), 3) << "a released shape moved";
    EXPECT_LE(shape_points(after, 482, 132, shape), 1);
    EXPECT_EQ(game_wait_exit(g, 0), -1) << "the game ended";
}

// The Arcade target starts at (500, 100): touching it scores 100, and pulling
// the shape over the top edge then ends the game.
TEST(Play, ArcadeGameLostAtTheEdgeIsRecordedAndShowsTheResults)
{
    E2EGame g;
    std::string why;
    ASSERT_TRUE(game_start(g, GameOptions(), &why)) << why;
    game_sync_cursor(g);
    const Screenshot menu = settled_shot(g);
    game_key(g, "3");
    const std::string file = file_in_game_dir(g, "hiscore.hi3");
    ASSERT_TRUE(wait_for_file(file));

    game_drag(g, 482, 332, 40, -200, false);
    game_drag(g, 522, 132, 0, -150, true);

    Screenshot results;
    ASSERT_TRUE(wait_until(g, [&](const Screenshot &s) { return menu_bar_like(s, menu); }, 15000,
                           &results))
        << "the results screen never came";
    EXPECT_FALSE(same_screen(results, menu));

    const std::string bytes = read_file(file);
    ASSERT_EQ(bytes.size(), 160u);
    EXPECT_EQ(bytes.substr(0, 7), std::string("Player\0", 7));
    uint32_t score = uint8_t(bytes[20]) | uint8_t(bytes[21]) << 8 | uint8_t(bytes[22]) << 16 |
                     uint32_t(uint8_t(bytes[23])) << 24;
    EXPECT_GE(score, 100u);
    EXPECT_EQ(score % 100, 0u);
    EXPECT_EQ(bytes.substr(32, 7), std::string("NoName\0", 7));
}

namespace {

// A scratch directory that holds the only programs the game may find on PATH.
struct OpenerDir {
    std::string dir;
    OpenerDir()
    {
        char tmpl[] = "/tmp/kv-opener-XXXXXX";
        if (mkdtemp(tmpl))
            dir = tmpl;
    }
    ~OpenerDir()
    {
        // The fake opener may still be waiting; it is ours to end.
        std::string pid = read_file(dir + "/pid");
        if (!pid.empty() && atoi(pid.c_str()) > 0)
            kill(atoi(pid.c_str()), SIGTERM);
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0)
            fprintf(stderr, "cannot remove %s\n", dir.c_str());
    }
};

}  // namespace

// An opener that never finishes must not hold up a single frame.
TEST(Play, WebPageButtonNeverBlocksTheGame)
{
    OpenerDir opener;
    ASSERT_FALSE(opener.dir.empty());
    {
        FILE *f = fopen((opener.dir + "/xdg-open").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fprintf(f, "#!/bin/sh\necho \"$1\" > %s/url\necho $$ > %s/pid\nexec /bin/sleep 120\n",
                opener.dir.c_str(), opener.dir.c_str());
        fclose(f);
        ASSERT_EQ(chmod((opener.dir + "/xdg-open").c_str(), 0755), 0);
    }
    E2EGame g;
    GameOptions opt;
    opt.env = {"PATH=" + opener.dir};
    std::string why;
    ASSERT_TRUE(game_start(g, opt, &why)) << why;
    game_sync_cursor(g);
    const Screenshot menu = settled_shot(g);

    game_click(g, 900, 215);
    game_move(g, 10, 100);
    ASSERT_TRUE(wait_for_file(opener.dir + "/pid"));
    EXPECT_EQ(read_file(opener.dir + "/url").rfind("http://", 0), 0u);

    // Still answering: key 4 shows the lists, Escape brings the menu back.
    game_key(g, "4");
    EXPECT_TRUE(wait_until(g, [&](const Screenshot &s) { return !same_screen(s, menu); }));
    game_key(g, "Escape");
    EXPECT_TRUE(wait_until(g, [&](const Screenshot &s) { return same_screen(s, menu); }));

    game_click(g, 600, 215);  // exit
    EXPECT_EQ(game_wait_exit(g, 10000), 0) << game_stdout(g) << game_stderr(g);
}

TEST(Play, MissingOpenerIsHarmlessAndExitStillQuits)
{
    OpenerDir empty_path;
    ASSERT_FALSE(empty_path.dir.empty());
    E2EGame g;
    GameOptions opt;
    opt.env = {"PATH=" + empty_path.dir};
    std::string why;
    ASSERT_TRUE(game_start(g, opt, &why)) << why;
    game_sync_cursor(g);
    const Screenshot menu = settled_shot(g);

    game_click(g, 900, 215);
    game_move(g, 900, 215);
    game_press(g, 1);  // held still over the button for a while
    sleep_ms(500);
    game_release(g, 1);
    game_click(g, 10, 100);
    EXPECT_TRUE(wait_until(g, [&](const Screenshot &s) { return same_screen(s, menu); }));
    EXPECT_EQ(game_wait_exit(g, 0), -1) << game_stdout(g) << game_stderr(g);

    game_click(g, 700, 215);  // exit
    EXPECT_EQ(game_wait_exit(g, 10000), 0) << game_stdout(g) << game_stderr(g);
}
