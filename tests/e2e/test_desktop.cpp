// The game on a desktop as players have it: a mouse that reports relative
// motion, a window manager that places the window, a pointer that was
// somewhere before the window opened.
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

struct Desktop {
    const char *name;
    bool window_manager;
};

class OnDesktop : public ::testing::TestWithParam<Desktop> {
protected:
    void start_under_parked_pointer(E2EGame &g, int *x, int *y);
};

// The pointer's spot in window coordinates.
void pointer_in_window(const E2EGame &g, int screen_x, int screen_y, int *x, int *y)
{
    int ox = 0, oy = 0;
    ASSERT_TRUE(window_origin(g, &ox, &oy));
    *x = screen_x - ox;
    *y = screen_y - oy;
}

// The game on this desktop, opened with the pointer parked at (700, 500) of
// the screen; (x, y) is that spot in the window.
void OnDesktop::start_under_parked_pointer(E2EGame &g, int *x, int *y)
{
    GameOptions opt;
    opt.window_manager = GetParam().window_manager;
    opt.pointer_x = 700;
    opt.pointer_y = 500;
    std::string why;
    ASSERT_TRUE(game_start(g, opt, &why)) << why;
    pointer_in_window(g, 700, 500, x, y);
}

TEST_P(OnDesktop, TheArrowStartsUnderAParkedPointer)
{
    E2EGame g;
    int x, y;
    start_under_parked_pointer(g, &x, &y);
    if (HasFatalFailure())
        return;
    // Over a mode band the arrow takes its pointing shape.
    EXPECT_TRUE(wait_for_cursor(g, nullptr, x, y, 0, 10000)) << "no cursor at " << x << ", " << y;
    // Off the bands it is the arrow, still where the pointer is. The shape
    // follows the hover test of the frame before the tick moved the cursor,
    // so the last small step is what shows the arrow.
    game_move_relative(g, 0, 266 - y);
    game_move_relative(g, 0, 4);
    EXPECT_TRUE(wait_for_cursor(g, &cursors().arrow, x, 270, 0, 10000))
        << "no arrow at " << x << ", 270";
}

// Reached by relative moves only, and clicked without any absolute move: the
// click lands on the band the arrow shows.
TEST_P(OnDesktop, ARelativelyReachedBandStartsItsMode)
{
    E2EGame g;
    int x, y;
    start_under_parked_pointer(g, &x, &y);
    if (HasFatalFailure())
        return;
    // Onto the middle of the Duality band (rows 424 to 552) in small steps.
    const int target_x = 300, target_y = 490;
    for (int i = 0; i < 4; i++)
        game_move_relative(g, (target_x - x) / 4, (target_y - y) / 4);
    int px, py;
    pointer_in_window(g, 700 + (target_x - x) / 4 * 4, 500 + (target_y - y) / 4 * 4, &px, &py);
    ASSERT_TRUE(wait_for_cursor(g, nullptr, px, py, 0, 10000))
        << "the arrow did not follow to " << px << ", " << py;
    game_press(g);
    game_release(g);
    // Starting a mode creates its hi-score file: Duality's is hiscore.hi2,
    // and no other mode's appears.
    bool started = false;
    for (int i = 0; i < 100 && !started; i++) {
        started = !read_file(file_in_game_dir(g, "hiscore.hi2")).empty();
        if (!started)
            sleep_ms(50);
    }
    EXPECT_TRUE(started) << "no Duality game after clicking the Duality band";
    EXPECT_TRUE(read_file(file_in_game_dir(g, "hiscore.hi0")).empty());
    EXPECT_TRUE(read_file(file_in_game_dir(g, "hiscore.hi3")).empty());
}

INSTANTIATE_TEST_SUITE_P(Pointer, OnDesktop,
                         ::testing::Values(Desktop{"BareX", false}, Desktop{"Openbox", true}),
                         [](const ::testing::TestParamInfo<Desktop> &i) { return i.param.name; });

}  // namespace
