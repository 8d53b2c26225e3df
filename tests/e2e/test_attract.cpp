// The main menu left alone: with a best game kept in replays/, it plays behind
// the menu under a DEMO label once the wait is over (shortened here through
// KELVADROME_ATTRACT_AFTER_MS), and the first motion, click or key brings the
// still menu back without starting anything. A window iconified or left for
// another one plays nothing, and waits anew once it is back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ostream>
#include <string>

#include "sim/world.h"
#include "tests/common/wait.h"
#include "tests/e2e/demo_label.h"
#include "tests/e2e/harness.h"
#include "tests/sim/seeded_games.h"

namespace {

constexpr int WAIT_MS = 3000;
// An inert spot on the menu (the key hint below the bands) and the Coins band.
constexpr int HINT_X = 512, HINT_Y = 745;
constexpr int COINS_X = 512, COINS_Y = 350;

// Pixels that differ noticeably between two shots inside a rectangle.
int changed(const Screenshot &a, const Screenshot &b, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            n += !near(pixel_at(a, x, y), pixel_at(b, x, y), 16);
    return n;
}

// Two drawn cursors' worth of pixels: the menu as it was, the arrow aside.
constexpr int CURSOR_SLACK = 2 * 32 * 32;

class AttractMode : public ::testing::Test {
protected:
    void SetUp() override
    {
        GameOptions o;
        o.env = {"KELVADROME_ATTRACT_AFTER_MS=" + std::to_string(WAIT_MS)};
        ASSERT_TRUE(game_start(g_, o, &why_)) << why_;
        game_move(g_, HINT_X, HINT_Y);
        ASSERT_TRUE(wait_for_cursor(g_, &cursors().arrow, HINT_X, HINT_Y, 0, 10000, &menu_));
    }
    void TearDown() override { game_stop(g_); }

    // Waits out the idle time until the label shows, then sees the game
    // behind it move.
    void see_demonstration(const char *round)
    {
        SCOPED_TRACE(round);
        ASSERT_TRUE(wait_for_screen(g_, demo_label_shown, WAIT_MS + 15000))
            << "no DEMO label; " << game_stdout(g_);
        const Screenshot a = game_screenshot(g_);
        bool moved = false;
        for (int tries = 0; tries < 20 && !moved; tries++) {
            sleep_ms(100);
            moved = changed(a, game_screenshot(g_), 0, 260, 1024, 720) > 400;
        }
        EXPECT_TRUE(moved) << "nothing moves behind the menu";
    }
    // The menu as it was before, still, with the arrow back at the hint.
    void see_still_menu(const char *round)
    {
        SCOPED_TRACE(round);
        Screenshot now;
        const bool back = wait_until(
            [&] {
                now = game_screenshot(g_);
                return changed(now, menu_, 0, 0, 1024, 768) < CURSOR_SLACK;
            },
            5000);
        EXPECT_TRUE(back) << changed(now, menu_, 0, 0, 1024, 768) << " pixels off the menu";
        sleep_ms(500);
        EXPECT_LT(changed(game_screenshot(g_), now, 0, 0, 1024, 768), 1) << "the menu is not still";
        EXPECT_FALSE(demo_label_shown(now));
    }

    E2EGame g_;
    Screenshot menu_;
    std::string why_;
};

}  // namespace

TEST_F(AttractMode, PlaysTheKeptBestGameUntilTheFirstInput)
{
    // Nothing kept: the wait passes and the menu stays as it is.
    sleep_ms(WAIT_MS + 1500);
    EXPECT_LT(changed(game_screenshot(g_), menu_, 0, 0, 1024, 768), 1);

    ASSERT_EQ(mkdir((g_.dir + "/replays").c_str(), 0755), 0);
    ASSERT_TRUE(write_seeded_replay(MODE_DUALITY, g_.dir + "/replays/best-duality.kvr"));

    see_demonstration("motion");
    game_move(g_, HINT_X + 40, HINT_Y);
    game_move(g_, HINT_X, HINT_Y);
    see_still_menu("motion");

    // The pointer waits on the Coins band, so the click is the first input.
    game_move(g_, COINS_X, COINS_Y);
    see_demonstration("click on a band");
    game_press(g_);
    game_release(g_);
    sleep_ms(300);
    game_move(g_, HINT_X, HINT_Y);
    see_still_menu("click on a band");

    see_demonstration("key 1");
    game_key(g_, "1");
    see_still_menu("key 1");
    EXPECT_EQ(g_.exited, false);
}

namespace {

// Longer than the other tests' wait: a window given back is redrawn well
// within it, however busy the machine.
constexpr int AWAY_WAIT_MS = 6000;

// How a desktop puts the game's window out of use, and gives it back.
struct PutAway {
    const char *name;
    bool iconified;  // nothing of the window can be seen or shot meanwhile
};

void PrintTo(const PutAway &p, std::ostream *os) { *os << p.name; }

class AttractOutOfSight : public ::testing::TestWithParam<PutAway> {
protected:
    void TearDown() override
    {
        if (other_pid_ > 0)
            kill(other_pid_, SIGTERM);
        game_stop(g_);
    }
    void put_away()
    {
        if (GetParam().iconified) {
            ASSERT_EQ(run_on_display(g_, "xdotool windowminimize --sync " + g_.window), 0);
            return;
        }
        // Another program's window, given the keyboard as a desktop gives it
        // to a window just opened; it stays clear of the game's.
        std::string pid;
        run_on_display(g_, "xlogo -geometry 120x120+1150+890 >/dev/null 2>&1 & echo $!", &pid);
        other_pid_ = atoi(pid.c_str());
        ASSERT_GT(other_pid_, 0);
        std::string focus;
        const bool taken = wait_until(
            [&] {
                run_on_display(g_, "xdotool getwindowfocus", &focus);
                return !focus.empty() && atol(focus.c_str()) != atol(g_.window.c_str());
            },
            10000);
        ASSERT_TRUE(taken) << "the other window never took the keyboard";
    }
    void bring_back()
    {
        if (other_pid_ > 0) {
            kill(other_pid_, SIGTERM);
            other_pid_ = -1;
        }
        ASSERT_EQ(run_on_display(g_, "xdotool windowactivate --sync " + g_.window), 0);
    }
    // The still menu, with no label, soon after the window is back.
    void see_menu_without_label(const char *when)
    {
        SCOPED_TRACE(when);
        Screenshot now;
        const bool still = wait_until(
            [&] {
                now = game_screenshot(g_);
                return now.ok() && changed(now, menu_, 0, 0, 1024, 768) < CURSOR_SLACK;
            },
            AWAY_WAIT_MS * 2 / 3);
        EXPECT_TRUE(still) << changed(now, menu_, 0, 0, 1024, 768) << " pixels off the menu";
        EXPECT_FALSE(demo_label_shown(now));
    }

    E2EGame g_;
    Screenshot menu_;
    pid_t other_pid_ = -1;
};

using Clock = std::chrono::steady_clock;

int ms_since(Clock::time_point t)
{
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

}  // namespace

// Under a window manager, with the pointer resting outside the window so that
// no motion reaches the game: a demonstration ends when the window is put
// away, none starts however long it stays so, and once it is back the whole
// wait passes again before the next.
TEST_P(AttractOutOfSight, NothingPlaysInAWindowPutAway)
{
    GameOptions o;
    o.window_manager = true;
    o.pointer_x = 1270;
    o.pointer_y = 1010;
    o.env = {"KELVADROME_ATTRACT_AFTER_MS=" + std::to_string(AWAY_WAIT_MS)};
    std::string why;
    ASSERT_TRUE(game_start(g_, o, &why)) << why;
    ASSERT_TRUE(wait_until([&] { return (menu_ = game_screenshot(g_)).ok(); }, 5000));
    ASSERT_EQ(mkdir((g_.dir + "/replays").c_str(), 0755), 0);
    ASSERT_TRUE(write_seeded_replay(MODE_DUALITY, g_.dir + "/replays/best-duality.kvr"));
    ASSERT_TRUE(wait_for_screen(g_, demo_label_shown, AWAY_WAIT_MS + 15000)) << "no demonstration to begin with";

    // Put away while it plays, and then for longer than the wait.
    put_away();
    if (!GetParam().iconified)
        see_menu_without_label("just put away");
    sleep_ms(AWAY_WAIT_MS + 1500);
    if (!GetParam().iconified) {
        EXPECT_FALSE(demo_label_shown(game_screenshot(g_))) << "it started while put away";
    }
    bring_back();
    const Clock::time_point back = Clock::now();
    see_menu_without_label("back");
    ASSERT_TRUE(wait_for_screen(g_, demo_label_shown, AWAY_WAIT_MS + 15000)) << "none once back";
    // Screenshots only lag behind what the game does: the time is no less.
    EXPECT_GE(ms_since(back), AWAY_WAIT_MS / 2) << "the time away counted as waiting";
    EXPECT_FALSE(g_.exited);
}

INSTANTIATE_TEST_SUITE_P(Desktop, AttractOutOfSight,
                         ::testing::Values(PutAway{"Iconified", true}, PutAway{"AnotherWindowFocused", false}),
                         [](const ::testing::TestParamInfo<PutAway> &info) {
                             return std::string(info.param.name);
                         });
