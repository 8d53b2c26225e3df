// The frame loop's step: the simulation's events, the player's input, the
// button pass, and the picture drawn and swapped when it may have changed, at
// the pacer's rate. main() runs it until quit; the render benchmark runs it too.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "shell/desktop.h"
#include "shell/frame_pacer.h"
#include "shell/redraw.h"

struct FrameLoop {
    FramePacer pacer;
    RedrawRule redraw;
    PictureKey picture;     // this frame's key; here and not on the stack, it holds a world
    SDL_Event event;        // the most recent event, kept across frames for the button pass
    bool draw_every_frame;  // uncapped: every frame is drawn, as benchmarks compare
    InputSource input;      // what wakes a pause; none until the window is open
    int64_t frames;         // steps run
    int64_t frames_drawn;   // steps that drew and swapped
};

// Paced at refresh_hz (<= 0: unknown, the pacer's default), or uncapped and
// drawing every frame. Pauses wake for nothing until input is set
// (input_source(), once the window is open).
void frame_loop_init(FrameLoop *loop, double refresh_hz, bool paced);

// One frame. False once quitting was asked for; that frame is still shown.
bool frame_loop_step(FrameLoop *loop);
