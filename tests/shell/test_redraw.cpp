// The frame loop's redraw rule: every field a still picture is drawn from
// makes the next frame draw when it changes, a running game draws every
// frame, a skipped frame still keeps the loop's pace, and input cuts a pause
// short without passing the rate cap.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "shell/frame_pacer.h"
#include "ui/hiscore_lists.h"
#include "scores/record.h"
#include "shell/redraw.h"
#include "replay/replay_play.h"
#include "session/session.h"
#include "tests/common/shared_state.h"

namespace {

constexpr int64_t MS = 1000000;
constexpr int64_t T0 = 1000 * MS;  // when the picture on screen was drawn

// The menu, hi-score page and results screens all stand still between
// events; each test starts from one of them with its picture on screen.
class Redraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_shared_state();
        game_outcome = OUTCOME_NONE;
        status_text[0] = '\0';
        memset(shown_lists, 0, sizeof shown_lists);
        memset(best_replay_shown, 0, sizeof best_replay_shown);
        watched_replay.active = false;
        memset(&rule_, 0, sizeof rule_);
    }
    void TearDown() override { watched_replay.active = false; }

    // The picture as it stands is drawn at T0, with the caret's clock at ticks.
    void show(uint32_t ticks = 0)
    {
        picture_key_take(&key_, ticks);
        picture_drawn(&rule_, key_, T0);
    }
    // Whether a frame with no events, its caret clock at ticks, must draw.
    bool redraw(uint32_t ticks = 0)
    {
        picture_key_take(&key_, ticks);
        return must_redraw(rule_, key_, false);
    }

    RedrawRule rule_;
    PictureKey key_;
};

// A still picture with nothing in it changed: drawn first, then left alone
// however long it stands, until an event comes (input, exposure, focus).
TEST_F(Redraw, AnUnchangedPictureIsDrawnFirstThenOnlyOnAnEvent)
{
    struct Case {
        const char *name;
        bool drawn_before;
        bool event;
        bool draws;
    } cases[] = {
        {"the loop's first frame", false, false, true},
        {"a frame later", true, false, false},
        {"an event (input, exposure, focus)", true, true, true},
    };
    for (const Case &c : cases) {
        memset(&rule_, 0, sizeof rule_);
        if (c.drawn_before)
            show();
        picture_key_take(&key_, 0);
        EXPECT_EQ(must_redraw(rule_, key_, c.event), c.draws) << c.name;
    }
    // Drawing it again would only cost the CPU.
    memset(&rule_, 0, sizeof rule_);
    show();
    for (int frame = 0; frame < 600; frame++)
        ASSERT_FALSE(redraw()) << "frame " << frame;
}

struct Change {
    const char *name;
    void (*setup)();  // the still screen, before its picture is shown
    void (*change)();
};

void PrintTo(const Change &c, std::ostream *os) { *os << c.name; }

void main_menu() {}
void hiscore_page() { menu_page = PAGE_HISCORES; }
void new_best_form()
{
    screen_state = SCREEN_GAME_OVER;
    game_outcome = OUTCOME_NEW_BEST;
    game_mode = MODE_ARCADE;
    focused_field = 1;
}

// Each field the still screens draw from, changed as the game changes it.
const Change changes[] = {
    {"cursor moves right", main_menu, [] { cursor_x++; }},
    {"cursor moves down", main_menu, [] { cursor_y++; }},
    {"cursor takes the pointing shape", main_menu, [] { cursor_kind = CURSOR_POINT; }},
    {"menu page changes", main_menu, [] { menu_page = PAGE_HISCORES; }},
    {"a game is laid out", main_menu, [] { screen_state = SCREEN_READY; }},
    {"lists are read", hiscore_page, [] { shown_lists[MODE_DUALITY].entries[3].score = 77; }},
    {"a best game can be watched", hiscore_page, [] { best_replay_shown[MODE_COINS] = true; }},
    {"a replay starts", hiscore_page, [] { watched_replay.active = true; }},
    {"a name letter is typed", new_best_form, [] { strcpy(login_name, "a"); }},
    {"a password letter is typed", new_best_form, [] { strcpy(login_password, "x"); }},
    {"the focus moves", new_best_form, [] { focused_field = 2; }},
    {"the upload answers", new_best_form, [] { strcpy(status_text, "Score accepted"); }},
    {"the outcome changes", new_best_form, [] { game_outcome = OUTCOME_PLACED; }},
    {"the new entry is marked", new_best_form, [] { hiscore_position = 2; }},
    {"the mode changes", new_best_form, [] { game_mode = MODE_COINS; }},
    {"the final score changes", new_best_form, [] { world.score += 5; }},
    {"a spark fades", new_best_form, [] { world.particles[17].alpha = 0.25f; }},
    {"a target turns", new_best_form, [] { world.rotors[0].angle += 1; }},
    {"the game restarts", new_best_form, [] { screen_state = SCREEN_READY; }},
};

class RedrawOnChange : public Redraw, public ::testing::WithParamInterface<Change> {};

TEST_P(RedrawOnChange, DrawsTheNextFrame)
{
    GetParam().setup();
    show();
    ASSERT_FALSE(redraw()) << "the still screen itself asks for drawing";
    GetParam().change();
    EXPECT_TRUE(redraw());
}

INSTANTIATE_TEST_SUITE_P(StillScreens, RedrawOnChange, ::testing::ValuesIn(changes),
                         [](const ::testing::TestParamInfo<Change> &info) {
                             std::string name;
                             for (const char *c = info.param.name; *c; c++)
                                 if (isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

// A game on screen moves with the tick, which the key does not follow: every
// frame draws, even with nothing else changed.
TEST_F(Redraw, GamesAndReplaysDrawEveryFrame)
{
    struct Moving {
        const char *name;
        int32_t state;
        bool watching;
    };
    const Moving moving[] = {
        {"laid out", SCREEN_READY, false},    {"playing", SCREEN_PLAYING, false},
        {"dying", SCREEN_DYING, false},       {"an unknown state", 9, false},
        {"a replay on the menu", SCREEN_MENU, true},
    };
    for (const Moving &m : moving) {
        screen_state = m.state;
        watched_replay.active = m.watching;
        show();
        EXPECT_TRUE(redraw()) << m.name;
    }
}

TEST_F(Redraw, TheCaretBlinkDrawsOnTheForm)
{
    new_best_form();
    show(0);
    EXPECT_FALSE(redraw(399));
    EXPECT_TRUE(redraw(400));
    show(400);
    EXPECT_FALSE(redraw(799));
    EXPECT_TRUE(redraw(800));
}

TEST_F(Redraw, TheCaretClockLeavesOtherScreensAlone)
{
    for (void (*still)() : {main_menu, hiscore_page}) {
        still();
        show(0);
        EXPECT_FALSE(redraw(400));
        EXPECT_FALSE(redraw(800));
    }
}

TEST_F(Redraw, AWindowSwitchDrawsSeveralFrames)
{
    show();
    redraw_after_window_switch(&rule_);
    for (int i = 0; i < FRAMES_DRAWN_AFTER_SWITCH; i++) {
        ASSERT_TRUE(redraw()) << "frame " << i;
        picture_drawn(&rule_, key_, T0);
    }
    EXPECT_FALSE(redraw());
}

// A skipped frame has no swap to wait on: it sleeps to the next deadline even
// when the display was trusted to pace drawn frames, and that deadline is one
// period after the drawn frame, not two.
TEST(PacerSkip, ASkippedFrameWaitsOnePeriodAfterADrawnOne)
{
    FramePacer p;
    pacer_init(&p, 60.0, true);
    p.full_frames = 8;  // frames so far filled the period: the swap paces
    p.woke_ns = pacer_now_ns() - p.period_ns;
    pacer_frame_done(&p);
    ASSERT_TRUE(p.swap_waits);
    const int64_t drawn_at = p.frame_ns;
    pacer_frame_skipped(&p);
    EXPECT_EQ(p.frame_ns, drawn_at + p.period_ns);
    EXPECT_GE(pacer_now_ns(), p.frame_ns);
    EXPECT_TRUE(p.swap_waits) << "a skipped frame changed the judgement of the swap";
}

// A pipe with a byte in it stands for the window's connection with input.
struct ReadyInput {
    int fds[2];
    ReadyInput()
    {
        EXPECT_EQ(pipe(fds), 0);
        EXPECT_EQ(write(fds[1], "x", 1), 1);
    }
    ~ReadyInput()
    {
        close(fds[0]);
        close(fds[1]);
    }
};

// On a still screen the last picture was shown long ago: input ends the
// pause at once, and the schedule goes on from there.
TEST(PacerWake, InputEndsThePauseOfAStillScreen)
{
    ReadyInput input;
    const PacerWake wakes[] = {{input.fds[0], false}, {-1, true}};
    for (const PacerWake &wake : wakes) {
        FramePacer p;
        pacer_init(&p, 60.0, true);
        p.shown_ns = pacer_now_ns() - 10 * p.period_ns;
        p.frame_ns = pacer_now_ns();
        const int64_t deadline = p.frame_ns + p.period_ns;
        pacer_frame_skipped(&p, wake);
        EXPECT_TRUE(p.woke_for_input);
        EXPECT_LT(p.frame_ns, deadline);
        EXPECT_LE(p.frame_ns, p.woke_ns);
    }
}

// Input never brings a frame sooner than a period after the last one shown.
TEST(PacerWake, TheRateStaysCappedAfterAShownFrame)
{
    ReadyInput input;
    FramePacer p;
    pacer_init(&p, 60.0, true);
    p.woke_ns = pacer_now_ns();
    pacer_frame_done(&p, {input.fds[0], false});
    EXPECT_TRUE(p.woke_for_input);
    EXPECT_GE(p.frame_ns, p.shown_ns + p.period_ns);
    EXPECT_GE(pacer_now_ns(), p.shown_ns + p.period_ns);
}

TEST(PacerWake, WithoutInputThePauseRunsToTheDeadline)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FramePacer p;
    pacer_init(&p, 60.0, true);
    p.shown_ns = pacer_now_ns() - 10 * p.period_ns;
    p.frame_ns = pacer_now_ns();
    const int64_t deadline = p.frame_ns + p.period_ns;
    pacer_frame_skipped(&p, {fds[0], false});
    EXPECT_FALSE(p.woke_for_input);
    EXPECT_EQ(p.frame_ns, deadline);
    EXPECT_GE(pacer_now_ns(), deadline);
    close(fds[0]);
    close(fds[1]);
}

TEST(PacerSkip, AnUncappedLoopNeverSleeps)
{
    FramePacer p;
    pacer_init(&p, 60.0, false);
    pacer_frame_skipped(&p);
    EXPECT_EQ(p.frame_ns, 0);
}

// Moving things are placed for the moment a frame is due, so frames that
// wake late by varying amounts still show the world a period apart.
TEST(PacerDue, PacedFramesAreDueAPeriodApartHoweverLateTheyWake)
{
    FramePacer p;
    pacer_init(&p, 60.0, true);
    int64_t last_due = 0;
    for (int frame = 0; frame < 6; frame++) {
        p.woke_ns = pacer_now_ns();  // quick frames: the pacer sleeps
        pacer_frame_done(&p);
        // The loop's other work before drawing: 0 to 4 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(frame % 5));
        const int64_t now = pacer_now_ns();
        const int64_t due = pacer_frame_due(p, now);
        // A machine too busy to wake within half a period starts a fresh
        // schedule, rightly; only frames that kept theirs are judged.
        const bool kept_schedule = now - p.frame_ns < p.period_ns / 2;
        if (last_due && kept_schedule) {
            EXPECT_EQ(due - last_due, p.period_ns) << "frame " << frame;
        }
        last_due = kept_schedule ? due : 0;
    }
}

TEST(PacerDue, WhenAFrameIsDue)
{
    const int64_t now = 1000000000, period = 16666666;
    const struct {
        const char *what;
        bool enabled, swap_waits;
        int64_t frame_ns, want;
    } cases[] = {
        {"uncapped: drawn now", false, false, now - 1000, now},
        {"before the first frame", true, false, 0, now},
        {"slept to its deadline", true, false, now - 3000000, now - 3000000},
        {"the display paces: its next refresh", true, true, now - 2000000, now - 2000000 + period},
        {"a schedule left behind by a stall", true, false, now - 5 * period, now},
        {"a schedule far ahead", true, false, now + 3 * period, now},
    };
    for (const auto &c : cases) {
        FramePacer p;
        pacer_init(&p, 60.0, c.enabled);
        p.period_ns = period;
        p.swap_waits = c.swap_waits;
        p.frame_ns = c.frame_ns;
        EXPECT_EQ(pacer_frame_due(p, now), c.want) << c.what;
    }
}

}  // namespace
