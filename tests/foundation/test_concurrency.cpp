// The main thread and the tick thread share the world under one lock. These
// runs hammer the handover points with a fast tick: every bit of drag must
// arrive, and the tick must never see a new game half laid out. Run under
// ThreadSanitizer they also prove that nothing is touched without the lock.
#include <gtest/gtest.h>

#include <SDL.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "ui/input.h"
#include "tests/common/scratch_dir.h"
#include "session/session.h"
#include "shell/ticker.h"
#include "tests/common/shared_state.h"

namespace {

class SharedWorld : public ScratchDir {
protected:
    void SetUp() override
    {
        ScratchDir::SetUp();
        std::lock_guard<std::mutex> lock(world_lock);
        reset_shared_state();
    }
    void TearDown() override
    {
        ticker_stop();
        ScratchDir::TearDown();
    }
    void handle_locked(SDL_Event e)
    {
        std::lock_guard<std::mutex> lock(world_lock);
        // A real motion event carries the pointer's position with its motion.
        if (e.type == SDL_MOUSEMOTION) {
            e.motion.x = Uint16(cursor_x + e.motion.xrel);
            e.motion.y = Uint16(cursor_y + e.motion.yrel);
        }
        handle_event(&e);
    }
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
    EXPECT_EQ(pending_input.drag_dx, 0);
    EXPECT_EQ(world.players[0].dead, 0);
    EXPECT_FLOAT_EQ(world.players[0].x, start_x + 30);
    EXPECT_FLOAT_EQ(world.players[0].y, start_y - 30);
}

namespace {

// What the tick may see of a game: the layout of its mode, and a clock that
// runs only in play. A start_game seen half done breaks one of these.
bool laid_out_whole()
{
    const int32_t shapes[MODE_COUNT] = {1, 2, 1};
    if (world.finished)
        return true;  // an ended game stays as it ended, lost lives and all
    if (!valid_mode(world.mode))
        return world.player_count == 0;
    if (world.player_count != shapes[world.mode])
        return false;
    for (int32_t i = 0; i < world.player_count; i++)
        if (world.players[i].width != SHAPE_SIZE || world.players[i].lives < 1)
            return false;
    return world.tick_count == 0 || screen_state == SCREEN_PLAYING;
}

std::atomic<bool> checking{false};
std::atomic<int> checked{0}, broken{0};

}  // namespace

// This binary's game clock. The tick reads it under world_lock, its own lock
// taken by its own code, just before it steps a playing world: the world seen
// here is the world the tick is about to step.
uint32_t game_clock_ms()
{
    if (checking.load()) {
        if (!laid_out_whole())
            broken++;
        checked++;
    }
    return SDL_GetTicks();
}

TEST_F(SharedWorld, TheTickNeverSeesANewGameHalfLaidOut)
{
    // The game's own tick thread steps every world it finds playing; the
    // main thread keeps starting games of every mode, holding the lock as the
    // frame loop does while it handles input.
    checked = broken = 0;
    checking = true;
    ticker_start(simulation_tick, 1, nullptr);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The tick must have looked at many worlds, or the run proves nothing.
    for (int i = 0; i < 600 || (checked.load() < 200 && std::chrono::steady_clock::now() < give_up);
         i++) {
        std::lock_guard<std::mutex> lock(world_lock);
        game_mode = i % MODE_COUNT;
        start_game();
        // Let the tick play the new game for a moment before the next reset.
        screen_state = SCREEN_PLAYING;
    }
    ticker_stop();
    checking = false;
    EXPECT_GE(checked.load(), 200);
    EXPECT_EQ(broken.load(), 0) << "of " << checked.load() << " worlds seen by the tick";
}
