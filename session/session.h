// What the main thread and the tick thread share while the game runs: the
// screen fields, the input waiting for the next tick, and the one lock that
// guards them and the world. The note at the end says who holds it when.
#pragma once

#include <cstdint>
#include <mutex>

#include "sim/rules.h"
#include "sim/tick_input.h"
#include "sim/world.h"

// The numeric values are stored and compared, so they never change.
enum ScreenState : int32_t {
    SCREEN_READY = 0,      // a game is laid out and waits for the first grab
    SCREEN_PLAYING = 1,    // the tick advances the world
    SCREEN_GAME_OVER = 2,  // results of the last game
    SCREEN_MENU = 3,       // a menu page
    SCREEN_DYING = 4,      // the lost game lingers before the results
};

enum MenuPage : int32_t {
    PAGE_MAIN = 3,
    PAGE_HISCORES = 5,
};

enum CursorKind : int32_t {
    CURSOR_ARROW = 0,
    CURSOR_POINT = 1,  // over a button or a grabbable shape
    CURSOR_GRAB = 2,   // while a shape is held
};

extern int32_t screen_state;   // a ScreenState
extern int32_t menu_page;      // a MenuPage
extern int32_t game_mode;      // a GameMode, -1 before the first game
extern int32_t hovered_shape;  // index into world.players or -1
extern int32_t grabbed_shape;  // index into world.players or -1
extern int32_t cursor_kind;    // a CursorKind
extern int32_t cursor_x, cursor_y;  // drawn cursor, screen pixels, unclamped
extern bool game_music_on;
extern float death_delay;      // counts frames toward the results screen

constexpr int LOGIN_FIELD_BYTES = 30;
constexpr int LOGIN_FIELD_MAX = PLAYER_NAME_MAX;  // characters a field takes
extern char login_name[LOGIN_FIELD_BYTES];
extern char login_password[LOGIN_FIELD_BYTES];
extern int32_t focused_field;  // 1 name, 2 password
extern const char player_name[];  // "Player", the name on every local entry

// The shape at index if it is in play and alive, else nullptr.
PlayerShape *live_shape(int32_t index);

// Drag gathered from mouse motion since the last tick: input adds to it, the
// tick takes it whole, so no motion is lost between them. The clock and the
// seed are filled in by the tick when it takes the record.
extern TickInput pending_input;

// Adds motion of the held shape; a new holder starts a drag of its own.
void add_pending_drag(int32_t held, int32_t dx, int32_t dy);

// Drops the drag not yet taken (a new or abandoned game).
void clear_pending_input();

// The tick thread's step, every 19 ms: takes the pending input and, while a
// game is playing, advances the world with it; the tick that ends the game
// also moves the screen to the dying delay. Takes world_lock itself for the
// whole step, so callers must not hold it. Returns interval unchanged.
uint32_t simulation_tick(uint32_t interval, void *param);

// The game's clock in milliseconds: what a tick reads and what times the
// upload gate. SDL's (clock_sdl.cpp), unless a test binary defines its own.
uint32_t game_clock_ms();

// The one lock. The tick holds it for a whole step; the main thread holds it
// around each event, the button pass and drawing, and never across file
// writes, sounds or a network exchange.
extern std::mutex world_lock;
