// Storage for the world and the shared screen fields, and the lock that guards
// them. The rules that change the world live in tick.cpp and the mode files.
#include "world.h"

#include <cstring>

WorldState world;

int32_t screen_state = SCREEN_MENU;
int32_t menu_page = PAGE_MAIN;
int32_t game_mode = MODE_NONE;
int32_t hovered_shape = -1;
int32_t grabbed_shape = -1;
int32_t cursor_kind = CURSOR_ARROW;
int32_t cursor_x = 0, cursor_y = 0;
int32_t pending_dx = 0, pending_dy = 0;
bool game_music_on = false;
float death_delay = 1.0f;

char login_name[LOGIN_FIELD_BYTES];
char login_password[LOGIN_FIELD_BYTES];
int32_t focused_field = 1;
const char player_name[] = "Player";

std::mutex world_lock;

void reset_shared_state()
{
    memset(&world, 0, sizeof world);
    screen_state = SCREEN_MENU;
    menu_page = PAGE_MAIN;
    game_mode = MODE_NONE;
    hovered_shape = -1;
    grabbed_shape = -1;
    cursor_kind = CURSOR_ARROW;
    cursor_x = cursor_y = 0;
    pending_dx = pending_dy = 0;
    game_music_on = false;
    death_delay = 1.0f;
    memset(login_name, 0, sizeof login_name);
    memset(login_password, 0, sizeof login_password);
    focused_field = 1;
}
