// The tick thread's step: joins the shared input and screen fields to the
// simulation, which itself knows nothing of threads, clocks or screens,
// records every playing tick for the game's replay, and leaves the motion
// record that frames between ticks are drawn from.
#include <ctime>

#include "replay/replay_play.h"
#include "session/motion.h"
#include "session/session.h"
#include "sim/sim.h"

namespace {

// What the screen does the moment the game is lost; the sound, the music and
// the hi-score list follow on the main thread when it takes the events.
void enter_dying_screen()
{
    death_delay = 0.0f;
    screen_state = SCREEN_DYING;
    cursor_kind = CURSOR_ARROW;
    hovered_shape = -1;
    grabbed_shape = -1;
}

// A watched replay plays in place of the live game; the drawn cursor moves
// with the recorded drag and shows the grab while a shape is held.
void watch_step()
{
    int32_t dx = 0, dy = 0;
    playback_tick(&watched_replay, &dx, &dy);
    cursor_x += dx;
    cursor_y += dy;
    const int32_t held = watched_replay.held;
    const bool holding = held >= 0 && held < world.player_count && !world.players[held].dead;
    cursor_kind = holding ? CURSOR_GRAB : CURSOR_ARROW;
}

}  // namespace

uint32_t simulation_tick(uint32_t interval, void *param)
{
    (void)param;
    const int64_t now_ns = motion_clock_ns();
    std::lock_guard<std::mutex> lock(world_lock);
    TickInput input = pending_input;
    clear_pending_input();
    if (screen_state != SCREEN_PLAYING) {
        motion_still(&tick_motion, now_ns);
        return interval;
    }
    motion_before_tick(&tick_motion, world);
    if (watched_replay.active) {
        watch_step();
    } else {
        input.clock_ms = game_clock_ms();
        input.seed = static_cast<uint32_t>(time(nullptr));
        recorded_simulation_step(&game_recorder, input);
        if (world.finished)
            enter_dying_screen();
    }
    motion_after_tick(&tick_motion, world, now_ns);
    return interval;
}
