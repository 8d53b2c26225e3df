// Storage for the shared screen fields, the pending tick input and the lock.
#include "session/session.h"

int32_t screen_state = SCREEN_MENU;
int32_t menu_page = PAGE_MAIN;
int32_t game_mode = MODE_NONE;
int32_t hovered_shape = -1;
int32_t grabbed_shape = -1;
int32_t cursor_kind = CURSOR_ARROW;
int32_t cursor_x = 0, cursor_y = 0;
bool game_music_on = false;
float death_delay = 1.0f;

char login_name[LOGIN_FIELD_BYTES];
char login_password[LOGIN_FIELD_BYTES];
int32_t focused_field = 1;
const char player_name[] = "Player";

TickInput pending_input = {-1, 0, 0, 0, 0};

std::mutex world_lock;

PlayerShape *live_shape(int32_t index)
{
    if (index < 0 || index >= world.player_count || index >= MAX_PLAYERS)
        return nullptr;
    PlayerShape *shape = &world.players[index];
    return shape->dead ? nullptr : shape;
}

void add_pending_drag(int32_t held, int32_t dx, int32_t dy)
{
    // Letting go of one shape and taking another within one tick is beyond
    // a hand; if it happens, the new holder does not inherit the old drag.
    if (held != pending_input.held) {
        pending_input.held = held;
        pending_input.drag_dx = pending_input.drag_dy = 0;
    }
    pending_input.drag_dx += dx;
    pending_input.drag_dy += dy;
}

void clear_pending_input() { pending_input = TickInput{-1, 0, 0, 0, 0}; }
