// Start-up, the frame loop and shutdown of the real game: the window, the ways
// out, and the fatal and non-fatal failures a player could run into.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "tests/common/wait.h"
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

// Every way out of a running game ends the process with status 0.
TEST(Startup, EveryWayOutEndsWithStatusZero)
{
    struct Case {
        const char *name;
        void (*before)(E2EGame &);
        void (*quit)(E2EGame &);
    } cases[] = {
        {"closing the window", [](E2EGame &) {}, game_close_window},
        {"a termination signal", [](E2EGame &) {}, [](E2EGame &g) { kill(g.game_pid, SIGTERM); }},
        {"closing the window mid-game with a shape held",
         [](E2EGame &g) {
             game_key(g, "3");
             game_drag(g, 482, 332, 20, 0, false);  // grab the Arcade shape and keep holding it
         },
         game_close_window},
    };
    for (const Case &c : cases) {
        E2EGame g;
        std::string why;
        ASSERT_TRUE(game_start(g, GameOptions(), &why)) << c.name << ": " << why;
        c.before(g);
        c.quit(g);
        EXPECT_EQ(game_wait_exit(g, 10000), 0) << c.name << ": " << game_stdout(g);
    }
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

// A data folder missing some of its files: what is missing is reported or
// silent, as its case says, and the game plays on and quits normally.
TEST(Startup, MissingDataLeavesTheGamePlayable)
{
    struct Case {
        const char *name;
        std::vector<std::string> links;  // the data folders present
        void (*play)(E2EGame &);
        bool (*reported)(const E2EGame &);  // the messages the missing files leave
    } cases[] = {
        {"no music", {"gfx", "fonts", "sfx/sound"},
         [](E2EGame &g) {
             game_key(g, "1");
             game_key(g, "Escape");
         },
         [](const E2EGame &g) {
             // Both pieces fail to load, and the one that starts at once to play.
             int load = 0, play = 0;
             has_line_starting(game_stdout(g), "Mix_LoadMUS: ", &load);
             has_line_starting(game_stdout(g), "Mix_PlayMusic: ", &play);
             return load == 2 && play == 1;
         }},
        {"no sound effects", {"gfx", "fonts", "sfx/music"},
         [](E2EGame &g) {
             game_key(g, "3");
             game_drag(g, 482, 332, 40, 0);  // the first grab would play sounds soon after
             sleep_ms(500);  // time for those sounds, which must stay silent
         },
         [](const E2EGame &g) { return game_stdout(g).empty(); }},
        {"no pictures", {"fonts", "sfx"},
         [](E2EGame &g) {
             game_key(g, "1");
             game_drag(g, 482, 332, 30, 30);
         },
         // Each missing picture is reported.
         [](const E2EGame &g) { return game_stderr(g).find("ERROR") != std::string::npos; }},
    };
    for (const Case &c : cases) {
        E2EGame g;
        GameOptions opt;
        opt.data_links = c.links;
        std::string why;
        ASSERT_TRUE(game_start(g, opt, &why)) << c.name << ": " << why;
        c.play(g);
        EXPECT_TRUE(wait_until([&] { return c.reported(g); }, 5000))
            << c.name << " printed: " << game_stdout(g) << game_stderr(g);
        EXPECT_EQ(game_wait_exit(g, 100), -1) << c.name << ": the game must keep running";
        game_close_window(g);
        EXPECT_EQ(game_wait_exit(g, 10000), 0) << c.name << ": " << game_stdout(g);
    }
}
