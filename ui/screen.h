// Composing each frame: the current screen's picture and the game's own
// cursor over it.
#pragma once

// One frame's picture for screen_state, after the buffers are cleared and the
// model-view matrix reset. Called with world_lock held; it only reads.
void draw_screen();
