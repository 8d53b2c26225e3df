// How play looks from the outside, frame by frame: every swap reported by
// the window's damage, its pixels read right then. The held square stays
// under the arrow in every frame of a drag, and while play runs each frame
// shows the enemies somewhere new.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tests/common/scratch_dir.h"
#include "tests/e2e/frame_probe.h"
#include "tests/e2e/harness.h"
#include "sim/world.h"
#include "tests/sim/seeded_games.h"

namespace {

// The Coins square starts with its top-left at (450, 300).
constexpr int SQUARE_X = 450, SQUARE_Y = 300, SQUARE_SIZE = 64;

const Picture &coins_square()
{
    static Picture p = read_picture(game_data_dir() + "/gfx/game/c/you.png");
    return p;
}

// Where picture p shows best within slack of (x, y); false when it hardly
// shows anywhere there. A coin or an enemy passing over it may hide part.
bool find_picture(const Screenshot &s, const Picture &p, int x, int y, int slack, int *fx, int *fy)
{
    double best = 0.0;
    for (int dy = -slack; dy <= slack; dy++)
        for (int dx = -slack; dx <= slack; dx++) {
            const double m = picture_match(s, p, x + dx, y + dy, 0);
            if (m > best) {
                best = m;
                *fx = x + dx;
                *fy = y + dy;
            }
        }
    return best > 0.5;
}

// A game with its square held by the pointer at its middle: Coins unless a
// test starts another mode first.
class HeldSquare : public ::testing::Test {
protected:
    void SetUp() override { start("1"); }
    void start(const char *mode_key)
    {
        game_stop(g_);
        ASSERT_TRUE(game_start(g_, GameOptions(), &why_)) << why_;
        ASSERT_TRUE(probe_open(&probe_, g_)) << "no DAMAGE or XTEST on the display";
        ASSERT_NE(coins_square().w, 0);
        game_key(g_, mode_key);
        // One click puts the drawn cursor on the square, the press grabs it.
        game_click(g_, x_, y_);
        game_press(g_);
        probe_drain(&probe_);
    }
    void TearDown() override
    {
        probe_close(&probe_);
        game_stop(g_);
    }

    E2EGame g_;
    FrameProbe probe_;
    std::string why_;
    int x_ = SQUARE_X + SQUARE_SIZE / 2, y_ = SQUARE_Y + SQUARE_SIZE / 2;
};

TEST_F(HeldSquare, ItStaysUnderTheArrowInEveryFrameOfADrag)
{
    const Picture &grab = cursors().grab, &square = coins_square();
    int checked = 0;
    for (int step = 1; step <= 16; step++) {
        // Steps of uneven size, at uneven moments, so some land just before a
        // tick and some just after.
        x_ += 5 + step % 3;
        y_ += step % 2 ? 3 : -2;
        sleep_ms(3 + (step * 7) % 13);
        probe_move(&probe_, x_, y_);
        // The first frame whose arrow has reached the pointer.
        Screenshot shot;
        bool arrived = false;
        for (int frames = 0; frames < 30 && !arrived; frames++) {
            if (probe_next_swap(&probe_, 500) < 0)
                break;
            shot = probe_grab(&probe_);
            arrived = shot.ok() && picture_match(shot, grab, x_ - 12, y_ - 12, 0) > 0.9;
        }
        ASSERT_TRUE(arrived) << "step " << step << ": the arrow never reached " << x_ << ", " << y_;
        int sx = 0, sy = 0;
        ASSERT_TRUE(find_picture(shot, square, x_ - 32, y_ - 32, 12, &sx, &sy))
            << "step " << step << ": no square near the arrow";
        EXPECT_EQ(sx, x_ - 32) << "step " << step << ": the square trails the arrow across";
        EXPECT_EQ(sy, y_ - 32) << "step " << step << ": the square trails the arrow up or down";
        checked++;
    }
    EXPECT_EQ(checked, 16);
}

// Pixels that differ between two frames, below the line of text along the
// top ("Replay ...", the score).
long world_difference(const Screenshot &a, const Screenshot &b)
{
    long differing = 0;
    for (size_t i = size_t(60) * 1024 * 3; i < a.rgb.size() && i < b.rgb.size(); i += 3)
        differing += a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] ||
                     a.rgb[i + 2] != b.rgb[i + 2];
    return differing;
}

// The seeded Duality game as the game saves it: 12.7 s of play in which
// enemies fly straight across at two pixels a tick and more.
std::string seeded_duality_replay(const std::string &dir)
{
    const std::string path = dir + "/duality.kvr";
    return write_seeded_replay(MODE_DUALITY, path) ? path : "";
}

// A recorded game played back moves just as a live one does, and nothing in
// it can end the game early.
class WatchedGame : public ScratchDir {};

TEST_F(WatchedGame, NoTwoFramesInARowShowTheEnemiesInOnePlace)
{
    E2EGame g;
    std::string why;
    const std::string replay = seeded_duality_replay(dir_);
    ASSERT_FALSE(replay.empty());
    GameOptions watch;
    watch.args = {"f", "--replay", replay};
    ASSERT_TRUE(game_start(g, watch, &why)) << why;
    FrameProbe probe;
    ASSERT_TRUE(probe_open(&probe, g));
    sleep_ms(1500);  // the first enemies come in
    probe_drain(&probe);
    Screenshot previous;
    int64_t previous_at = 0;
    int compared = 0, repeated = 0;
    for (int frames = 0; frames < 120 && compared < 60; frames++) {
        const int64_t missed = probe.missed;
        const int64_t at = probe_next_swap(&probe, 500);
        ASSERT_GE(at, 0) << "the game stopped drawing";
        const Screenshot shot = probe_grab(&probe);
        ASSERT_TRUE(shot.ok());
        // Only frames that followed one another are compared: a swap the
        // probe saw too late breaks the pair. So does a frame hurried out
        // right after a late one on a busy machine, when the world has moved
        // too little to be sure that rounding to pixels shows it.
        if (previous.ok() && probe.missed == missed && at - previous_at >= 12000000) {
            compared++;
            repeated += world_difference(previous, shot) == 0;
        }
        previous = shot;
        previous_at = at;
    }
    probe_close(&probe);
    game_stop(g);
    ASSERT_GE(compared, 30) << "too few frames in a row were seen to judge";
    // Frames drawn only as each tick left the world repeat one in eight.
    // One repeat is allowed for a machine so busy that the tick itself came
    // a whole period late: nothing had moved, and the frame rightly said so.
    EXPECT_LE(repeated, 1) << "of " << compared << " frames in a row";
}

}  // namespace
