// A fresh program's shared state for each test: every field of session.h and
// the world back to their values at start-up, as a new process would find them.
#pragma once

#include <cstring>

#include "session/session.h"
#include "tests/common/shared_state.h"

inline void reset_shared_state()
{
    memset(&world, 0, sizeof world);
    screen_state = SCREEN_MENU;
    menu_page = PAGE_MAIN;
    game_mode = MODE_NONE;
    hovered_shape = -1;
    grabbed_shape = -1;
    cursor_kind = CURSOR_ARROW;
    cursor_x = cursor_y = 0;
    game_music_on = false;
    death_delay = 1.0f;
    memset(login_name, 0, sizeof login_name);
    memset(login_password, 0, sizeof login_password);
    focused_field = 1;
    clear_pending_input();
}
