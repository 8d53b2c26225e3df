// One frame of the game's loop. Input and the button pass run every frame so
// nothing waits on the picture; the chores they ask for run without the lock;
// drawing runs when redraw.h says the picture may differ from the one on
// screen, and the pacer keeps the rate either way.
#include "shell/frame_loop.h"

#include <cstring>
#include <mutex>

#include "render/batch.h"
#include "ui/attract.h"
#include "ui/chores.h"
#include "shell/desktop.h"
#include "ui/input.h"
#include "ui/screen.h"
#include "session/motion.h"
#include "session/session.h"
#include "ui/sim_events.h"

namespace {

// Drains the queue into *event, leaving the last one there; true when any
// event came, whatever it was: exposure and focus count as much as input.
bool take_events(SDL_Event *event)
{
    bool any = false;
    while (SDL_PollEvent(event)) {
        any = true;
        handle_event(event);
    }
    return any;
}

// The picture's quads are gathered under the lock; the GL gets them after,
// so the tick never waits on the renderer.
void gather_frame()
{
    batch_begin(&frame_batch);
    draw_screen();
}

void show_frame()
{
    batch_draw_frame(frame_batch);
    SDL_GL_SwapBuffers();
}

// What the parts of a frame under world_lock leave for the rest.
struct FrameDone {
    bool drew;
    bool quit;
    bool toggle_fullscreen;
};

bool handle_input(FrameLoop *loop)
{
    std::lock_guard<std::mutex> lock(world_lock);
    const bool had_events = take_events(&loop->event);
    button_pass(&loop->event);
    attract_frame(SDL_GetTicks());
    return had_events;
}

FrameDone draw_if_changed(FrameLoop *loop, bool had_events)
{
    std::lock_guard<std::mutex> lock(world_lock);
    picture_key_take(&loop->picture, SDL_GetTicks());
    const int64_t now_ns = pacer_now_ns();
    FrameDone done;
    done.drew =
        loop->draw_every_frame || must_redraw(loop->redraw, loop->picture, had_events);
    if (done.drew) {
        frame_due_ns = pacer_frame_due(loop->pacer, now_ns);
        gather_frame();
        picture_drawn(&loop->redraw, loop->picture, now_ns);
    }
    done.quit = quit_requested;
    done.toggle_fullscreen = fullscreen_toggle_requested;
    fullscreen_toggle_requested = 0;
    return done;
}

}  // namespace

void frame_loop_init(FrameLoop *loop, double refresh_hz, bool paced)
{
    pacer_init(&loop->pacer, refresh_hz, paced);
    memset(&loop->redraw, 0, sizeof loop->redraw);
    memset(&loop->picture, 0, sizeof loop->picture);
    loop->event = SDL_Event();
    loop->draw_every_frame = !paced;
    loop->input = InputSource{nullptr, -1};
    loop->frames = 0;
    loop->frames_drawn = 0;
}

namespace {

// What may cut the coming pause short. A pause that input cut short and that
// brought no event (the connection carried something else) is not cut short
// again at once, so a connection that stays readable cannot spin the loop.
PacerWake pause_wake(const FrameLoop &loop, bool had_events)
{
    if (loop.input.fd < 0 || (loop.pacer.woke_for_input && !had_events))
        return NO_WAKE;
    return PacerWake{loop.input.fd, input_waiting(loop.input)};
}

}  // namespace

bool frame_loop_step(FrameLoop *loop)
{
    act_on_sim_events();
    const bool had_events = handle_input(loop);
    // Between the two: the disk, the mixer and other programs, with the
    // tick free to run.
    run_chores();
    const FrameDone done = draw_if_changed(loop, had_events);
    if (done.drew) {
        show_frame();
        pacer_frame_done(&loop->pacer, pause_wake(*loop, had_events));
    } else {
        pacer_frame_skipped(&loop->pacer, pause_wake(*loop, had_events));
    }
    if (done.toggle_fullscreen) {
        toggle_fullscreen();
        redraw_after_window_switch(&loop->redraw);
    }
    loop->frames++;
    loop->frames_drawn += done.drew;
    return !done.quit;
}
