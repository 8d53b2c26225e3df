// Which screen is showing, and one frame's picture of it: the screen's own
// layers, then the game's cursor on top. Nothing is cached between frames.
#include "ui/screen.h"

#include "ui/attract.h"
#include "render/draw.h"
#include "scores/record.h"
#include "replay/replay_play.h"
#include "ui/screens.h"
#include "ui/watch.h"
#include "session/session.h"
#include "render/textures.h"

namespace {

// The arrow sprite's top-left corner sits on the cursor; the point and grab sprites are moved 12
// px up and left so that spot lands on the cursor. Any other cursor kind draws nothing.
void draw_cursor()
{
    switch (cursor_kind) {
    case CURSOR_ARROW: draw_sprite(textures[TEX_CURSOR1], cursor_x, cursor_y, 32, 32); break;
    case CURSOR_POINT: draw_sprite(textures[TEX_CURSOR2], cursor_x - 12, cursor_y - 12, 32, 32); break;
    case CURSOR_GRAB: draw_sprite(textures[TEX_CURSOR3], cursor_x - 12, cursor_y - 12, 32, 32); break;
    default: break;
    }
}

}  // namespace

const Screen &current_screen()
{
    // A watched replay comes before every other check; the idle demonstration runs as one, so
    // attract_running picks between the two screens.
    if (watched_replay.active)
        return attract_running() ? attract_screen : watch_screen;
    // A pending or refused notice covers the menu whatever screen_state says.
    if (watch_notice() != WATCH_NOTICE_NONE)
        return watch_notice_screen;
    switch (screen_state) {
    case SCREEN_MENU:
        return menu_page == PAGE_HISCORES ? hiscore_screen : main_menu_screen;
    case SCREEN_GAME_OVER:
        if (game_outcome == OUTCOME_NEW_BEST)
            return results_new_best_screen;
        if (game_outcome == OUTCOME_NOT_PLACED)
            return results_try_again_screen;
        // Any outcome other than new best or not placed shows the placed results.
        return results_placed_screen;
    default:
        return play_screen;
    }
}

void draw_screen()
{
    current_screen().draw();
    // The screen may leave a tint or alpha set; the cursor is always drawn in plain white.
    set_draw_colour(1.0f, 1.0f, 1.0f);
    draw_cursor();
}
