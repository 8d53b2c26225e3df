// The main thread and the tick thread share the world under one lock. These
// runs hammer the handover points with a fast tick: every bit of mouse motion
// must arrive, and a new game must never be seen half laid out. Run under
// ThreadSanitizer they also prove that nothing is touched without the lock.
#include <gtest/gtest.h>

#include <SDL.h>
#include <stdlib.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "audio.h"
#include "input.h"
#include "sim.h"
#include "ticker.h"
#include "world.h"

namespace {

void silent_effect(Mix_Chunk *) {}
void silent_music(Mix_Music *) {}

class SharedWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kv-concurrency-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        old_dir = getcwd(nullptr, 0);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        effect_observer = silent_effect;
        music_observer = silent_music;
        std::lock_guard<std::mutex> lock(world_lock);
        reset_shared_state();
    }
    void TearDown() override
    {
        ticker_stop();
        effect_observer = nullptr;
        music_observer = nullptr;
        if (chdir(old_dir) != 0)
            ADD_FAILURE() << "cannot return to " << old_dir;
        free(old_dir);
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0)
            ADD_FAILURE() << "cannot remove " << dir;
    }
    void handle_locked(SDL_Event e)
    {
        std::lock_guard<std::mutex> lock(world_lock);
        // A real motion event carries the pointer's position with its motion.
        if (e.type == SDL_MOUSEMOTION) {
            e.motion.x = Uint16(cursor_x + pending_dx + e.motion.xrel);
            e.motion.y = Uint16(cursor_y + pending_dy + e.motion.yrel);
        }
        handle_event(&e);
    }
    std::string dir;
    char *old_dir = nullptr;
};

SDL_Event motion(int dx, int dy)
{
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = Sint16(dx);
    e.motion.yrel = Sint16(dy);
    return e;
}

}  // namespace

TEST_F(SharedWorld, NoCursorMotionIsLostToAFastTick)
{
    ticker_start(simulation_tick, 1, nullptr);
    const int events = 20000;
    for (int i = 0; i < events; i++)
        handle_locked(motion(1, -2));
    ticker_stop();
    simulation_tick(TICK_MS, nullptr);  // the last motion is consumed too
    std::lock_guard<std::mutex> lock(world_lock);
    EXPECT_EQ(cursor_x, events);
    EXPECT_EQ(cursor_y, -2 * events);
    EXPECT_EQ(pending_dx, 0);
    EXPECT_EQ(pending_dy, 0);
}

TEST_F(SharedWorld, NoDragMotionIsLostToAFastTick)
{
    float start_x, start_y;
    {
        std::lock_guard<std::mutex> lock(world_lock);
        game_mode = MODE_COINS;
        start_game();
        world.enemy_count = 0;  // nothing may kill the shape during the run
        screen_state = SCREEN_PLAYING;
        grabbed_shape = 0;
        start_x = world.players[0].x;
        start_y = world.players[0].y;
    }
    ticker_start(simulation_tick, 1, nullptr);
    for (int cycle = 0; cycle < 100; cycle++) {
        for (int i = 0; i < 40; i++)
            handle_locked(motion(1, 1));
        for (int i = 0; i < 40; i++)
            handle_locked(motion(-1, -1));
    }
    for (int i = 0; i < 30; i++)
        handle_locked(motion(1, -1));
    ticker_stop();
    simulation_tick(TICK_MS, nullptr);
    std::lock_guard<std::mutex> lock(world_lock);
    EXPECT_EQ(world.players[0].dead, 0);
    EXPECT_FLOAT_EQ(world.players[0].x, start_x + 30);
    EXPECT_FLOAT_EQ(world.players[0].y, start_y - 30);
}

TEST_F(SharedWorld, NewGamesAreNeverSeenHalfLaidOut)
{
    ticker_start(simulation_tick, 1, nullptr);
    const int32_t modes[] = {MODE_COINS, MODE_DUALITY, MODE_ARCADE};
    const int32_t shapes[] = {1, 2, 1};
    for (int i = 0; i < 600; i++) {
        std::lock_guard<std::mutex> lock(world_lock);
        int m = i % 3;
        game_mode = modes[m];
        start_game();
        ASSERT_EQ(world.player_count, shapes[m]);
        ASSERT_EQ(world.tick_count, 0);
        // Let the tick play the new game for a moment before the next reset.
        screen_state = SCREEN_PLAYING;
    }
    ticker_stop();
}
