// Composing each frame: the backdrop of the current screen, the running
// world, the head-up display, the results screen and the game's own cursor.
#pragma once

#include <cstdint>

// One frame's picture for screen_state, after the buffers are cleared and the
// model-view matrix reset. Called with world_lock held; it only reads.
void draw_screen();

// The menu bar and page for SCREEN_MENU, else the mode's full-screen
// background (nothing for a mode outside the three).
void draw_background(int32_t mode, int32_t state);
