// Xlib's own handler for a lost display calls exit(), and the exit handlers
// then ask SDL to shut the video down over the dead connection, where SDL
// waits forever for an answer, burning a core. With the display gone there is
// nothing left to shut down cleanly: say so and leave at once. The hi-score
// files are always replaced whole, so nothing is lost by not unwinding.
#include "shell/display_loss.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>

namespace {

int on_display_lost(Display *)
{
    printf("The connection to the display was lost.\n");
    fflush(stdout);
    _exit(1);
}

}  // namespace

void end_game_when_display_is_lost() { XSetIOErrorHandler(on_display_lost); }
