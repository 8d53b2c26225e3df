// Start-up, the frame loop and shutdown of the real game: the window, the ways
// out, and the fatal and non-fatal failures a player could run into.
#include <gtest/gtest.h>

#include <signal.h>

#include "tests/e2e/harness.h"

namespace {

bool has_line_starting(const std::string &text, const std::string &prefix, int *count = nullptr)
{
    int n = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        if (text.compare(pos, prefix.size(), prefix) == 0)
            n++;
        pos = end + 1;
    }
    if (count)
        *count = n;
    return n > 0;
}

std::string geometry(E2EGame &g)
{
    std::string out;
    run_on_display(g, "xdotool getwindowgeometry --shell " + g.window, &out);
    return out;
}

}  // namespace

TEST(Startup, WindowedGameOpensTitledWindowAndExitButtonQuits)
{
    E2EGame g;
    std::string why;
    ASSERT_TRUE(game_start(g, GameOptions(), &why)) << why;
    std::string geo = geometry(g);
    EXPECT_NE(geo.find("WIDTH=1024"), std::string::npos) << geo;
    EXPECT_NE(geo.find("HEIGHT=768"), std::string::npos) << geo;

    game_sync_cursor(g);
    game_click(g, 600, 200);  // the exit button of the menu bar
    EXPECT_EQ(game_wait_exit(g, 10000), 0) << game_stdout(g) << game_stderr(g);
}

TEST(Startup, ClosingTheWindowEndsWithStatusZero)
{
    E2EGame g;
    std::string why;
    ASSERT_TRUE(game_start(g, GameOptions(), &why)) << why;
    game_close_window(g);
    EXPECT_EQ(game_wait_exit(g, 10000), 0) << game_stdout(g);
}

TEST(Startup, TerminationSignalQuitsCleanly)
{
    E2EGame g;
    std::string why;
    ASSERT_TRUE(game_start(g, GameOptions(), &why)) << why;
    kill(g.game_pid, SIGTERM);
    EXPECT_EQ(game_wait_exit(g, 10000), 0) << game_stdout(g);
}

TEST(Startup, QuitInTheMiddleOfAGameEndsWithStatusZero)
{
    E2EGame g;
    std::string why;
    ASSERT_TRUE(game_start(g, GameOptions(), &why)) << why;
    game_key(g, "3");
    game_drag(g, 482, 332, 20, 0, false);  // grab the Arcade shape and keep holding it
    game_close_window(g);
    EXPECT_EQ(game_wait_exit(g, 10000), 0) << game_stdout(g);
}

TEST(Startup, LosingTheDisplayEndsTheGameInsteadOfHanging)
{
    E2EGame g;
    std::string why;
    ASSERT_TRUE(game_start(g, GameOptions(), &why)) << why;
    game_key(g, "1");
    kill(g.xvfb_pid, SIGKILL);
    EXPECT_EQ(game_wait_exit(g, 10000), 1) << game_stdout(g) << game_stderr(g);
}

TEST(Startup, FatalFailuresPrintTheirMessageAndExitStatus)
{
    struct Case {
        const char *env;
        const char *prefix;
        int status;
    } cases[] = {
        // No sound card here: the ALSA driver starts but cannot open a device.
        {"SDL_AUDIODRIVER=alsa", "Mix_OpenAudio: ", 2},
        {"SDL_VIDEODRIVER=no-such-driver", "Unable to init SDL: ", 1},
        // SDL's dummy video driver has no OpenGL, so the window cannot be made.
        {"SDL_VIDEODRIVER=dummy", "Unable to set video: ", 1},
    };
    for (const Case &c : cases) {
        E2EGame g;
        GameOptions opt;
        opt.env = {c.env};
        opt.wait_for_window = false;
        std::string why;
        ASSERT_TRUE(game_start(g, opt, &why)) << why;
        int status = game_wait_exit(g, 20000);
        EXPECT_EQ(status, c.status) << c.env;
        EXPECT_TRUE(has_line_starting(game_stdout(g), c.prefix))
            << c.env << " printed: " << game_stdout(g);
    }
}

TEST(Startup, MissingMusicIsReportedAndTheGameRunsOn)
{
    E2EGame g;
    GameOptions opt;
    opt.data_links = {"gfx", "fonts", "sfx/sound"};
    std::string why;
    ASSERT_TRUE(game_start(g, opt, &why)) << why;
    game_key(g, "1");
    game_key(g, "Escape");
    sleep_ms(300);
    std::string out = game_stdout(g);
    int load = 0, play = 0;
    has_line_starting(out, "Mix_LoadMUS: ", &load);
    has_line_starting(out, "Mix_PlayMusic: ", &play);
    EXPECT_EQ(load, 2) << out;
    EXPECT_EQ(play, 1) << out;
    EXPECT_EQ(game_wait_exit(g, 300), -1) << "the game must keep running";
    game_close_window(g);
    EXPECT_EQ(game_wait_exit(g, 10000), 0);
}

TEST(Startup, MissingSoundEffectsLeaveTheGameSilentAndPlayable)
{
    E2EGame g;
    GameOptions opt;
    opt.data_links = {"gfx", "fonts", "sfx/music"};
    std::string why;
    ASSERT_TRUE(game_start(g, opt, &why)) << why;
    game_key(g, "3");
    game_drag(g, 482, 332, 40, 0);  // the first grab would play sounds soon after
    sleep_ms(500);
    EXPECT_EQ(game_wait_exit(g, 100), -1) << "the game must keep running";
    EXPECT_EQ(game_stdout(g), "") << "a missing effect is silent, without a message";
    game_close_window(g);
    EXPECT_EQ(game_wait_exit(g, 10000), 0);
}

TEST(Startup, MissingPicturesLeaveTheGamePlayable)
{
    E2EGame g;
    GameOptions opt;
    opt.data_links = {"fonts", "sfx"};
    std::string why;
    ASSERT_TRUE(game_start(g, opt, &why)) << why;
    EXPECT_NE(game_stderr(g).find("ERROR"), std::string::npos) << "each missing picture is reported";
    game_key(g, "1");
    game_drag(g, 482, 332, 30, 30);
    game_close_window(g);
    EXPECT_EQ(game_wait_exit(g, 10000), 0) << game_stdout(g);
}
